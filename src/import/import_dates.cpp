/*
 * Reads date texts in two stages. Parse sorts a text by its shape and takes it apart without
 * asking whether the day exists; FromDate then checks the calendar and the range and gives the
 * stored form. DetectDateForm runs the first stage over a whole column, and its result has to be
 * handed to ReadDate, which needs it to decide whether a short ROC year is ambiguous.
 */
#include "import/import_dates.h"

#include <array>

namespace hx::import {
namespace {

constexpr int kRocOffset = 1911;

enum class Shape { Empty, Roc, Gregorian, Bad };

struct Parsed {
  Shape shape = Shape::Bad;
  int year = 0, month = 0, day = 0;  // as written (a ROC year without the offset)
  // Counts leading zeros, which `year` loses: 065 and 65 are the same year, but ReadDate accepts
  // the first in a mixed column and refuses the second.
  int yearDigits = 0;
  QString error;
};

bool Digits(QStringView s) {
  if (s.isEmpty()) return false;
  for (const QChar c : s) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

Parsed Parse(const QString& raw) {
  Parsed p;
  QString t = raw.trimmed();
  if (t.isEmpty()) {
    p.shape = Shape::Empty;
    return p;
  }
  const auto badForm = [&p] {
    p.shape = Shape::Bad;
    p.error = QStringLiteral("日期格式錯誤");
    return p;
  };
  // Cut off and not turned into a separator: 65年8月9日 must become 65/8/9, as a trailing slash would
  // add an empty fourth part.
  if (t.endsWith(u'日')) t.chop(1);
  t.replace(u'年', u'/').replace(u'月', u'/').replace(u'-', u'/').replace(u'.', u'/');
  if (t.contains(u'/')) {
    const QStringList parts = t.split(u'/');
    if (parts.size() != 3) return badForm();
    for (const QString& part : parts) {
      if (!Digits(part)) return badForm();
    }
    if (parts[2].size() == 4 && parts[0].size() <= 2) {
      p.shape = Shape::Bad;
      p.error = QStringLiteral("年寫在最後，分不出是 日/月 或 月/日；請寫成 年/月/日");
      return p;
    }
    // The length limits also keep toInt far from overflow.
    if (parts[0].size() > 4 || parts[1].size() > 2 || parts[2].size() > 2) return badForm();
    p.yearDigits = static_cast<int>(parts[0].size());
    p.shape = p.yearDigits == 4 ? Shape::Gregorian : Shape::Roc;
    p.year = parts[0].toInt();
    p.month = parts[1].toInt();
    p.day = parts[2].toInt();
    return p;
  }
  if (!Digits(t) || t.size() < 5 || t.size() > 8) return badForm();
  // The last four digits are month and day, the rest is the year: 50809 is year 5, 0650809 is year
  // 065, and eight digits leave a four-digit Gregorian year.
  const int yearDigits = static_cast<int>(t.size()) - 4;
  p.yearDigits = yearDigits;
  p.shape = yearDigits == 4 ? Shape::Gregorian : Shape::Roc;
  p.year = t.left(yearDigits).toInt();
  p.month = t.mid(yearDigits, 2).toInt();
  p.day = t.mid(yearDigits + 2, 2).toInt();
  return p;
}

QString Stored(const QDate& d) { return d.toString(QStringLiteral("yyyyMMdd")); }

DateRead FromDate(const QDate& d) {
  // Asked first, since the year of an invalid date means nothing. A text such as 1975/02/29 gets
  // through Parse and stops here.
  if (!d.isValid()) return {QString(), QStringLiteral("日期格式錯誤：沒有這一天")};
  if (d.year() < kRocOffset) return {QString(), QStringLiteral("日期早於民國元年")};
  if (d.year() > kRocOffset + 999) return {QString(), QStringLiteral("日期晚於民國 999 年")};
  return {Stored(d), QString()};
}

}  // namespace

QString FoundDateFormName(FoundDateForm form) {
  switch (form) {
    case FoundDateForm::Roc:
      return QStringLiteral("民國");
    case FoundDateForm::Gregorian:
      return QStringLiteral("西元");
    case FoundDateForm::Mixed:
      return QStringLiteral("民國與西元");
    case FoundDateForm::None:
      break;
  }
  return QStringLiteral("（無日期）");
}

FoundDateForm DetectDateForm(std::span<const SheetCell* const> cells) {
  bool roc = false, gregorian = false;
  for (const SheetCell* c : cells) {
    if (!c || c->date) continue;
    // A text of shape Bad sets neither flag, so one typing error does not make a column mixed.
    const Shape s = Parse(c->text).shape;
    roc = roc || s == Shape::Roc;
    gregorian = gregorian || s == Shape::Gregorian;
  }
  if (roc && gregorian) return FoundDateForm::Mixed;
  if (roc) return FoundDateForm::Roc;
  if (gregorian) return FoundDateForm::Gregorian;
  return FoundDateForm::None;
}

DateRead ReadDate(const SheetCell& cell, DateForm form, FoundDateForm found) {
  if (cell.date) return FromDate(*cell.date);
  const Parsed p = Parse(cell.text);
  // An empty cell is a successful reading with an empty value; whether the field may be empty is
  // for the caller to judge.
  if (p.shape == Shape::Empty) return {};
  if (p.shape == Shape::Bad) return {QString(), p.error};
  if (form == DateForm::Roc && p.shape != Shape::Roc) {
    return {QString(), QStringLiteral("不是民國日期（此欄指定為民國日期）")};
  }
  if (form == DateForm::Gregorian && p.shape != Shape::Gregorian) {
    return {QString(), QStringLiteral("不是西元日期（此欄指定為西元日期，年須為四位數）")};
  }
  // Naming the column's form settles both doubts below: under Roc, 2010101 is read as 1 January
  // 2112.
  if (form == DateForm::Detect && p.shape == Shape::Roc) {
    const QString t = cell.text.trimmed();
    if (found == FoundDateForm::Mixed && p.yearDigits <= 2) {
      return {QString(), QStringLiteral("可讀成民國 %1 年，也可讀成兩位數的西元年；此欄民國與西元"
                                        "日期混雜，請寫成三位數的民國年或四位數的西元年")
                             .arg(p.year)};
    }
    if (t.size() == 7 && (t.startsWith(QLatin1String("19")) || t.startsWith(QLatin1String("20")))) {
      return {QString(), QStringLiteral("可讀成民國 %1 年或少一位數的西元日期；"
                                        "請加上分隔號，或指定此欄的日期格式")
                             .arg(p.year)};
    }
  }
  const int year = p.shape == Shape::Roc ? p.year + kRocOffset : p.year;
  return FromDate(QDate(year, p.month, p.day));
}

}  // namespace hx::import
