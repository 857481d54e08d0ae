/*
 * Builds the SQL texts for the HXM01 employee table and computes the values and field checks
 * around them; nothing here runs a statement. The insert, the update and the check before a save
 * walk RecordFields(), and one index there names both the column and its value in EmployeeFields.
 * A new number takes several steps: the row selected by HighestNumbersSql goes to
 * HighestByNumericOrder, whose pick goes to NextEmployeeNumber, and the outcome is the stored
 * number that ComposeInsert expects. Stored numbers carry the branch in front, while
 * EmployeeFields holds the number without it. The functions keep no state between calls.
 */
#include "employee/employee_logic.h"

#include "common/big5.h"
#include "common/dates.h"
#include "common/text_helpers.h"
#include "data/query_helpers.h"

#include <QDate>
#include <QDateTime>
#include <QDir>

#include <cmath>

namespace hx::employee {
namespace {

// The two value endings of the statements.
const QString kEndA = QStringLiteral("',  ");
// Both endings close the literal and add the comma; they differ only in blanks outside the quotes,
// so the choice does not alter what a statement stores.
const QString kEndB = QStringLiteral("', ");

// The first `count` characters (code points) of `text`, so a surrogate pair is never cut.
QString LeftCodePoints(const QString& text, int count) {
  qsizetype end = text.size();
  int seen = 0;
  big5::ForEachCodePoint(text, [&](char32_t ch, qsizetype at) {
    if (seen == count) {
      // Reached at the first character beyond the wanted ones, whose offset is the cut. A text of
      // at most `count` characters never gets here, so `end` keeps the full length.
      end = at;
      return false;
    }
    ++seen;
    (void)ch;
    return true;
  });
  return text.left(end);
}

// INSERT value pieces.
QString Value(const QString& v, const QString& ending) {
  // Doubling keeps a quote in the text from ending the literal: O'Neil becomes 'O''Neil' before
  // the comma.
  return QLatin1Char('\'') + DoubledQuotes(v) + ending;
}
QString CodeValue(const std::optional<QString>& code) {
  // A list without a selection is stored as an empty string, not as NULL.
  return code ? Value(*code, kEndB) : QStringLiteral("'',");
}

// UPDATE assignments.
QString Assign(const char* column, const QString& v, const QString& ending = kEndA) {
  return QLatin1String(column) + QStringLiteral(" = '") + DoubledQuotes(v) + ending;
}
QString AssignCode(const char* column, const std::optional<QString>& code) {
  return code ? Assign(column, *code, kEndB) : QLatin1String(column) + QStringLiteral(" = '',");
}

}  // namespace

AuditClock SystemClock() {
  return {
      [] { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd")); },
      [] { return QDateTime::currentDateTime().toString(QStringLiteral("HHmmss")); },
  };
}

namespace {

// The value of a text or date field as stored.
QString StoredText(const RecordField& field, const std::optional<QString>& value) {
  // A missing value counts as empty text; only dates are converted, from the ROC form shown to the
  // Gregorian form stored.
  const QString v = value.value_or(QString());
  return field.kind == FieldKind::RocDate ? ToGregorianDate(v) : v;
}

}  // namespace

QString ComposeInsert(const EmployeeFields& f, const QString& branch, const QString& storedEmpNo,
                      const QString& userId, const AuditClock& clock) {
  // The names and the values below are matched by position alone: BRANCH, EMP_NO, the record's
  // fields, then six audit columns. A change to one list needs the same change in the other.
  QString sql = QStringLiteral("insert INTO HXM01 ( BRANCH,EMP_NO,");
  for (const RecordField& field : RecordFields()) {
    sql += QLatin1String(field.column);
    sql += QLatin1Char(',');
  }
  sql +=
      QStringLiteral("ENTRY_ID,ENTRY_DATE,ENTRY_TIME,MODIFY_ID,MODIFY_DATE,MODIFY_TIME) VALUES (");

  sql += Value(branch, kEndA);
  sql += Value(storedEmpNo, kEndA);
  const auto fields = RecordFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const RecordField& field = fields[i];
    // The fixed value wins over whatever the form holds, so this test must come before those on
    // the field's kind.
    if (field.insertValue) {
      sql += Value(QLatin1String(field.insertValue), kEndB);
    } else if (field.kind == FieldKind::Code) {
      sql += CodeValue(f.value(i));
    } else {
      sql += Value(StoredText(field, f.value(i)), field.has(kShortInsertEnding) ? kEndB : kEndA);
    }
  }
  sql += Value(userId, kEndA);
  sql += Value(clock.date(), kEndB);
  sql += Value(clock.time(), kEndB);
  sql += Value(userId, kEndA);
  sql += Value(clock.date(), kEndB);
  // The last value closes the list with a parenthesis instead of a comma, so a further column has
  // to go before it.
  sql += Value(clock.time(), QStringLiteral("')  "));
  return sql;
}

QString ComposeUpdate(const EmployeeFields& f, const QString& branch, const QString& userId,
                      const AuditClock& clock) {
  QString sql = QStringLiteral("UPDATE HXM01 SET     ");
  const auto fields = RecordFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const RecordField& field = fields[i];
    // Skipped here only; ComposeInsert still writes such a column.
    if (field.has(kNotUpdated)) continue;
    const char* column = field.updateColumn ? field.updateColumn : field.column;
    sql += field.kind == FieldKind::Code ? AssignCode(column, f.value(i))
                                         : Assign(column, StoredText(field, f.value(i)));
  }
  sql += Assign("ENTRY_ID", userId);
  sql += Assign("ENTRY_DATE", clock.date(), kEndB);
  sql += Assign("ENTRY_TIME", clock.time(), kEndB);
  sql += Assign("MODIFY_ID", userId);
  sql += Assign("MODIFY_DATE", clock.date(), kEndB);
  // The one assignment that ends without a comma, since WHERE follows it; it has to stay last.
  sql += Assign("MODIFY_TIME", clock.time(), QStringLiteral("'  "));
  // The shown number lacks the branch, so it is put back to match the stored key: branch "01" and
  // "0012" look for "010012".
  sql += QStringLiteral(" WHERE EMP_NO  = '") + DoubledQuotes(branch + f.EMP_NO) +
         QStringLiteral("' ");
  sql += QStringLiteral(" AND BRANCH='") + DoubledQuotes(branch) + QStringLiteral("' ");
  return sql;
}

