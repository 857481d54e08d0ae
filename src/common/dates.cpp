#include "common/dates.h"

#include "common/big5.h"
#include "common/text_helpers.h"

#include <QDate>

#include <algorithm>
#include <cmath>

namespace hx {

QString ErrorFlag = QStringLiteral("N");

namespace {

constexpr int kRocOffset = 1911;

bool AllDigits(const QString& text) {
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// The leading numeric part of `text`: blanks, an optional sign, then digits up to the first
// other character (a decimal point included); 0 when there is no digit.
double LeadingNumber(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  return ScanNumber(QStringView(text).mid(i), {false, false}).value;
}

// A date in the manner of a date serial: month 13 is January of the next year, month 0
// December of the year before, day 0 the last day of the previous month.
QDate RolledDate(int year, int month, int day) {
  int monthIndex = month - 1;
  if (monthIndex < 0) {
    year -= 1;
    monthIndex += 12;
  }
  year += monthIndex / 12;
  return QDate(year, monthIndex % 12 + 1, 1).addDays(day - 1);
}

}  // namespace

QString StripSlashes(const QString& text) {
  QString result = text;
  return result.remove(u'/');
}

bool CheckRocDate(const QString& text) {
  ErrorFlag = QStringLiteral("Y");
  const QString t = StripSlashes(text);
  if ((t.size() != 6 && t.size() != 7) || !AllDigits(t)) return false;

  const int yearDigits = t.size() == 6 ? 2 : 3;
  const QDate date = RolledDate(t.left(yearDigits).toInt() + kRocOffset,
                                t.mid(yearDigits, 2).toInt(), t.mid(yearDigits + 2, 2).toInt());
  // A date that rolled over, or a year with a superfluous leading zero, does not come back
  // the same.
  const QString written =
      ZeroPadded(date.year() - kRocOffset, 2) + QStringLiteral("%1%2")
                                                    .arg(date.month(), 2, 10, QLatin1Char('0'))
                                                    .arg(date.day(), 2, 10, QLatin1Char('0'));
  if (written != t) return false;
  ErrorFlag = QStringLiteral("N");
  return true;
}

QString ToRocDate(const QString& gregorian) {
  const QString t = TrimValue(StripSlashes(gregorian));
  if (t.size() < 5) return {};
  return ZeroPadded(LeadingNumber(t.left(4)) - kRocOffset, 2) + t.mid(4);
}

QString FormatRocDate(const QString& text) {
  if (TrimValue(text).isEmpty()) return text;
  QString t = StripSlashes(text);
  if (AnsiByteLength(t) == 7 && t.startsWith(u'0')) t.remove(0, 1);

  // 6, 7 or 8 bytes: a year of 2, 3 or 4, then two for the month and two for the day. The
  // length is in Big5 bytes but the cut is in characters, as the text should be digits.
  const int length = AnsiByteLength(t);
  if (length < 6 || length > 8) return {};
  const int yearLength = length - 4;
  return t.left(yearLength) + u'/' + t.mid(yearLength, 2) + u'/' + t.mid(yearLength + 2, 2);
}

QString ToGregorianDate(const QString& roc) {
  if (TrimValue(roc).size() <= 4) return {};
  // Only a slashed text is trimmed.
  const QString t = roc.contains(u'/') ? StripSlashes(TrimValue(roc)) : roc;
  // Slashes may leave fewer than four characters: then there is no year part at all.
  const qsizetype yearLength = std::max<qsizetype>(0, t.size() - 4);
  return ZeroPadded(LeadingNumber(t.left(yearLength)) + kRocOffset, 4) + t.right(4);
}

void AppendShownDate(std::string_view stored, std::string& out) {
  // The stored form itself, eight digits of a year from 1911 on: the general steps below
  // come to the ROC year (at least two digits), a slash, the month, a slash, the day.
  if (stored.size() == 8 &&
      std::all_of(stored.begin(), stored.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int year = (stored[0] - '0') * 1000 + (stored[1] - '0') * 100 + (stored[2] - '0') * 10 +
                     (stored[3] - '0');
    const int roc = year - kRocOffset;
    if (roc >= 0) {
      char buffer[16];
      int n = 0;
      if (roc >= 1000) buffer[n++] = static_cast<char>('0' + roc / 1000);
      if (roc >= 100) buffer[n++] = static_cast<char>('0' + roc / 100 % 10);
      buffer[n++] = static_cast<char>('0' + roc / 10 % 10);
      buffer[n++] = static_cast<char>('0' + roc % 10);
      buffer[n++] = '/';
      buffer[n++] = stored[4];
      buffer[n++] = stored[5];
      buffer[n++] = '/';
      buffer[n++] = stored[6];
      buffer[n++] = stored[7];
      out.append(buffer, static_cast<size_t>(n));
      return;
    }
  }
  const bool ascii = std::all_of(stored.begin(), stored.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    const QString shown = FormatRocDate(
        ToRocDate(QString::fromUtf8(stored.data(), static_cast<qsizetype>(stored.size()))));
    out += shown.toUtf8().toStdString();
    return;
  }
  // ToRocDate: slashes out, blanks off both ends, the year of the first four less 1911.
  std::string t;
  t.reserve(stored.size());
  for (const char c : stored) {
    if (c != '/') t += c;
  }
  const size_t first = t.find_first_not_of(' ');
  if (first == std::string::npos) return;
  t = t.substr(first, t.find_last_not_of(' ') - first + 1);
  if (t.size() < 5) return;
  size_t i = 0;
  while (i < 4 && t[i] == ' ') ++i;
  bool negative = false;
  if (i < 4 && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  long long year = 0;
  for (; i < 4 && t[i] >= '0' && t[i] <= '9'; ++i) year = year * 10 + (t[i] - '0');
  const long long roc = (negative ? -year : year) - kRocOffset;
  std::string digits = std::to_string(roc < 0 ? -roc : roc);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  std::string shown = (roc < 0 ? "-" : "") + digits + t.substr(4);
  // FormatRocDate: an ASCII character is one Big5 byte.
  if (shown.size() == 7 && shown[0] == '0') shown.erase(0, 1);
  if (shown.size() < 6 || shown.size() > 8) return;
  const size_t yearLength = shown.size() - 4;
  out.append(shown, 0, yearLength);
  out += '/';
  out.append(shown, yearLength, 2);
  out += '/';
  out.append(shown, yearLength + 2, 2);
}

int AnsiByteLength(const QString& text) { return big5::ByteLength(text); }

}  // namespace hx
