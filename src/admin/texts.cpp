/*
 * Chooses between an English and a Chinese text by one process-wide language, which starts from
 * the environment at first use and which SetLanguage replaces, and writes lines to stdout.
 */
#include "admin/texts.h"

#include <cstdio>
#include <cstdlib>

namespace hx::admin {
namespace {

Language& Current() {
  static Language language = LanguageFromEnvironment();
  return language;
}

}  // namespace

Language CurrentLanguage() { return Current(); }
void SetLanguage(Language language) { Current() = language; }

Language LanguageFromEnvironment() {
  // The first of these that is set decides, as for gettext.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty value counts as unset: with LC_ALL empty and LANG=zh_TW.UTF-8 the result is
    // Chinese, while LC_ALL=C gives English whatever LANG says.
    if (value && *value) {
      return QLatin1String(value).startsWith(QLatin1String("zh")) ? Language::Chinese
                                                                  : Language::English;
    }
  }
  return Language::English;
}

QString Tr(const char* english, const char* chinese) {
  return QString::fromUtf8(Current() == Language::Chinese ? chinese : english);
}

void Say(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace hx::admin