QString NextEmployeeNumber(const QString& branch, const QString& highest) {
  if (highest.isEmpty()) return branch + QStringLiteral("0001");
  // The serial starts after two characters, which presumes a two-character branch code. With
  // "010099" the serial 99 becomes 100, giving "010100".
  return branch + ZeroPadded(NumberValue(highest.mid(2)) + 1, 4);
}

// For "0110000", seven characters long, the patterns of ten, nine and eight fail and the class is
// 7. Numbers longer than ten characters also fall in class 10.
QString NumberLengthClass() {
  // The longest class first: a number of ten characters also matches the shorter patterns.
  QString sql = QStringLiteral("CASE");
  for (int width = 8; width >= 5; --width) {
    sql += QStringLiteral(" WHEN EMP_NO LIKE '") + QString(2 + width, u'_') +
           QStringLiteral("%' THEN ") + QString::number(2 + width);
  }
  return sql + QStringLiteral(" ELSE 6 END");
}

// If branch "01" holds "019999" and "0110000", the row is "019999", "0110000", NULL, NULL, NULL:
// the plain text maximum first, then the maxima from 7, 8, 9 and 10 characters up.
QString HighestNumbersSql(const QString& branch) {
  // Each class's maximum is one step down the numbering index (branch, class, number); the
  // maximum over the numbers of at least 2 + width characters is the greatest of the
  // maxima of the classes from 2 + width up, the classes splitting the branch's numbers
  // by exactly the patterns that select them. NULL where a class is empty, as MAX gives.
  const QString inBranch = QStringLiteral(" FROM HXM01 WHERE BRANCH='") + DoubledQuotes(branch) +
                           QStringLiteral("' AND (");
  const QString lengthClass = NumberLengthClass();
  QString sql = QStringLiteral("SELECT MAX(N)");
  for (int width = 5; width <= 8; ++width) {
    sql += QStringLiteral(", MAX(CASE WHEN W >= %1 THEN N END)").arg(2 + width);
  }
  sql += QStringLiteral(" FROM (");
  for (int length = 6; length <= 10; ++length) {
    if (length > 6) sql += QStringLiteral(" UNION ALL ");
    // Each arg() works on its own literal before the joining, so a percent sign in the branch or
    // in the LIKE patterns is not taken for a place marker. The first SELECT alone names W and N,
    // because a UNION takes its column names from there.
    sql += QStringLiteral("SELECT %1").arg(length) +
           (length == 6 ? QStringLiteral(" AS W") : QString()) +
           QStringLiteral(", (SELECT MAX(EMP_NO)") + inBranch + lengthClass +
           QStringLiteral(") = %1)").arg(length) +
           (length == 6 ? QStringLiteral(" AS N") : QString());
  }
  return sql + QStringLiteral(") AS T");
}

