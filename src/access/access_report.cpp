/*
 * Reads access log rows for a query, finds unusual patterns in them and lays the result out as
 * text. AccessQuerySql builds the statement, ReadAccessRecords runs it, BuildAccessReport adds
 * flags in local time, and FormatAccessReport prints records and flags. Only ReadAccessRecords
 * uses the gateway. Building and formatting need the same ReportSettings, because the text names
 * the threshold and converts the times again.
 */
#include "access/access_report.h"

#include "data/gateway.h"
#include "data/query_helpers.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace hx::access {
namespace {

QString Literal(const QString& text) {
  return QLatin1Char('\'') + DoubledQuotes(text) + QLatin1Char('\'');
}

// Local midnight as UTC text: at UTC+8, the start of 2 May becomes 1 May 16:00:00.000. The layout
// must stay that of AT, since the bounds are compared as text.
QString UtcText(const QDate& day, const QTimeZone& zone) {
  return QDateTime(day, QTime(0, 0), zone)
      .toUTC()
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString Cell(ResultSet& rs, int k) { return TrimValue(rs.value(k).value_or(QString())); }

}  // namespace

QString AccessQuerySql(const AccessQuery& q) {
  // The condition that is always true lets each filter below simply append " AND ...".
  QString sql = QStringLiteral(
      "SELECT AT, DB_USER, USER_ID, PROGRAM, ACTION, BRANCH, EMP_NO, PURPOSE FROM HX_ACCESS "
      "WHERE 1 = 1");
  if (!q.userId.isEmpty()) sql += QStringLiteral(" AND USER_ID = ") + Literal(q.userId);
  if (!q.storedEmpNo.isEmpty()) sql += QStringLiteral(" AND EMP_NO = ") + Literal(q.storedEmpNo);
  if (q.from.isValid()) sql += QStringLiteral(" AND AT >= ") + Literal(UtcText(q.from, q.zone));
  // The bound is the midnight after `to`, itself excluded, so the last day counts up to its final
  // millisecond.
  if (q.to.isValid())
    sql += QStringLiteral(" AND AT < ") + Literal(UtcText(q.to.addDays(1), q.zone));
  return sql + QStringLiteral(" ORDER BY AT, ACCESS_ID");
}

std::vector<AccessRecord> ReadAccessRecords(Gateway& gateway, const AccessQuery& query) {
  const ResultLease lease(gateway);
  gateway.OpenQuery(AccessQuerySql(query));
  ResultSet& rs = gateway.SharedResult();
  std::vector<AccessRecord> out;
  for (; !rs.eof(); rs.moveNext()) {
    // The indexes follow the SELECT list of AccessQuerySql and the field order of AccessRecord;
    // change all three together.
    out.push_back({Cell(rs, 0), Cell(rs, 1), Cell(rs, 2), Cell(rs, 3), Cell(rs, 4), Cell(rs, 5),
                   Cell(rs, 6), Cell(rs, 7)});
  }
  return out;
}

QDateTime LocalTime(const QString& utc, const QTimeZone& zone) {
  QDateTime t = QDateTime::fromString(utc.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!t.isValid()) return {};
  // Relabels the parsed clock reading as UTC without shifting it. Without this step it would count
  // as the system's local time and convert wrongly.
  t.setTimeZone(QTimeZone::utc());
  return t.toTimeZone(zone);
}

AccessReport BuildAccessReport(std::vector<AccessRecord> records, const ReportSettings& s) {
  AccessReport report;
  // Per user and local hour, the employees; per user and minute, the accesses out of hours.
  std::map<std::pair<QString, QString>, std::set<QString>> hours;
  std::map<std::pair<QString, QString>, int> outside;
  for (const AccessRecord& r : records) {
    const QDateTime t = LocalTime(r.at, s.zone);
    // A row with an unreadable time raises no flag but stays in the report's records.
    if (!t.isValid()) continue;
    // The set counts an employee once however often the record was opened in that hour. Hours are
    // clock hours, so 09:59 and 10:01 fall in different ones.
    hours[{r.userId, t.toString(QStringLiteral("yyyy-MM-dd HH:00"))}].insert(r.storedEmpNo);
    const bool working = s.workDays.contains(t.date().dayOfWeek()) && t.time() >= s.workStart &&
                         t.time() < s.workEnd;
    if (!working) ++outside[{r.userId, t.toString(QStringLiteral("yyyy-MM-dd HH:mm"))}];
  }
  for (const auto& [key, employees] : hours) {
    const int n = static_cast<int>(employees.size());
    // Strictly more: with the default of 50, 50 employees pass and 51 are flagged.
    if (n > s.employeesPerHour)
      report.flags.push_back({ReportFlag::Kind::ManyEmployees, key.first, key.second, n});
  }
  for (const auto& [key, n] : outside)
    report.flags.push_back({ReportFlag::Kind::OutsideHours, key.first, key.second, n});
  // An hour's start and a minute on the hour can have the same text. The stable sort then keeps
  // ManyEmployees, pushed first, ahead of OutsideHours.
  std::stable_sort(report.flags.begin(), report.flags.end(),
                   [](const ReportFlag& a, const ReportFlag& b) {
                     return std::tie(a.userId, a.when) < std::tie(b.userId, b.when);
                   });
  // Moved only now, because the loop above still reads the records.
  report.records = std::move(records);
  return report;
}

QString FormatAccessReport(const AccessReport& report, const ReportSettings& s) {
  QString out;
  for (const AccessRecord& r : report.records) {
    const QDateTime t = LocalTime(r.at, s.zone);
    const QString when = t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : r.at;
    out += QStringList{when,     r.userId, r.dbUser,      r.program,
                       r.action, r.branch, r.storedEmpNo, r.purpose}
               .join(u'\t') +
           u'\n';
  }
  out += QStringLiteral("共 %1 筆\n").arg(report.records.size());
  if (report.flags.empty()) return out;
  out += QStringLiteral("異常：\n");
  for (const ReportFlag& f : report.flags) {
    if (f.kind == ReportFlag::Kind::ManyEmployees) {
      out += QStringLiteral("%1 %2 起一小時內查看 %3 位員工（超過 %4）\n")
                 .arg(f.userId, f.when)
                 .arg(f.count)
                 .arg(s.employeesPerHour);
    } else {
      out += QStringLiteral("%1 %2 非上班時間存取 %3 筆\n").arg(f.userId, f.when).arg(f.count);
    }
  }
  return out;
}

}  // namespace hx::access
