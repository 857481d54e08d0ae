#pragma once

#include "common/message_service.h"

#include <QString>

#include <deque>
#include <functional>
#include <vector>

namespace hx::test {

struct RecordedMessage {
  QString text;
  QString title;
  MessageIcon icon;
  MessageButtons buttons;
  MessageAnswer defaultAnswer;  // the button Enter presses
};

// Records every box and answers its questions from a script (No when the script is empty; a
// Cancel scripted for a box that has no Cancel fails the test).
// Installs itself for its lifetime.
class ScriptedMessages : public MessageService {
 public:
  ScriptedMessages();
  ~ScriptedMessages() override;

  void answerNext(MessageAnswer answer) { answers_.push_back(answer); }
  const std::vector<RecordedMessage>& shown() const { return shown_; }
  void clear() { shown_.clear(); }
  // Runs while each box is up, after it was recorded (a test's stand-in for the time a real
  // box stays open).
  void whileShown(std::function<void()> f) { whileShown_ = std::move(f); }

  MessageAnswer show(const QString& text, const QString& title, MessageIcon icon,
                     MessageButtons buttons, MessageAnswer defaultAnswer) override;

 private:
  std::vector<RecordedMessage> shown_;
  std::deque<MessageAnswer> answers_;
  std::function<void()> whileShown_;
};

}  // namespace hx::test
