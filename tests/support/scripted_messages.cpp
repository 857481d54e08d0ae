/*
 * Stands in for the program's message boxes without opening a window: each box is recorded, then
 * the test's hook runs, then the reply is chosen.
 */
#include "support/scripted_messages.h"

#include <gtest/gtest.h>

namespace hx::test {

ScriptedMessages::ScriptedMessages() { SetMessageService(this); }

ScriptedMessages::~ScriptedMessages() { SetMessageService(nullptr); }

MessageAnswer ScriptedMessages::show(const QString& text, const QString& title, MessageIcon icon,
                                     MessageButtons buttons, MessageAnswer defaultAnswer) {
  shown_.push_back({text, title, icon, buttons, defaultAnswer});
  if (whileShown_) whileShown_();
  // A box with only OK takes nothing from the script, so queued answers wait for the next real
  // question.
  if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
  if (answers_.empty()) return MessageAnswer::No;
  const MessageAnswer a = answers_.front();
  answers_.pop_front();
  if (a == MessageAnswer::Cancel && buttons != MessageButtons::YesNoCancel) {
    ADD_FAILURE() << "Cancel scripted for a box without it: " << qPrintable(text);
  }
  return a;
}

}  // namespace hx::test
