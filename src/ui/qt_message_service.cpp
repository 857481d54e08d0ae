#include "ui/qt_message_service.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace hx {
namespace {

QMessageBox::Icon ToQt(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// A box sizes itself to its text and buttons; a short text leaves the title bar too narrow
// for its title, which the window manager then cuts to "···". The box is kept wide enough
// for the title in a bold title font with room for the title bar's icon and three buttons.
void KeepTitleVisible(QMessageBox& box, const QString& title) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  QFont font = box.font();
  font.setBold(true);
  constexpr int kTitleBarButtons = 4;  // icon, minimize, maximize, close
  constexpr int kButtonWidth = 32;
  const QMargins m = grid->contentsMargins();
  const int width = QFontMetrics(font).horizontalAdvance(title) + kTitleBarButtons * kButtonWidth -
                    m.left() - m.right();
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

MessageAnswer QtMessageService::show(const QString& text, const QString& title, MessageIcon icon,
                                     MessageButtons buttons, MessageAnswer defaultAnswer) {
  // A lone carriage return is a line break in the messages.
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox box(ToQt(icon), title, shown, QMessageBox::NoButton, QApplication::activeWindow());
  switch (buttons) {
    case MessageButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case MessageButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case MessageButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  if (buttons != MessageButtons::Ok) {
    box.setDefaultButton(defaultAnswer == MessageAnswer::No       ? QMessageBox::No
                         : defaultAnswer == MessageAnswer::Cancel ? QMessageBox::Cancel
                                                                  : QMessageBox::Yes);
  }
  KeepTitleVisible(box, title);
  const int result = box.exec();
  switch (buttons) {
    case MessageButtons::Ok:
      return MessageAnswer::Ok;
    case MessageButtons::YesNo:
      return result == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    case MessageButtons::YesNoCancel:
      break;
  }
  if (result == QMessageBox::Yes) return MessageAnswer::Yes;
  if (result == QMessageBox::No) return MessageAnswer::No;
  return MessageAnswer::Cancel;  // Cancel, Escape or the box closed
}

}  // namespace hx
