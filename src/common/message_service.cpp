/*
 * Sends each message box through one replaceable service: the helpers settle title, icon and
 * buttons, then call whatever Messages() returns at that moment.
 */
#include "common/message_service.h"

#include <cstdio>

namespace hx {
namespace {

class StderrMessages : public MessageService {
 public:
  // The icon and the default answer are ignored here, so AskYesNo with its default of Yes still
  // comes back as No.
  MessageAnswer show(const QString& text, const QString& title, MessageIcon, MessageButtons buttons,
                     MessageAnswer) override {
    std::fprintf(stderr, "[%s] %s\n", qUtf8Printable(title), qUtf8Printable(text));
    switch (buttons) {
      case MessageButtons::YesNo:
        return MessageAnswer::No;
      case MessageButtons::YesNoCancel:
        return MessageAnswer::Cancel;  // nobody to ask: nothing is decided
      case MessageButtons::Ok:
        break;
    }
    return MessageAnswer::Ok;
  }
};

StderrMessages fallback;
// Not owned, and dereferenced on every call while set: a service must stay alive until another one
// or nullptr takes its place.
MessageService* installed = nullptr;

}  // namespace

QString ApplicationTitle() { return QStringLiteral("HX40210 員工基本資料"); }

MessageService& Messages() { return installed ? *installed : fallback; }

void SetMessageService(MessageService* service) { installed = service; }

void ShowMessage(const QString& text, MessageIcon icon, const QString& title) {
  // The title is resolved before the call because show() is promised one that is never empty.
  Messages().show(text, title.isEmpty() ? ApplicationTitle() : title, icon, MessageButtons::Ok,
                  MessageAnswer::Ok);
}

MessageAnswer AskYesNo(const QString& text, const QString& title, MessageAnswer defaultAnswer) {
  return Messages().show(text, title.isEmpty() ? ApplicationTitle() : title, MessageIcon::Question,
                         MessageButtons::YesNo, defaultAnswer);
}

MessageAnswer AskYesNoCancel(const QString& text, const QString& title,
                             MessageAnswer defaultAnswer) {
  return Messages().show(text, title.isEmpty() ? ApplicationTitle() : title, MessageIcon::Question,
                         MessageButtons::YesNoCancel, defaultAnswer);
}

}  // namespace hx
