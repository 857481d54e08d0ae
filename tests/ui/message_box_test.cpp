#include "ui/qt_message_service.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace hx {
namespace {

// The width the window manager needs for a title: its text in a bold title font, and room
// for the title bar's icon and three buttons.
int TitleBarWidth(const QString& title) {
  QFont font = QApplication::font();
  font.setBold(true);
  const QFontMetrics fm(font);
  return fm.horizontalAdvance(title) + 4 * 32;
}

// A short message still shows its whole title ("注意" must not become "···").
TEST(QtMessageService, SmallBoxesAreWideEnoughForTheirTitle) {
  const struct {
    const char* text;
    const char* title;
    MessageButtons buttons;
  } cases[] = {
      {"請輸入數字", "注意", MessageButtons::Ok},
      {"日期格式錯誤", "注意", MessageButtons::Ok},
      {"是否變更儲存??", "變更儲存", MessageButtons::YesNoCancel},
      {"是否確定要刪除資料??", "刪除資料", MessageButtons::YesNo},
      {"執行失敗！", "HX40210 員工基本資料維護", MessageButtons::Ok},
  };
  QtMessageService service;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    int width = 0;
    QString shownTitle;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      width = box->width();
      shownTitle = box->windowTitle();
      box->done(QMessageBox::No);
    });
    service.show(QString::fromUtf8(c.text), QString::fromUtf8(c.title), MessageIcon::None,
                 c.buttons,
                 c.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes);
    EXPECT_EQ(shownTitle, QString::fromUtf8(c.title));
    EXPECT_GE(width, TitleBarWidth(QString::fromUtf8(c.title)));
  }
}

}  // namespace
}  // namespace hx