QString HighestByNumericOrder(const std::vector<QString>& maxima) {
  // The row runs from all numbers to the longest ones, so reading it backwards finds the longest
  // serials first. In "019999", "0110000" and three empty values it picks "0110000", although that
  // sorts lower as text.
  for (auto it = maxima.rbegin(); it != maxima.rend(); ++it) {
    if (!it->isEmpty()) return *it;
  }
  return {};
}

QString IdNumberCountSql(const QString& idNo, const QString& branch, const QString& shownEmpNo) {
  // The count has no branch condition, so a holder in another branch is counted too.
  QString sql = QStringLiteral("SELECT COUNT(*) FROM HXM01 WHERE ID_NO='") +
                DoubledQuotes(TrimValue(idNo)) + u'\'';
  // Leaves out the employee being edited, who would otherwise count as a duplicate; a new employee
  // has no number to exclude.
  if (!shownEmpNo.isEmpty()) {
    sql +=
        QStringLiteral(" AND EMP_NO <> '") + DoubledQuotes(branch + TrimValue(shownEmpNo)) + u'\'';
  }
  return sql;
}

QString EmployeeListSql(const QString& branch, bool onDuty, bool offDuty) {
  // Joined with a NULL English name the name would be NULL: such a row shows its Chinese name.
  QString sql = QStringLiteral(
      " Select NAME_CHI+' '+COALESCE(NAME_ENG,''),(SELECT MAX(JOB_TITLE_DESC) FROM HXC08 WHERE "
      "JOB_TITLE=HXM01.JOB_TITLE),");
  sql += QStringLiteral("  EMP_NO,JOB_TITLE,''  ");
  sql += QStringLiteral(" From HXM01 ");
  sql += QStringLiteral(" Where 1 =1 ");
  sql += QStringLiteral(" AND BRANCH='") + DoubledQuotes(branch) + QStringLiteral("' ");
  // Both boxes, or neither, admit every status.
  if (onDuty && !offDuty) {
    sql += QStringLiteral(" AND (STATUS_CODE = '1' ) ");
  } else if (!onDuty && offDuty) {
    sql += QStringLiteral(
        " and ((STATUS_CODE = '2' OR STATUS_CODE = '3') AND STATUS_CODE <> '' AND STATUS_CODE IS "
        "NOT NULL) ");
  }
  sql += QStringLiteral(" Order By EMP_NO");
  return sql;
}

// Expects the number with its branch prefix and adds nothing to it, unlike ComposeUpdate, which
// puts the prefix on itself.
QString DeleteEmployeeSql(const QString& storedEmpNo, const QString& branch) {
  return QStringLiteral("Delete From HXM01 ") + QStringLiteral(" Where EMP_NO = '") +
         DoubledQuotes(storedEmpNo) + QStringLiteral("' ") + QStringLiteral(" AND BRANCH='") +
         DoubledQuotes(branch) + QStringLiteral("' ");
}

QString StatusCaption(const QString& statusCode) {
  if (statusCode == QLatin1String("1")) return QStringLiteral("在籍");
  if (statusCode.isEmpty()) return {};
  return QStringLiteral("未在籍");
}

// Counts from the start's month to the month of the day after the end; the start's day is not
// read. From 2023-01-01 to 2023-12-31 the end moves on to January 2024, giving 12; from 2024-01-15
// to 2024-03-14 it stays in March, giving 2.
int ContractMonths(const QString& start, const QString& end) {
  const QString s = ToGregorianDate(start);
  const QString e = ToGregorianDate(end);
  const int startYear = static_cast<int>(NumberValue(s.mid(0, 4)));
  const int startMonth = static_cast<int>(NumberValue(s.mid(4, 2)));
  int endYear = static_cast<int>(NumberValue(e.mid(0, 4)));
  int endMonth = static_cast<int>(NumberValue(e.mid(4, 2)));
  const int endDay = static_cast<int>(NumberValue(e.mid(6, 2)));

  // The day after the end falls in the next month when the end is its month's last day (or
  // past it, for a stored day the month does not have).
  const QDate first(endYear, endMonth, 1);
  // The validity test is needed because daysInMonth() is 0 for an invalid date, and any day from 0
  // up would then carry into the next month.
  if (first.isValid() && endDay >= first.daysInMonth()) {
    if (++endMonth > 12) {
      endMonth = 1;
      ++endYear;
    }
  }
  return (endYear * 12 + endMonth) - (startYear * 12 + startMonth);
}

