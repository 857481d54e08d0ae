#pragma once

#include <QString>

#include <stdexcept>

namespace hx::admin {

enum class Language { English, Chinese };

// The language of the tool's texts: set by --lang, otherwise taken from the locale
// (LC_ALL, LC_MESSAGES, LANG: zh… gives Chinese).
Language CurrentLanguage();
void SetLanguage(Language language);
Language LanguageFromEnvironment();

// The text in the current language; both are UTF-8.
QString Tr(const char* english, const char* chinese);

// A failure the tool reports and ends with (a wrong argument, a missing user); database
// failures come as DatabaseError.
class AdminError : public std::runtime_error {
 public:
  explicit AdminError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// Writes a line to stdout (UTF-8).
void Say(const QString& line);

}  // namespace hx::admin
