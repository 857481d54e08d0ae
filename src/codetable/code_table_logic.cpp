/*
 * Lists, adds, changes and deletes the entries of several code tables that share one shape, with a
 * CodeTableDef supplying table, columns and widths. Callers read rows with ReadCodes or ReadCode
 * and hand the same CodeRow back to ChangeCode or DeleteCode, which compare it with the table.
 * Checks before a statement give the user a precise refusal; conditions inside the update and
 * delete statements cover what changes in between. Applied then tells whether the row was really
 * touched, and if not, the cause is looked up for the message.
 */
#include "codetable/code_table_logic.h"

#include "common/big5.h"
#include "data/gateway.h"
#include "data/query_helpers.h"

#include <QScopeGuard>

#include <functional>

namespace hx::codetable {
namespace {

const QString kNotice = QStringLiteral("注意");
const QString kCheck = QStringLiteral("檢查");

// Makes an SQL text literal: doubling the inner quotes keeps O'Neil one value, 'O''Neil'.
QString Quoted(const QString& text) {
  return QLatin1Char('\'') + DoubledQuotes(text) + QLatin1Char('\'');
}

// Table and column names go into the SQL unquoted, so they must come from the fixed definitions
// and not from input.
QString Col(const char* name) { return QString::fromLatin1(name); }

QString WhereCode(const CodeTableDef& def, const QString& code) {
  return QStringLiteral(" Where ") + Col(def.column) + QLatin1Char('=') + Quoted(code);
}

// The row exactly as it was read, its stored code and description (NULL included), so that
// a change or a delete made by someone else since is never overwritten unseen.
QString WhereAsRead(const CodeTableDef& def, const CodeRow& read) {
  // In SQL an equals test against NULL matches no row, so without Is Null an entry lacking a
  // description could never be changed or deleted.
  return WhereCode(def, read.storedCode) + QStringLiteral(" And ") + Col(def.descColumn) +
         (read.storedDesc ? QLatin1Char('=') + Quoted(*read.storedDesc)
                          : QStringLiteral(" Is Null"));
}

// Not used by any employee, tested in the statement itself so that an employee saved with
// the code between the check and the statement still keeps it.
QString UnusedClause(const CodeTableDef& def, const QString& code) {
  // This relies on HXM01 naming its column as the code table does, for example MARR_TYPE in both;
  // EmployeesUsing needs the same.
  return QStringLiteral(" And Not Exists (Select 1 From HXM01 Where HXM01.") + Col(def.column) +
         QLatin1Char('=') + Quoted(code) + QLatin1Char(')');
}

QString SelectColumns(const CodeTableDef& def) {
  return QStringLiteral(" Select ") + Col(def.column) + QLatin1Char(',') + Col(def.descColumn) +
         QStringLiteral("  From ") + Col(def.table);
}

bool Exists(Gateway& gateway, const CodeTableDef& def, const QString& code) {
  const QString sql =
      QStringLiteral("Select COUNT(*) From ") + Col(def.table) + WhereCode(def, code);
  return NumberValue(QueryValue(gateway, sql)) > 0;
}

bool StoredAs(Gateway& gateway, const CodeTableDef& def, const QString& code, const QString& desc) {
  const QString sql = QStringLiteral("Select COUNT(*) From ") + Col(def.table) +
                      WhereCode(def, code) + QStringLiteral(" And ") + Col(def.descColumn) +
                      QLatin1Char('=') + Quoted(desc);
  return NumberValue(QueryValue(gateway, sql)) > 0;
}

// Whether the statement just run changed the row: the database's count, or where none was
// told (a server that does not report it) what the table now holds.
bool Applied(const Gateway& gateway, const std::function<bool()>& readBack) {
  // A negative count means not reported, and only then is the table read again. Zero is a real
  // answer: the guards matched no row.
  const qint64 rows = gateway.LastRowCount();
  return rows < 0 ? readBack() : rows > 0;
}

Refusal InUse(const QString& code, int employees, const QString& what) {
  return {
      QStringLiteral("代碼「%1」已有 %2 位員工使用，不可以%3！").arg(code).arg(employees).arg(what),
      kCheck, Field::Code};
}

Refusal Changed() {
  return {QStringLiteral("此代碼已被其他使用者變更，請重新整理"), kCheck, Field::Code, true};
}

Refusal Duplicate(const QString& code) {
  return {QStringLiteral("代碼「%1」已經存在！").arg(code), kCheck, Field::Code};
}

// A guarded statement changed nothing: an employee took the code meanwhile, or another
// user changed or deleted the row.
Refusal NotApplied(Gateway& gateway, const CodeTableDef& def, const CodeRow& read,
                   const QString& what) {
  // Employees are counted again because the count before the statement was zero; a number now
  // means someone was given the code meanwhile. Otherwise the row itself must differ from what was
  // read.
  if (const int n = EmployeesUsing(gateway, def, read.code); n > 0)
    return InUse(read.code, n, what);
  return Changed();
}

Outcome Refused(Refusal r) { return Outcome{false, std::move(r)}; }

}  // namespace

// The list is built once and never changes, so the pointers FindCodeTable returns into it stay
// valid for the rest of the run.
const std::vector<CodeTableDef>& CodeTableDefs() {
  static const std::vector<CodeTableDef> defs = {
      {"HX57110", "HXC01", "NATI_CODE", "NATI_DESC", "籍貫/國籍資料維護", 10, 50},
      {"HX57130", "HXC03", "MARR_TYPE", "MARR_TYPE_DESC", "婚姻代碼維護", 10, 50},
      {"HX57160", "HXC06", "EMP_TYPE", "EMP_TYPE_DESC", "身份別代碼維護", 10, 50},
      {"HX57180", "HXC08", "JOB_TITLE", "JOB_TITLE_DESC", "職稱資料維護", 10, 50},
      {"HX57190", "HXC09", "BLOOD_TYPE", "BLOOD_TYPE_DESC", "血型代碼維護", 10, 50},
      {"HX57200", "HXC10", "SEX_TYPE", "SEX_TYPE_DESC", "性別資料維護", 10, 50},
  };
  return defs;
}

const CodeTableDef* FindCodeTable(const QString& programOrTable) {
  // Only the key is upper-cased, so the names in the definitions must be upper case to be found:
  // "hxc03" and "hx57130" both give the marriage table.
  const QString key = programOrTable.toUpper();
  for (const CodeTableDef& d : CodeTableDefs())
    if (key == QLatin1String(d.program) || key == QLatin1String(d.table)) return &d;
  return nullptr;
}

namespace {

std::vector<CodeRow> ReadRows(Gateway& gateway, const QString& sql) {
  // The guard is set up before the query, so the shared result is released even when opening or
  // reading throws. The rows are copied out before that.
  auto release = qScopeGuard([&] { gateway.ReleaseResult(); });
  gateway.OpenQuery(sql);
  ResultSet& rs = gateway.SharedResult();
  std::vector<CodeRow> rows;
  rows.reserve(static_cast<std::size_t>(rs.recordCount()));
  for (; !rs.eof(); rs.moveNext()) {
    const QString code = rs.value(0).value_or(QString());
    const std::optional<QString> desc = rs.value(1);
    // Both forms are kept: the trimmed ones to show and compare, the stored ones to find the row
    // again. "A1  " has code "A1" but storedCode "A1  ".
    rows.push_back({TrimValue(code), TrimValue(desc.value_or(QString())), code, desc});
  }
  return rows;
}

}  // namespace

std::vector<CodeRow> ReadCodes(Gateway& gateway, const CodeTableDef& def) {
  return ReadRows(gateway,
                  SelectColumns(def) + QStringLiteral("  Where 1 =1  Order By ") + Col(def.column));
}

std::optional<CodeRow> ReadCode(Gateway& gateway, const CodeTableDef& def, const QString& code) {
  std::vector<CodeRow> rows =
      ReadRows(gateway, SelectColumns(def) + WhereCode(def, TrimValue(code)));
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

int EmployeesUsing(Gateway& gateway, const CodeTableDef& def, const QString& code) {
  const QString sql = QStringLiteral("Select COUNT(*) From HXM01") + WhereCode(def, code);
  return static_cast<int>(NumberValue(QueryValue(gateway, sql)));
}

// Measures the trimmed texts, so blanks around an entry neither count towards the width nor pass
// as content. Callers trim again before they store, as only a refusal comes back.
std::optional<Refusal> CheckEntry(const CodeTableDef& def, const QString& code,
                                  const QString& desc) {
  const QString c = TrimValue(code);
  const QString d = TrimValue(desc);
  if (c.isEmpty()) return Refusal{QStringLiteral("請輸入代碼！"), kNotice, Field::Code};
  // The code column is narrow text on every engine: its width counts Big5 bytes.
  if (big5::ByteLength(c) > def.codeWidth) {
    return Refusal{QStringLiteral("代碼最長 %1 個字元（中文字算 2 個）！").arg(def.codeWidth),
                   kCheck, Field::Code};
  }
  if (d.isEmpty()) return Refusal{QStringLiteral("請輸入說明！"), kNotice, Field::Description};
  // Counts code points, so a rare character that takes two UTF-16 units in a QString still counts
  // as one.
  if (d.toUcs4().size() > def.descWidth) {
    return Refusal{QStringLiteral("說明最長 %1 個字！").arg(def.descWidth), kCheck,
                   Field::Description};
  }
  return std::nullopt;
}

Outcome AddCode(Gateway& gateway, const CodeTableDef& def, const QString& code,
                const QString& desc) {
  if (auto r = CheckEntry(def, code, desc)) return Refused(*r);
  const QString c = TrimValue(code);
  const QString d = TrimValue(desc);
  if (Exists(gateway, def, c)) return Refused(Duplicate(c));
  const QString sql = QStringLiteral("Insert Into ") + Col(def.table) + QStringLiteral(" (") +
                      Col(def.column) + QLatin1Char(',') + Col(def.descColumn) +
                      QStringLiteral(") Values (") + Quoted(c) + QLatin1Char(',') + Quoted(d) +
                      QLatin1Char(')');
  // Success here is what ExecuteStatement returns; a false without a refusal means that the
  // statement failed, not that the entry was turned down.
  return Outcome{gateway.ExecuteStatement(sql), std::nullopt};
}

// A new description alone is allowed while employees use the code; a new code is not, because
// their rows hold the old one.
Outcome ChangeCode(Gateway& gateway, const CodeTableDef& def, const CodeRow& read,
                   const QString& code, const QString& desc) {
  if (auto r = CheckEntry(def, code, desc)) return Refused(*r);
  const QString c = TrimValue(code);
  const QString d = TrimValue(desc);
  if (!Exists(gateway, def, read.storedCode)) return Refused(Changed());
  // Compared with the trimmed code, so padding in the stored value does not make an unchanged
  // entry a rename.
  const bool rename = c != read.code;
  QString sql = QStringLiteral("Update ") + Col(def.table) + QStringLiteral(" Set ");
  if (!rename) {
    sql += Col(def.descColumn) + QLatin1Char('=') + Quoted(d) + WhereAsRead(def, read);
  } else {
    // Use by employees is checked before the duplicate, so a code in use is refused for that
    // reason even if the new one exists too.
    if (const int n = EmployeesUsing(gateway, def, read.code); n > 0)
      return Refused(InUse(read.code, n, QStringLiteral("修改代碼")));
    if (Exists(gateway, def, c)) return Refused(Duplicate(c));
    // The statement repeats the checks: the row must still be as read and still unused at the
    // moment it is updated.
    sql += Col(def.column) + QLatin1Char('=') + Quoted(c) + QLatin1Char(',') + Col(def.descColumn) +
           QLatin1Char('=') + Quoted(d) + WhereAsRead(def, read) + UnusedClause(def, read.code);
  }
  if (!gateway.ExecuteStatement(sql)) return {};
  // Where no count is reported, a change counts as done if the new code and description are stored
  // and, after a rename, the old code is gone.
  if (Applied(gateway, [&] {
        return StoredAs(gateway, def, c, d) && (!rename || !Exists(gateway, def, read.storedCode));
      }))
    return Outcome{true, std::nullopt};
  // Without a rename the only guard was the row as read, so another user's change is the one
  // refusal to give; a rename may also have failed on an employee.
  return Refused(rename ? NotApplied(gateway, def, read, QStringLiteral("修改代碼")) : Changed());
}

Outcome DeleteCode(Gateway& gateway, const CodeTableDef& def, const CodeRow& read) {
  // A row that is already gone is reported as changed by others, before employees are counted.
  if (!Exists(gateway, def, read.storedCode)) return Refused(Changed());
  if (const int n = EmployeesUsing(gateway, def, read.code); n > 0)
    return Refused(InUse(read.code, n, QStringLiteral("刪除")));
  // Deletes only the row as it was read and only while no employee has its code, so an edit or a
  // new use since the checks above leaves it in place.
  const QString sql = QStringLiteral("Delete From ") + Col(def.table) + WhereAsRead(def, read) +
                      UnusedClause(def, read.code);
  if (!gateway.ExecuteStatement(sql)) return {};
  if (Applied(gateway, [&] { return !Exists(gateway, def, read.storedCode); }))
    return Outcome{true, std::nullopt};
  return Refused(NotApplied(gateway, def, read, QStringLiteral("刪除")));
}

}  // namespace hx::codetable
