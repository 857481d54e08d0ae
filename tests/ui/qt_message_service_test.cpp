#include "ui/qt_message_service.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace hx {
namespace {

// Presses Enter in the box once it is up, as a user who only confirms.
MessageAnswer AnswerWithEnter(MessageAnswer defaultAnswer) {
  QtMessageService service;
  QTimer enter;
  QObject::connect(&enter, &QTimer::timeout, [&enter] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      enter.stop();
      QTest::keyClick(box, Qt::Key_Return);
    }
  });
  enter.start(10);
  return service.show(QStringLiteral("是否確定要刪除資料??"), QStringLiteral("刪除資料"),
                      MessageIcon::Question, MessageButtons::YesNo, defaultAnswer);
}

TEST(QtMessageService, EnterPressesTheDefaultButton) {
  EXPECT_EQ(AnswerWithEnter(MessageAnswer::No), MessageAnswer::No);
  EXPECT_EQ(AnswerWithEnter(MessageAnswer::Yes), MessageAnswer::Yes);
}

}  // namespace
}  // namespace hx
