// The reads of both windows at a branch size, through the gateway on each SQLite layer,
// against the sqlite3 shell running the same queries; and the peak memory of holding both
// windows' results at once.
//   read_bench make N DB          a database of N employees in branch 01 (WAL)
//   read_bench time DB [runs]     median times, one "key value" line each (ms)
//   read_bench peak DB [odbc]     peak resident memory of the list and query results (MB)
//   read_bench shellpeak DB       peak resident memory of the shell running both queries (MB)
// bench/run-all.sh puts the lines into its table.

#include "common/dates.h"
#include "data/database_error.h"
#include "data/dialect.h"
#include "data/gateway.h"
#include "data/query_helpers.h"
#include "employee/employee_logic.h"
#include "query/frm_hx40211.h"
#include "query/query_logic.h"
#include "ui/form_parts.h"
#include "ui/result_grid.h"

#include <QApplication>
#include <QTableView>
#include <QWidget>

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
  sqlite3_free(error);
  return false;
}

int Make(long employees, const char* path) {
  QFile schema(QStringLiteral(HX_SOURCE_DIR "/db/schema.sqlite.sql"));
  if (!schema.open(QIODevice::ReadOnly)) return 1;
  std::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) return 1;
  bool ok = Exec(db, "PRAGMA journal_mode=WAL") && Exec(db, schema.readAll().constData()) &&
            Exec(db,
                 "INSERT INTO HXM00 (BRANCH) VALUES ('01');"
                 "INSERT INTO HXC08 VALUES ('01', '經理'), ('02', '專員'), ('03', '助理');"
                 "BEGIN;");
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db,
                                "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI, NAME_ENG, ID_NO, "
                                "JOB_TITLE, STATUS_CODE, ARRI_DATE, OFF_DATE, BIRTH_DATE, "
                                "ADDR_DOMI) VALUES ('01', ?, ?, ?, ?, ?, ?, ?, ?, '19800101', "
                                "'臺北市中正區重慶南路')",
                                -1, &st, nullptr) == SQLITE_OK;
  const char* surnames[] = {"陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊"};
  for (long i = 1; ok && i <= employees; ++i) {
    char number[32], name[64], english[32], id[32], job[8], arrival[32], off[32];
    std::snprintf(number, sizeof number, "01%04ld", i);
    std::snprintf(name, sizeof name, "%s員工%ld", surnames[i % 10], i);
    std::snprintf(english, sizeof english, "Employee %ld", i);
    std::snprintf(id, sizeof id, "A1%ld", 10000000 + i);
    std::snprintf(job, sizeof job, "0%ld", 1 + i % 3);
    std::snprintf(arrival, sizeof arrival, "%04ld%02ld%02ld", 1990 + i % 30, 1 + i % 12,
                  1 + i % 28);
    std::snprintf(off, sizeof off, "%04ld%02ld%02ld", 2020 + i % 5, 1 + i % 12, 1 + i % 28);
    const bool left = i % 10 == 0;
    sqlite3_bind_text(st, 1, number, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, english, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, job, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 6, left ? "2" : "1", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 7, arrival, -1, SQLITE_TRANSIENT);
    if (left) {
      sqlite3_bind_text(st, 8, off, -1, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(st, 8);
    }
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  ok = ok && Exec(db, "COMMIT;") && Exec(db, "ANALYZE;");
  sqlite3_close(db);
  return ok ? 0 : 1;
}

// Both windows' statements for every employee of the branch, the list's with both boxes
// ticked.
QString ListSql() { return hx::employee::EmployeeListSql(QStringLiteral("01"), true, true); }
QString QuerySql() {
  hx::query::QueryCriteria c;
  c.branch = QStringLiteral("01");
  c.onDuty = true;
  c.offDuty = true;
  return hx::query::EmployeeQuerySql(c);
}

QString ConnectionString(const char* db, bool odbc) {
  return QStringLiteral("Driver=SQLite3;Database=") + QString::fromUtf8(db) +
         (odbc ? QStringLiteral(";Backend=ODBC") : QString());
}

// Reads the list the way LoadEmployeeList reads it (the grid's three cells, trimmed).
long ReadList(hx::ResultSet& rs) {
  long chars = 0;
  for (; !rs.eof(); rs.moveNext()) {
    for (int c = 0; c < 3; ++c) {
      const auto v = rs.value(c);
      chars += v ? hx::TrimValue(*v).size() : 0;
    }
  }
  return chars;
}

// Reads every cell of the query result as text, with the status caption and the two ROC
// dates decoded: what holding the result costs at its fullest.
long ReadQuery(hx::ResultSet& rs) {
  long chars = 0;
  for (; !rs.eof(); rs.moveNext()) {
    QString cells[9];
    for (int k = 0; k < 8; ++k) {
      if (const auto v = rs.value(k)) cells[k] = hx::TrimValue(*v);
    }
    rs.value(8);
    cells[7] = hx::query::StatusText(cells[7]);
    cells[5] = hx::FormatRocDate(hx::ToRocDate(cells[5]));
    cells[6] = hx::FormatRocDate(hx::ToRocDate(cells[6]));
    for (const QString& c : cells) chars += c.size();
  }
  return chars;
}

// Wall time of the sqlite3 shell running `sql` to /dev/null (ms), and its peak memory (KB).
bool ShellRun(const char* db, const QString& sql, double& ms, long& maxKb) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "sqlite3", file = db;
  std::string text = hx::RewritePlusConcat(sql).toStdString();
  char* argv[] = {program.data(), file.data(), text.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  ms = Millis(Clock::now() - start);
  maxKb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Since(const Clock::time_point start) { return Millis(Clock::now() - start); }

int Time(const char* db, int runs) {
  hx::Gateway native, odbc;
  native.OpenDirect(ConnectionString(db, false));
  odbc.OpenDirect(ConnectionString(db, true));
  long rows = 0;
  const auto list = [&rows](hx::Gateway& g) {
    const auto start = Clock::now();
    g.OpenQuery(ListSql());
    rows = g.SharedResult().recordCount();
    ReadList(g.SharedResult());
    g.ReleaseResult();
    return Since(start);
  };
  // The query window's own grid: the result handed to its model, the columns fitted.
  QWidget host;
  QTableView* view = hx::MakeFormatGrid(&host, hx::query::ResultFormat(), hx::QueryResultColumns());
  auto* model = static_cast<hx::ResultGridModel*>(view->model());
  const auto query = [view, model](hx::Gateway& g) {
    const auto start = Clock::now();
    g.OpenQuery(QuerySql());
    model->setResult(std::move(g.SharedResult()));
    g.ReleaseResult();
    hx::FitColumnsToCells(view, *model);
    const double ms = Since(start);
    model->clear();
    return ms;
  };
  // What a grid drawn from the result would pay: the query alone, cells left as UTF-8.
  const auto open = [](hx::Gateway& g) {
    const auto start = Clock::now();
    g.OpenQuery(QuerySql());
    g.ReleaseResult();
    return Since(start);
  };
  const auto shell = [db](const QString& sql) {
    double ms = -1;
    long kb = 0;
    if (!ShellRun(db, sql, ms, kb)) throw std::runtime_error("the sqlite3 shell failed");
    return ms;
  };
  // Each run times every contender in turn, so that the machine's changing load falls on
  // all of them alike; run 0 warms the caches.
  const char* const keys[] = {"list_native", "list_odbc",   "list_shell",        "query_native",
                              "query_odbc",  "query_shell", "query_open_native", "query_open_odbc"};
  std::vector<std::vector<double>> times(std::size(keys));
  for (int r = 0; r <= runs; ++r) {
    const double t[] = {list(native), list(odbc),        shell(ListSql()), query(native),
                        query(odbc),  shell(QuerySql()), open(native),     open(odbc)};
    if (r == 0) continue;
    for (size_t k = 0; k < std::size(keys); ++k) times[k].push_back(t[k]);
  }
  std::printf("rows %ld\n", rows);
  for (size_t k = 0; k < std::size(keys); ++k) std::printf("%s %.2f\n", keys[k], Median(times[k]));
  return 0;
}

// Both windows' results held at once, as grids drawn from them would hold them.
int Peak(const char* db, bool odbc) {
  hx::Gateway gateway;
  gateway.OpenDirect(ConnectionString(db, odbc));
  gateway.OpenQuery(ListSql());
  hx::ResultSet list = gateway.SharedResult();
  gateway.OpenQuery(QuerySql());
  hx::ResultSet& query = gateway.SharedResult();
  const long chars = ReadList(list) + ReadQuery(query);
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_%s_mb %.1f\nresult_mb %.1f\nchars %ld\n", odbc ? "odbc" : "native",
              usage.ru_maxrss / 1024.0, (list.byteSize() + query.byteSize()) / 1048576.0, chars);
  return 0;
}

int ShellPeak(const char* db) {
  long peak = 0;
  for (const QString& sql : {ListSql(), QuerySql()}) {
    double ms = 0;
    long kb = 0;
    if (!ShellRun(db, sql, ms, kb)) return 1;
    peak = std::max(peak, kb);
  }
  std::printf("peak_shell_mb %.1f\n", peak / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto usage = [] {
    std::fprintf(stderr,
                 "usage: read_bench make N DB | time DB [runs] | peak DB [odbc] | shellpeak DB\n");
    return 2;
  };
  if (argc < 3) return usage();
  try {
    if (!std::strcmp(argv[1], "make") && argc == 4) return Make(std::atol(argv[2]), argv[3]);
    if (!std::strcmp(argv[1], "time")) {
      // The grid needs an application; no display is needed.
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      int qtArgc = 1;
      QApplication app(qtArgc, argv);
      return Time(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
    }
    if (!std::strcmp(argv[1], "peak")) return Peak(argv[2], argc > 3);
    if (!std::strcmp(argv[1], "shellpeak")) return ShellPeak(argv[2]);
  } catch (const hx::DatabaseError& e) {
    std::fprintf(stderr, "database error %s: %s\n", qPrintable(e.sqlState()), e.what());
    return 1;
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return usage();
}
