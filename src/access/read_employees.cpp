/*
 * Works out whose employee rows a statement returned by matching patterns in its text, without
 * parsing it as SQL. EmployeesRead drops statements that do not name the table and results without
 * rows, then takes the numbers from the result's own rows. A result without a number column is
 * judged by the literals in the statement's conditions instead. If those give no number either,
 * personal columns in the result mark it as unidentified.
 */
#include "access/read_employees.h"

#include "data/query_helpers.h"
#include "record/employee_record.h"

#include <QRegularExpression>

#include <algorithm>

namespace hx::access {
namespace {

// A literal '…' with its doubled quotes.
const QString kLiteral = QStringLiteral("'((?:[^']|'')*)'");

QString Undoubled(QString text) { return text.replace(QStringLiteral("''"), QStringLiteral("'")); }

// The statement with its literals blanked, so that a name inside one is not taken for a
// table or a column.
QString WithoutLiterals(const QString& sql) {
  static const QRegularExpression literal(kLiteral);
  QString out = sql;
  out.replace(literal, QStringLiteral("''"));
  return out;
}

bool NamesHxm01(const QString& sql) {
  static const QRegularExpression table(QStringLiteral("\\bHXM01\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
  return table.match(WithoutLiterals(sql)).hasMatch();
}

// The first match decides; without one the branch stays empty.
QString BranchCondition(const QString& sql) {
  static const QRegularExpression branch(QStringLiteral("\\bBRANCH\\s*=\\s*") + kLiteral,
                                         QRegularExpression::CaseInsensitiveOption);
  const auto m = branch.match(sql);
  return m.hasMatch() ? Undoubled(m.captured(1)) : QString();
}

QStringList NumberConditions(const QString& sql) {
  static const QRegularExpression equal(QStringLiteral("\\bEMP_NO\\s*=\\s*") + kLiteral,
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression in(
      QStringLiteral("\\bEMP_NO\\s+IN\\s*\\(((?:\\s*'(?:[^']|'')*'\\s*,?)*)\\)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression literal(kLiteral);
  QStringList out;
  for (auto it = equal.globalMatch(sql); it.hasNext();) out << Undoubled(it.next().captured(1));
  // A repeated group would keep just its last literal, so the list is captured whole and its
  // literals matched one by one: IN ('01A','01B') gives 01A and 01B.
  for (auto it = in.globalMatch(sql); it.hasNext();) {
    const QString list = it.next().captured(1);
    for (auto l = literal.globalMatch(list); l.hasNext();) out << Undoubled(l.next().captured(1));
  }
  return out;
}

int ColumnNamed(const ResultSet& result, const char* name) {
  const QStringList& names = result.columnNames();
  for (int k = 0; k < names.size(); ++k) {
    if (TrimValue(names.at(k)).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return k;
  }
  return -1;
}

void Add(std::vector<EmployeeRead>& out, EmployeeRead read) {
  // A NULL or blank number names no one.
  if (read.storedEmpNo.isEmpty()) return;
  if (std::find(out.begin(), out.end(), read) == out.end()) out.push_back(std::move(read));
}

}  // namespace

ReadEmployees EmployeesRead(const QString& sql, const ResultSet& result) {
  ReadEmployees out;
  if (!NamesHxm01(sql) || result.recordCount() == 0) return out;
  const QString branch = BranchCondition(sql);
  if (const int number = ColumnNamed(result, "EMP_NO"); number >= 0) {
    const int branchColumn = ColumnNamed(result, "BRANCH");
    for (int row = 0; row < result.recordCount(); ++row) {
      const QString n = TrimValue(result.cell(row, number).value_or(QString()));
      // The row's own branch wins, so a result over several branches keeps each number with its
      // branch.
      const QString b = branchColumn >= 0
                            ? TrimValue(result.cell(row, branchColumn).value_or(QString()))
                            : branch;
      Add(out.employees, {b, n});
    }
    // A result with this column is judged by its rows alone, not by the conditions.
    return out;
  }
  for (const QString& n : NumberConditions(sql)) Add(out.employees, {branch, TrimValue(n)});
  if (!out.employees.empty()) return out;
  for (const QString& name : result.columnNames()) {
    // A column the record table does not know, such as a count, leaves the flag unset.
    const employee::RecordField* f = employee::FindField(TrimValue(name).toUpper().toStdString());
    if (f && f->personal) out.unidentified = true;
  }
  return out;
}

}  // namespace hx::access