std::optional<int> CheckNoChinese(const QString& text) {
  std::optional<int> refused;
  big5::ForEachCodePoint(text, [&](char32_t ch, qsizetype at) {
    // A character that cannot be written in Big5 at all is no more acceptable than a
    // double-byte one.
    const int code = big5::CharCode(ch);
    if (!big5::HasForm(ch) || code < -128 || code > 128) {
      refused = static_cast<int>(at);
      return false;
    }
    return true;
  });
  return refused;
}

bool IsNumericText(const QString& text) {
  const QString t = TrimValue(text);
  // The scan must consume the whole trimmed text; a number followed by anything else leaves a
  // remainder and fails.
  return t.isEmpty() || ScanNumber(t, {true, false}).length == t.size();
}

// An empty text passes under each rule, so no rule makes a field mandatory. Blanks alone pass as a
// number but not as a date.
bool RefusesEntry(const RecordField& field, const QString& text) {
  switch (field.rule) {
    case EntryRule::RocDate:
      return !text.isEmpty() && !CheckRocDate(text);  // blanks alone are no date
    case EntryRule::NoChinese:
      return CheckNoChinese(text).has_value();
    case EntryRule::Numeric:
      return !IsNumericText(text);
    case EntryRule::ZipLookup:
    case EntryRule::None:
      break;
  }
  return false;
}

QString RefusalTitle(EntryRule rule) {
  return rule == EntryRule::NoChinese ? QStringLiteral("檢查") : QStringLiteral("注意");
}

std::optional<size_t> FirstRefusedField(const EmployeeFields& values,
                                        std::span<const size_t> order) {
  const auto fields = RecordFields();
  for (const size_t i : order) {
    // A code without a selection is judged as empty text. The result is the index into
    // RecordFields(), not the position in `order`, whose entries must be valid indexes as they are
    // not checked here.
    if (RefusesEntry(fields[i], values.value(i).value_or(QString()))) return i;
  }
  return std::nullopt;
}

std::optional<QString> FixedZipCode(const QString& address) {
  const QString city = address.left(3);
  // The three characters must match exactly, so an address in 新竹縣 gets no fixed code and is left
  // to the look-up.
  if (city == QStringLiteral("新竹市")) return QStringLiteral("300");
  if (city == QStringLiteral("嘉義市")) return QStringLiteral("600");
  return std::nullopt;
}

QString ZipLookupSql(const QString& address) {
  // The five characters serve as a prefix pattern. An empty address would leave only '%', which
  // matches every description, hence the caller's test beforehand.
  return QStringLiteral("Select ZIP_CODE From HXC11 ") + QStringLiteral(" Where ZIP_DESC Like '") +
         DoubledQuotes(TrimValue(LeftCodePoints(address, 5))) + QStringLiteral("%'");
}

PhotoPlacement FitPhoto(double frameWidth, double frameHeight, double photoWidth,
                        double photoHeight) {
  const double a = frameHeight - 60;  // inner room inside the frame's border
  const double b = frameWidth - 60;
  const double c = photoHeight;
  const double d = photoWidth;
  // A picture without area has nothing to scale; it only gets centred.
  if (c > 0 && d > 0 && (c > a || d > b)) {
    // The smaller of the two ratios is the scale that fits both ways. In a room 3000 wide and 2000
    // high, a 3000 by 4000 photo has ratios 1 and 0.5, so it becomes 1500 by 2000 with left at
    // 750.
    if (b / d >= a / c) {
      const double width = d * (a / c);
      return {(b - width) / 2, 0, width, a};
    }
    // Here the width is the limit: a 6000 by 2500 photo in the same room is halved to 3000 by
    // 1250, with top at 375.
    const double height = c * (b / d);
    return {0, (a - height) / 2, b, height};
  }
  // A photo that already fits keeps its natural size and is never enlarged.
  return {(b - d) / 2, (a - c) / 2, d, c};
}

QString CompanionStatus(Companion problem, const QString& what, const QString& path) {
  const QString file = QDir::cleanPath(path);
  // Passing both texts in one arg() call fills the two places together, so a "%1" or "%2" inside
  // the name or path stays as it is.
  return problem == Companion::Missing ? QStringLiteral("找不到%1：%2").arg(what, file)
                                       : QStringLiteral("無法啟動%1：%2").arg(what, file);
}

}  // namespace hx::employee
