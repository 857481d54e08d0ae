#pragma once

#include <QString>

#include <string>
#include <string_view>

// ROC (Republic of China) calendar dates as texts: YYMMDD / YYYMMDD as typed,
// YY/MM/DD as shown, YYYYMMDD Gregorian as stored.
namespace hx {

// "Y" when the last check that set it failed, "N" when it passed.
extern QString ErrorFlag;

QString StripSlashes(const QString& text);

// Sets ErrorFlag to "N" for a real ROC date (6 or 7 digits, slashes ignored), else "Y".
// Returns true when valid.
bool CheckRocDate(const QString& text);

QString ToRocDate(const QString& gregorian);
QString FormatRocDate(const QString& text);
QString ToGregorianDate(const QString& roc);

// FormatRocDate(ToRocDate(stored)) of a UTF-8 text, appended to `out` as UTF-8. An ASCII
// text (every stored date) is done without making a QString or looking up Big5.
void AppendShownDate(std::string_view stored, std::string& out);

// Byte length of `text` in Big5.
int AnsiByteLength(const QString& text);

}  // namespace hx
