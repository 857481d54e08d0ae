/*
 * Reads and edits the code tables listed in CodeTableDefs through SQL built from a CodeTableDef,
 * so one set of functions serves all six. A command first checks its input and the stored rows,
 * then runs its statement, and reports through Outcome. Deleting or renaming a code also guards
 * against employees in HXM01 who hold it, once before the statement, once inside it and once by
 * looking at the table afterwards.
 */
#include "codetable/code_table_logic.h"

#include "common/big5.h"
#include "data/gateway.h"
#include "data/query_helpers.h"

#include <QScopeGuard>

namespace hx::codetable {
namespace {

const QString kNotice = QStringLiteral("注意");
const QString kCheck = QStringLiteral("檢查");

// The codes and descriptions in this file's statements all pass through here. Table and column
// names are not quoted; they come from the CodeTableDef.
QString Quoted(const QString& text) {
  return QLatin1Char('\'') + DoubledQuotes(text) + QLatin1Char('\'');
}

QString Col(const char* name) { return QString::fromLatin1(name); }

// Serves the code table and HXM01 alike, because the code column has the same name in both.
QString WhereCode(const CodeTableDef& def, const QString& code) {
  return QStringLiteral(" Where ") + Col(def.column) + QLatin1Char('=') + Quoted(code);
}

// Not used by any employee, tested in the statement itself so that an employee saved with
// the code between the check and the statement still keeps it.
QString UnusedClause(const CodeTableDef& def, const QString& code) {
  // For HX57180 and code A1 this adds: And Not Exists (Select 1 From HXM01 Where
  // HXM01.JOB_TITLE='A1'). The prefix marks the employee column, since the outer table has a
  // column of the same name.
  return QStringLiteral(" And Not Exists (Select 1 From HXM01 Where HXM01.") + Col(def.column) +
         QLatin1Char('=') + Quoted(code) + QLatin1Char(')');
}

bool Exists(Gateway& gateway, const CodeTableDef& def, const QString& code) {
  const QString sql =
      QStringLiteral("Select COUNT(*) From ") + Col(def.table) + WhereCode(def, code);
  return NumberValue(QueryValue(gateway, sql)) > 0;
}

Refusal InUse(const QString& code, int employees, const QString& what) {
  return {
      QStringLiteral("代碼「%1」已有 %2 位員工使用，不可以%3！").arg(code).arg(employees).arg(what),
      kCheck, Field::Code};
}

Refusal Missing(const QString& code) {
  return {QStringLiteral("代碼「%1」已不存在，可能已被他人刪除。").arg(code), kCheck, Field::Code};
}

Refusal Duplicate(const QString& code) {
  return {QStringLiteral("代碼「%1」已經存在！").arg(code), kCheck, Field::Code};
}

Outcome Refused(Refusal r) { return Outcome{false, std::move(r)}; }

}  // namespace

const std::vector<CodeTableDef>& CodeTableDefs() {
  // The list is built once and lives until the program ends, so the pointers from FindCodeTable
  // and the reference kept by frmCodeTable stay valid.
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
  const QString key = programOrTable.toUpper();
  for (const CodeTableDef& d : CodeTableDefs())
    if (key == QLatin1String(d.program) || key == QLatin1String(d.table)) return &d;
  return nullptr;
}

std::vector<CodeRow> ReadCodes(Gateway& gateway, const CodeTableDef& def) {
  const QString sql = QStringLiteral(" Select ") + Col(def.column) + QLatin1Char(',') +
                      Col(def.descColumn) + QStringLiteral("  From ") + Col(def.table) +
                      QStringLiteral("  Where 1 =1  Order By ") + Col(def.column);
  // The guard is set before the query opens, so the shared result is released even when OpenQuery
  // or the reading throws.
  auto release = qScopeGuard([&] { gateway.ReleaseResult(); });
  gateway.OpenQuery(sql);
  ResultSet& rs = gateway.SharedResult();
  std::vector<CodeRow> rows;
  rows.reserve(static_cast<std::size_t>(rs.recordCount()));
  for (; !rs.eof(); rs.moveNext()) {
    // A null code or description becomes an empty text, so a row is never dropped.
    rows.push_back(
        {TrimValue(rs.value(0).value_or(QString())), TrimValue(rs.value(1).value_or(QString()))});
  }
  return rows;
}

int EmployeesUsing(Gateway& gateway, const CodeTableDef& def, const QString& code) {
  const QString sql = QStringLiteral("Select COUNT(*) From HXM01") + WhereCode(def, code);
  return static_cast<int>(NumberValue(QueryValue(gateway, sql)));
}

std::optional<Refusal> CheckEntry(const CodeTableDef& def, const QString& code,
                                  const QString& desc) {
  const QString c = TrimValue(code);
  const QString d = TrimValue(desc);
  // The code is checked before the description and the first failure is returned, so the user sees
  // one message at a time. A text of blanks alone counts as missing.
  if (c.isEmpty()) return Refusal{QStringLiteral("請輸入代碼！"), kNotice, Field::Code};
  // The code column is narrow text on every engine: its width counts Big5 bytes.
  if (big5::ByteLength(c) > def.codeWidth) {
    return Refusal{QStringLiteral("代碼最長 %1 個字元（中文字算 2 個）！").arg(def.codeWidth),
                   kCheck, Field::Code};
  }
  if (d.isEmpty()) return Refusal{QStringLiteral("請輸入說明！"), kNotice, Field::Description};
  // UCS-4 counts whole characters. QString::size would count a character outside the basic plane
  // as two.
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
  // When the statement does not go through, done is false and there is no refusal, so callers must
  // test done as well as refusal.
  return Outcome{gateway.ExecuteStatement(sql), std::nullopt};
}

Outcome ChangeCode(Gateway& gateway, const CodeTableDef& def, const QString& oldCode,
                   const QString& code, const QString& desc) {
  if (auto r = CheckEntry(def, code, desc)) return Refused(*r);
  const QString c = TrimValue(code);
  const QString d = TrimValue(desc);
  // oldCode is used as given, whereas the new code and description are trimmed.
  if (!Exists(gateway, def, oldCode)) return Refused(Missing(oldCode));
  QString sql = QStringLiteral("Update ") + Col(def.table) + QStringLiteral(" Set ");
  // With the code unchanged only the description is written, which is allowed even while employees
  // use the code. This test must come before the in-use and duplicate checks, as the row itself
  // would count as a duplicate.
  if (c == oldCode) {
    sql += Col(def.descColumn) + QLatin1Char('=') + Quoted(d) + WhereCode(def, oldCode);
    return Outcome{gateway.ExecuteStatement(sql), std::nullopt};
  }
  // Employee records store the code itself, so renaming one in use would leave them pointing at a
  // code that is gone.
  if (const int n = EmployeesUsing(gateway, def, oldCode); n > 0)
    return Refused(InUse(oldCode, n, QStringLiteral("修改代碼")));
  if (Exists(gateway, def, c)) return Refused(Duplicate(c));
  sql += Col(def.column) + QLatin1Char('=') + Quoted(c) + QLatin1Char(',') + Col(def.descColumn) +
         QLatin1Char('=') + Quoted(d) + WhereCode(def, oldCode) + UnusedClause(def, oldCode);
  if (!gateway.ExecuteStatement(sql)) return {};
  // The statement changes nothing when an employee took the old code meanwhile.
  if (Exists(gateway, def, oldCode)) {
    return Refused(
        InUse(oldCode, EmployeesUsing(gateway, def, oldCode), QStringLiteral("修改代碼")));
  }
  return Outcome{true, std::nullopt};
}

Outcome DeleteCode(Gateway& gateway, const CodeTableDef& def, const QString& code) {
  if (!Exists(gateway, def, code)) return Refused(Missing(code));
  if (const int n = EmployeesUsing(gateway, def, code); n > 0)
    return Refused(InUse(code, n, QStringLiteral("刪除")));
  const QString sql = QStringLiteral("Delete From ") + Col(def.table) + WhereCode(def, code) +
                      UnusedClause(def, code);
  // A true result does not tell whether a row was deleted, because the Not Exists clause can make
  // the statement match nothing. The lookup that follows decides: a row still there is reported as
  // in use.
  if (!gateway.ExecuteStatement(sql)) return {};
  if (Exists(gateway, def, code))
    return Refused(InUse(code, EmployeesUsing(gateway, def, code), QStringLiteral("刪除")));
  return Outcome{true, std::nullopt};
}

}  // namespace hx::codetable
