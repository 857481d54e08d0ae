/*
 * Turns the stored field changes of one employee into lines for display, filtering and export.
 * ReadHistory and ReadAccountUsers fetch the raw data; HistoryLines makes display text of it, with
 * masking, code descriptions and ROC dates. FilterByColumn, ColumnsOf and HistoryExportTable then
 * work on those lines, so they handle values already masked for the viewer. The query returns the
 * newest change first, and filtering and export keep that order.
 */
#include "access/field_history.h"

#include "common/dates.h"
#include "data/gateway.h"
#include "data/query_helpers.h"
#include "record/employee_record.h"

#include <algorithm>

namespace hx::access {
namespace {

QString Literal(const QString& text) {
  return QLatin1Char('\'') + DoubledQuotes(text) + QLatin1Char('\'');
}

// Empty for an unknown code, which tells ShownValue to show the bare code.
QString StatusWord(const QString& code) {
  if (code == QLatin1String("1")) return QStringLiteral("在籍");
  if (code == QLatin1String("2")) return QStringLiteral("未在籍");
  if (code == QLatin1String("3")) return QStringLiteral("留職停薪");
  return {};
}

QString OpText(const QString& op) {
  if (op == QLatin1String("I")) return QStringLiteral("新增");
  if (op == QLatin1String("U")) return QStringLiteral("修改");
  if (op == QLatin1String("D")) return QStringLiteral("刪除");
  return op;
}

// NULL and blank both come out empty, so later steps cannot tell a missing old value from an empty
// one.
QString Cell(ResultSet& rs, int k) { return TrimValue(rs.value(k).value_or(QString())); }

}  // namespace

// Branch A and number 0001 give "A|0001". This must equal the stored ROW_KEY exactly, or the query
// finds nothing.
QString HistoryRowKey(const QString& branch, const QString& storedEmpNo) {
  return branch + QLatin1Char('|') + storedEmpNo;
}

QString HistoryQuerySql(const QString& branch, const QString& storedEmpNo) {
  return QStringLiteral(
             "SELECT CHANGE_ID, COLUMN_NAME, OLD_VALUE, NEW_VALUE, OP, DB_USER, DESKTOP_ACCOUNT, "
             "PROGRAM, CHANGED_AT FROM HX_HISTORY WHERE TABLE_NAME = 'HXM01' AND ROW_KEY = ") +
         Literal(HistoryRowKey(branch, storedEmpNo)) +
         QStringLiteral(" ORDER BY CHANGED_AT DESC, HIST_ID DESC");
}

// The LEFT JOIN keeps accounts whose user has no PMC01 row; USER_NAME is then NULL. The second
// sort key fixes the order of users who share an account.
QString AccountUsersSql() {
  return QStringLiteral(
      "SELECT PMT06.LOGIN_NAME, PMT06.USER_ID, PMC01.USER_NAME FROM PMT06 LEFT JOIN PMC01 ON "
      "PMC01.USER_ID = PMT06.USER_ID ORDER BY PMT06.LOGIN_NAME, PMT06.USER_ID");
}

QString ShownChangeTime(const QString& utc, const QTimeZone& zone) {
  QDateTime t = QDateTime::fromString(utc.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!t.isValid()) return utc;
  t.setTimeZone(QTimeZone::utc());
  // Converted before the date is formatted, because the day can change: 16:30 UTC is 00:30 of the
  // next day at UTC+8.
  const QDateTime local = t.toTimeZone(zone);
  return FormatRocDate(ToRocDate(local.toString(QStringLiteral("yyyyMMdd")))) + u' ' +
         local.toString(QStringLiteral("HH:mm:ss"));
}

QString ShownValue(const QString& column, const QString& value, const HistoryContext& context) {
  const std::string name = column.toStdString();
  const employee::RecordField* f = employee::FindField(name);
  if (!f || value.isEmpty()) return value;
  // Must stay ahead of the formatting below, or a masked date or code would be shown in clear.
  // Empty values have already returned, so they appear empty, not masked.
  if (IsMasked(*f) && !context.viewer.reveal) return MaskedText(value);
  if (f->kind == employee::FieldKind::RocDate) return FormatRocDate(ToRocDate(value));
  if (f->kind == employee::FieldKind::Code && context.codes) {
    const employee::CodeList& list = (*context.codes)[f->codeTable];
    const int entry = list.firstEntryOf(value);
    // A negative entry means the list lacks the code, and the bare code is shown. Descriptions is
    // numbered one higher than the entry found, hence the + 1.
    return entry < 0 ? value : value + u' ' + list.Descriptions.value(entry + 1);
  }
  // Reached when no date or code list has handled the value: "1" becomes "1 在籍".
  if (name == "STATUS_CODE") {
    const QString word = StatusWord(value);
    return word.isEmpty() ? value : value + u' ' + word;
  }
  return value;
}

QString ColumnLabel(const QString& column) {
  // The record's own label wins; the names below serve columns that FindField does not know.
  if (const employee::RecordField* f = employee::FindField(column.toStdString())) return f->Label();
  if (column == QLatin1String("EMP_NO")) return employee::KeyLabel();
  if (column == QLatin1String("BRANCH")) return QStringLiteral("分公司");
  if (column == QLatin1String("OFF_TYPE")) return QStringLiteral("離職類別");
  return column;
}

bool IsAuditColumn(const QString& column) {
  return column.startsWith(QLatin1String("ENTRY_")) || column.startsWith(QLatin1String("MODIFY_"));
}

std::vector<HistoryLine> HistoryLines(const std::vector<HistoryRow>& rows,
                                      const HistoryContext& context) {
  std::vector<HistoryLine> out;
  for (const HistoryRow& r : rows) {
    // Skipped here, these columns are also absent from the column choices and the export made from
    // the lines.
    if (IsAuditColumn(r.column)) continue;
    HistoryLine line;
    line.when = ShownChangeTime(r.changedAt, context.zone);
    // SQLite has no database user: the desktop account is who it was.
    const QString account = r.dbUser.isEmpty() ? r.desktopAccount : r.dbUser;
    line.who = account;
    // Several suite users may share one account; the line then names them all, as in
    // "acct（u1、u2）". An account without users stands alone.
    const auto users = context.users.find(account);
    if (users != context.users.end() && !users->second.isEmpty()) {
      line.who +=
          QStringLiteral("（") + users->second.join(QStringLiteral("、")) + QStringLiteral("）");
    }
    // The raw column name is kept beside the label because FilterByColumn and ColumnsOf match on
    // it.
    line.column = r.column;
    line.field = ColumnLabel(r.column);
    line.op = OpText(r.op);
    line.oldValue = ShownValue(r.column, r.oldValue, context);
    line.newValue = ShownValue(r.column, r.newValue, context);
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<HistoryLine> FilterByColumn(const std::vector<HistoryLine>& lines,
                                        const QString& column) {
  if (column.isEmpty()) return lines;
  std::vector<HistoryLine> out;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
               [&](const HistoryLine& l) { return l.column == column; });
  return out;
}

QStringList ColumnsOf(const std::vector<HistoryLine>& lines) {
  QStringList present;
  for (const HistoryLine& l : lines) {
    if (!present.contains(l.column)) present << l.column;
  }
  QStringList out;
  for (const employee::RecordField& f : employee::RecordFields()) {
    const QString c = QLatin1String(f.column);
    // removeAll both tests for the column and takes it out, so `present` ends with just the
    // columns that are no record field. With fields B, A and lines for A, EMP_NO, B, the result is
    // B, A, EMP_NO.
    if (present.removeAll(c) > 0) out << c;
  }
  present.sort();
  return out + present;
}

ExportTable HistoryExportTable(const std::vector<HistoryLine>& lines) {
  ExportTable t;
  // The headers must keep the order of the cells pushed below.
  t.headers = {QStringLiteral("時間"), QStringLiteral("使用者"), QStringLiteral("欄位"),
               QStringLiteral("動作"), QStringLiteral("原值"),   QStringLiteral("新值")};
  for (const HistoryLine& l : lines) {
    t.rows.push_back({l.when, l.who, l.field, l.op, l.oldValue, l.newValue});
  }
  return t;
}

QString DefaultHistoryExportName(const QString& storedEmpNo, const QDate& day) {
  QString n = storedEmpNo;
  // Slashes would be read as folder separators in a file name; "12/3" becomes "12_3".
  n.replace(u'/', u'_');
  n.replace(u'\\', u'_');
  // Both texts go into one arg() call, so a "%2" inside the employee number is not taken for a
  // placeholder.
  return QStringLiteral("異動紀錄_%1_%2.xlsx")
      .arg(n, ToRocDate(day.toString(QStringLiteral("yyyyMMdd"))));
}

std::vector<HistoryRow> ReadHistory(Gateway& gateway, const QString& branch,
                                    const QString& storedEmpNo) {
  const ResultLease lease(gateway);
  gateway.OpenQuery(HistoryQuerySql(branch, storedEmpNo));
  ResultSet& rs = gateway.SharedResult();
  std::vector<HistoryRow> out;
  for (; !rs.eof(); rs.moveNext()) {
    HistoryRow r;
    // The indexes follow the SELECT list of HistoryQuerySql; change both together.
    r.changeId = Cell(rs, 0);
    r.column = Cell(rs, 1);
    r.oldValue = Cell(rs, 2);
    r.newValue = Cell(rs, 3);
    r.op = Cell(rs, 4);
    r.dbUser = Cell(rs, 5);
    r.desktopAccount = Cell(rs, 6);
    r.program = Cell(rs, 7);
    r.changedAt = Cell(rs, 8);
    out.push_back(std::move(r));
  }
  return out;
}

AccountUsers ReadAccountUsers(Gateway& gateway) {
  const ResultLease lease(gateway);
  gateway.OpenQuery(AccountUsersSql());
  ResultSet& rs = gateway.SharedResult();
  AccountUsers out;
  for (; !rs.eof(); rs.moveNext()) {
    const QString name = Cell(rs, 2);
    // Indexing creates an account's list at its first row, and further rows append to it in query
    // order. A user without a name is shown by the ID alone.
    out[Cell(rs, 0)] << (name.isEmpty() ? Cell(rs, 1) : Cell(rs, 1) + u' ' + name);
  }
  return out;
}

}  // namespace hx::access
