#pragma once

#include <QString>

namespace hx {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Yes, No, Cancel };

// Title of a box that names none of its own.
QString ApplicationTitle();

// Every message box of the program goes through this, so tests can script the answers.
class MessageService {
 public:
  virtual ~MessageService() = default;
  // `title` is already resolved (never empty). `defaultAnswer` is the button Enter presses
  // (Ok for an OK box).
  virtual MessageAnswer show(const QString& text, const QString& title, MessageIcon icon,
                             MessageButtons buttons, MessageAnswer defaultAnswer) = 0;
};

// The installed service. Without one, messages go to stderr, a Yes/No question answers No and
// a question with Cancel answers Cancel.
MessageService& Messages();
// Installs `service` (not owned); nullptr restores the fallback.
void SetMessageService(MessageService* service);

// OK box; an empty title means the application's title.
void ShowMessage(const QString& text, MessageIcon icon, const QString& title = {});
// Yes/No box with the question icon; an empty title means the application's title.
// `defaultAnswer` is the button Enter presses.
MessageAnswer AskYesNo(const QString& text, const QString& title = {},
                       MessageAnswer defaultAnswer = MessageAnswer::Yes);

// Yes/No/Cancel box with the question icon: Cancel (and Escape, and closing the box) is a
// way back, neither Yes nor No. `defaultAnswer` is the button Enter presses.
MessageAnswer AskYesNoCancel(const QString& text, const QString& title = {},
                             MessageAnswer defaultAnswer = MessageAnswer::Yes);

}  // namespace hx
