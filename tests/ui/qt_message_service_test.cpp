/*
 * Opens real message boxes and answers them with key presses, clicks or a close, to check which
 * answer the service returns. Since show() blocks until the box is gone, each helper starts a
 * timer first, and its callback finds the box from within the box's event loop. One helper handles
 * the two-button question with Enter only; the other takes the action as a function, so one table
 * can cover every way out of the three-button question.
 */
#include "ui/qt_message_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace hx {
namespace {

// Presses Enter in the box once it is up, as a user who only confirms.
MessageAnswer AnswerWithEnter(MessageAnswer defaultAnswer) {
  QtMessageService service;
  QTimer enter;
  QObject::connect(&enter, &QTimer::timeout, [&enter] {
    // Ticks that come before the box is up find no modal widget and leave the timer running for
    // another try.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // Stopped before the key is sent, so that no later tick presses Enter a second time.
      enter.stop();
      QTest::keyClick(box, Qt::Key_Return);
    }
  });
  enter.start(10);
  return service.show(QStringLiteral("是否確定要刪除資料??"), QStringLiteral("刪除資料"),
                      MessageIcon::Question, MessageButtons::YesNo, defaultAnswer);
}

// Both defaults are tried, because a service that ignored the argument would still pass one of
// them.
TEST(QtMessageService, EnterPressesTheDefaultButton) {
  EXPECT_EQ(AnswerWithEnter(MessageAnswer::No), MessageAnswer::No);
  EXPECT_EQ(AnswerWithEnter(MessageAnswer::Yes), MessageAnswer::Yes);
}

// The three-way question, answered by `act` on the box once it is up.
MessageAnswer AnswerThreeWay(MessageAnswer defaultAnswer,
                             const std::function<void(QMessageBox*)>& act) {
  QtMessageService service;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // Stopped first, since `act` may close the box and must run only once.
      poll.stop();
      act(box);
    }
  });
  poll.start(10);
  return service.show(QStringLiteral("是否變更儲存??"), QStringLiteral("變更儲存"),
                      MessageIcon::Question, MessageButtons::YesNoCancel, defaultAnswer);
}

TEST(QtMessageService, YesNoCancelTellsEachWayOut) {
  // These two build the table's actions: each takes a key or a button and returns a function to be
  // run on the box later.
  auto key = [](Qt::Key k) { return [k](QMessageBox* box) { QTest::keyClick(box, k); }; };
  auto click = [](QMessageBox::StandardButton b) {
    return [b](QMessageBox* box) { QTest::mouseClick(box->button(b), Qt::LeftButton); };
  };
  // Except for the Enter rows and 是, the expected answer differs from the default, so an answer
  // that merely fell back to the default would be noticed. Escape and closing the window both
  // count as Cancel.
  const struct {
    const char* name;
    MessageAnswer defaultAnswer;
    std::function<void(QMessageBox*)> act;
    MessageAnswer answer;
  } cases[] = {
      {"Enter", MessageAnswer::Yes, key(Qt::Key_Return), MessageAnswer::Yes},
      {"Enter, Cancel default", MessageAnswer::Cancel, key(Qt::Key_Return), MessageAnswer::Cancel},
      {"Escape", MessageAnswer::Yes, key(Qt::Key_Escape), MessageAnswer::Cancel},
      {"是", MessageAnswer::Yes, click(QMessageBox::Yes), MessageAnswer::Yes},
      {"否", MessageAnswer::Yes, click(QMessageBox::No), MessageAnswer::No},
      {"取消", MessageAnswer::Yes, click(QMessageBox::Cancel), MessageAnswer::Cancel},
      {"closed", MessageAnswer::Yes, [](QMessageBox* box) { box->close(); }, MessageAnswer::Cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList buttons;
    const MessageAnswer answer = AnswerThreeWay(c.defaultAnswer, [&](QMessageBox* box) {
      // Read before the action, which ends the box.
      for (QAbstractButton* b : box->buttons()) buttons << b->text();
      c.act(box);
    });
    EXPECT_EQ(answer, c.answer);
    // On failure the button texts are printed, joined with a bar.
    EXPECT_EQ(buttons.size(), 3) << qPrintable(buttons.join('|'));
  }
}

}  // namespace
}  // namespace hx
