#pragma once

#include "access/masking.h"
#include "common/table_export.h"
#include "record/code_list.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace hx {
class Gateway;
}

// The field history of one employee (HX_HISTORY rows of HXM01, written by the database's
// triggers) turned into what the 異動紀錄 window lists; no widgets.
namespace hx::access {

// The history row key of an employee: branch, "|", the stored number.
QString HistoryRowKey(const QString& branch, const QString& storedEmpNo);

// The query of an employee's history, newest first.
QString HistoryQuerySql(const QString& branch, const QString& storedEmpNo);
// The site accounts and the suite users they map to, with the users' names.
QString AccountUsersSql();

// One history row as stored; NULL reads as empty.
struct HistoryRow {
  QString changeId, column, oldValue, newValue, op, dbUser, desktopAccount, program, changedAt;
};

// The suite users of each site account (PMT06), "A001 林秀英" each.
using AccountUsers = std::map<QString, QStringList>;

// One line of the window, every text as shown.
struct HistoryLine {
  QString when;    // ROC date and local time, "113/05/01 14:03:22"
  QString who;     // the account, and in brackets the suite users it maps to
  QString column;  // HXM01 column, for the filter
  QString field;   // its label
  QString op;      // 新增, 修改, 刪除
  QString oldValue, newValue;
};

using CodeLists = std::array<employee::CodeList, employee::kCodeTableCount>;

// What the window needs besides the rows.
struct HistoryContext {
  const CodeLists* codes = nullptr;
  AccountUsers users;
  Viewer viewer{false};  // masked unless told otherwise
  QTimeZone zone = QTimeZone::systemTimeZone();
};

// "YYYY-MM-DD HH:MM:SS.fff" in UTC as the local ROC date and time; a text that is no such
// time as it is.
QString ShownChangeTime(const QString& utc, const QTimeZone& zone);
// A stored value of `column` as the window shows it: a code with its description, a date
// as an ROC date, the status with its word, a masked field masked for the viewer.
QString ShownValue(const QString& column, const QString& value, const HistoryContext& context);
// Label of a column: the record table's, the key's, else the column's name.
QString ColumnLabel(const QString& column);
// True for the columns the window leaves out: the record's own audit stamp, which each
// line's time and user already tell.
bool IsAuditColumn(const QString& column);

// The lines of `rows`, in their order; audit columns left out.
std::vector<HistoryLine> HistoryLines(const std::vector<HistoryRow>& rows,
                                      const HistoryContext& context);
// The lines of one column; all when `column` is empty.
std::vector<HistoryLine> FilterByColumn(const std::vector<HistoryLine>& lines,
                                        const QString& column);
// The columns the lines name, each once, in the record table's order (others last).
QStringList ColumnsOf(const std::vector<HistoryLine>& lines);

// The lines as a table for a spreadsheet.
ExportTable HistoryExportTable(const std::vector<HistoryLine>& lines);
// The file name an export offers: 異動紀錄_<stored number>_<ROC date>.xlsx.
QString DefaultHistoryExportName(const QString& storedEmpNo, const QDate& day);

// Reads the history and the account mapping. Throws DatabaseError.
std::vector<HistoryRow> ReadHistory(Gateway& gateway, const QString& branch,
                                    const QString& storedEmpNo);
AccountUsers ReadAccountUsers(Gateway& gateway);

}  // namespace hx::access
