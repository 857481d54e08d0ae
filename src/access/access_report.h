#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <vector>

namespace hx {
class Gateway;
}

// The access report of the admin tool: the access log by user, employee and date range, and
// the patterns worth a second look; no widgets.
namespace hx::access {

// What to list; an empty text or an invalid date does not narrow.
struct AccessQuery {
  QString userId;
  QString storedEmpNo;
  QDate from, to;  // local dates, both included
  QTimeZone zone = QTimeZone::systemTimeZone();
};

// The statement of the query, in time order. AT is UTC text, so the local dates become
// UTC bounds.
QString AccessQuerySql(const AccessQuery& query);

// One access row as stored.
struct AccessRecord {
  QString at;  // UTC, "YYYY-MM-DD HH:MM:SS.fff"
  QString dbUser, userId, program, action, branch, storedEmpNo, purpose;
};

// Throws DatabaseError.
std::vector<AccessRecord> ReadAccessRecords(Gateway& gateway, const AccessQuery& query);

// When accesses are unusual.
struct ReportSettings {
  int employeesPerHour = 50;  // more different employees by one user in one clock hour
  QTime workStart{8, 0};      // working hours, local time, the end excluded
  QTime workEnd{18, 0};
  QList<int> workDays{1, 2, 3, 4, 5};  // Qt's day numbers, Monday 1
  QTimeZone zone = QTimeZone::systemTimeZone();
};

struct ReportFlag {
  enum class Kind { ManyEmployees, OutsideHours };
  Kind kind;
  QString userId;
  QString when;   // local, "YYYY-MM-DD HH:MM" (the hour's start for ManyEmployees)
  int count = 0;  // employees in that hour, or accesses outside hours at that minute
};

struct AccessReport {
  std::vector<AccessRecord> records;
  std::vector<ReportFlag> flags;  // by user, then time
};

// UTC text as a local time; invalid for a text that is no such time.
QDateTime LocalTime(const QString& utc, const QTimeZone& zone);

AccessReport BuildAccessReport(std::vector<AccessRecord> records, const ReportSettings& settings);

// The report as lines of text: one per access (local time, user, account, program, action,
// employee, purpose), then the flags under "異常：".
QString FormatAccessReport(const AccessReport& report, const ReportSettings& settings);

}  // namespace hx::access
