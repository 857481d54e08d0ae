// The reads of both windows at a branch size against the sqlite3 C API running the same
// statements in the same process (the anchor), in interleaved rounds: the maintenance
// window's LoadEmployeeList, the query window's query into its grid, numbering a new
// employee, the CSV export; beside them the ODBC layer, the sqlite3 shell (a process, its
// start-up timed apart) and the peak memory of holding both windows' results at once.
//   read_bench make N DB          a database of N employees in branch 01 (WAL)
//   read_bench time DB [runs]     "key NAME median min max" (ms) and "ratio NAME median
//                                 min max" (round by round) lines; the CSV export runs up
//                                 to HX_BENCH_EXPORT_MAX employees (default 100000)
//   read_bench peak DB [odbc]     peak resident memory of the list and query results (MB)
//   read_bench shellpeak DB       peak resident memory of the shell running both queries (MB)
// bench/run-all.sh puts the lines into its table.

#include "app/startup.h"
#include "common/dates.h"
#include "common/file_dialog.h"
#include "data/database_error.h"
#include "data/dialect.h"
#include "data/gateway.h"
#include "data/query_helpers.h"
#include "employee/employee_logic.h"
#include "employee/employee_store.h"
#include "employee/frm_hx40210.h"
#include "export/employee_export.h"
#include "query/frm_hx40211.h"
#include "query/query_logic.h"
#include "ui/form_parts.h"
#include "ui/result_grid.h"

#include "bench_rounds.h"
#include "record/employee_record.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>
#include <QWidget>

#include <QFile>
#include <QString>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using hxbench::Clock;
using hxbench::Millis;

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
                 "INSERT INTO PMC01 (USER_ID) VALUES ('A001');"
                 "INSERT INTO PMT03 (GROUP_ID, USER_ID) VALUES ('G1', 'A001');"
                 "INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'HX40210');"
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
  try {
    ms = hxbench::SpawnMs({"sqlite3", db, hx::RewritePlusConcat(sql).toStdString()}, "/dev/null",
                          &maxKb);
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

double Since(const Clock::time_point start) { return Millis(Clock::now() - start); }

// The export's file dialog, answered with a path of the benchmark's own.
class ExportTarget : public hx::FileDialogService {
 public:
  std::optional<QString> openFile(QWidget*, const hx::OpenFileRequest&) override { return {}; }
  std::optional<QString> saveFile(QWidget*, const hx::SaveFileRequest&) override { return path; }
  QString path;
};

QCheckBox* Box(QWidget& w, const char* name) {
  auto* box = w.findChild<QCheckBox*>(QString::fromLatin1(name));
  if (!box) throw std::runtime_error(std::string("no box ") + name);
  return box;
}

int Time(const char* db, int runs) {
  // The program as it runs: start-up from a connect.TXT beside it, the maintenance window
  // and the query window over it, both status boxes ticked (every employee listed).
  QTemporaryDir bin;
  {
    QFile connect(bin.filePath(QStringLiteral("connect.TXT")));
    if (!connect.open(QIODevice::WriteOnly)) throw std::runtime_error("no connect.TXT");
    connect.write(ConnectionString(db, false).toUtf8() + "\r\n");
  }
  hx::AppSession session;
  session.installFolder = bin.path();
  if (!hx::RunStartup(session, QStringLiteral("A001 X 01 Y"))) {
    throw std::runtime_error("the start-up failed");
  }
  hx::frmHX40210 form(session);
  form.Form_Load();
  form.show();
  QApplication::processEvents();
  Box(form, "chkOFF_DUTY")->setChecked(true);
  Box(form, "chkON_DUTY")->setChecked(true);
  hx::frmHX40211 queryWindow(session, &form);
  Box(queryWindow, "chkOFF_DUTY")->setChecked(true);
  Box(queryWindow, "chkON_DUTY")->setChecked(true);
  if (!queryWindow.Form_Load()) throw std::runtime_error("the query window did not open");
  form.LoadEmployeeList();  // under the ticked boxes
  auto* listView = form.findChild<QAbstractItemView*>(QStringLiteral("grdHX40210"));
  auto* queryView = queryWindow.findChild<QAbstractItemView*>(QStringLiteral("grdHX40210"));

  sqlite3* anchor = hxbench::OpenForCApi(db);
  const std::string listSql = hx::RewritePlusConcat(ListSql()).toStdString();
  const std::string querySql = hx::RewritePlusConcat(QuerySql()).toStdString();
  const std::string highestSql =
      "SELECT MAX(EMP_NO) FROM HXM01 WHERE BRANCH='01'";  // index-only, as numbering was once
  long rows = 0;
  const auto capi = [anchor, &rows](const std::string& sql) {
    const hxbench::CApiRead read = hxbench::ReadWithCApi(anchor, sql);
    rows = static_cast<long>(read.rows);
    return read.ms;
  };

  hx::Gateway odbc;
  odbc.OpenDirect(ConnectionString(db, true));
  hx::Gateway numbering;
  numbering.OpenDirect(ConnectionString(db, false));
  hx::employee::EmployeeStore store(numbering, QStringLiteral("01"), QStringLiteral("A001"));
  QString highest;

  const auto list = [](hx::Gateway& g) {
    const auto start = Clock::now();
    g.OpenQuery(ListSql());
    ReadList(g.SharedResult());
    g.ReleaseResult();
    return Since(start);
  };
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
  const auto shell = [db](const QString& sql) {
    double ms = -1;
    long kb = 0;
    if (!ShellRun(db, sql, ms, kb)) throw std::runtime_error("the sqlite3 shell failed");
    return ms;
  };

  hxbench::Rounds rounds;
  rounds.add("list_window", [&] {
    const auto start = Clock::now();
    form.LoadEmployeeList();
    const double ms = Since(start);
    if (listView->model()->rowCount() != std::max(1L, rows)) {
      throw std::runtime_error("the list does not hold every employee");
    }
    return ms;
  });
  rounds.add("list_capi", [&] { return capi(listSql); });
  rounds.add("query_window", [&] {
    const auto start = Clock::now();
    queryWindow.cmdQuery_Click();
    const double ms = Since(start);
    if (queryView->model()->rowCount() != std::max(1L, rows)) {
      throw std::runtime_error("the query window does not hold every employee");
    }
    return ms;
  });
  rounds.add("query_capi", [&] { return capi(querySql); });
  rounds.add("number_store", [&] {
    const auto start = Clock::now();
    highest = hx::employee::NextEmployeeNumber(QStringLiteral("01"), store.HighestNumber());
    return Since(start);
  });
  rounds.add("number_capi", [&] {
    const auto start = Clock::now();
    hxbench::ReadWithCApi(anchor, highestSql);
    return Since(start);
  });
  rounds.add("list_odbc", [&] { return list(odbc); });
  rounds.add("query_odbc", [&] { return query(odbc); });
  rounds.add("list_shell", [&] { return shell(ListSql()); });
  rounds.add("query_shell", [&] { return shell(QuerySql()); });
  rounds.add("startup_shell", [&] { return shell(QStringLiteral("SELECT 1")); });

  // The CSV export of every listed employee through the window's 匯出… command, against
  // `sqlite3 -csv` writing the same rows (every stored column) to a file.
  const long exportMax = qEnvironmentVariableIsSet("HX_BENCH_EXPORT_MAX")
                             ? qEnvironmentVariableIntValue("HX_BENCH_EXPORT_MAX")
                             : 100000;
  QString shellColumns = QStringLiteral("EMP_NO");
  for (const hx::employee::RecordField& f : hx::employee::RecordFields()) {
    shellColumns += QLatin1Char(',') + QLatin1String(f.column);
  }
  const std::string exportShellSql =
      "SELECT " + shellColumns.toStdString() + " FROM HXM01 WHERE BRANCH='01'";
  const long shellCsvColumns = static_cast<long>(shellColumns.count(QLatin1Char(',')) + 1);
  const long exportColumns = static_cast<long>(
      hx::employee::EmployeeExportTable({}, hx::employee::CodeLists{}).headers.size());
  ExportTarget target;
  target.path = bin.filePath(QStringLiteral("export.csv"));
  const std::string shellCsv = bin.filePath(QStringLiteral("shell.csv")).toStdString();
  auto* exportCommand = form.findChild<QAction*>(QStringLiteral("mnuExport"));
  hxbench::CApiRead counted = hxbench::ReadWithCApi(anchor, listSql);
  const bool exporting = counted.rows <= exportMax;
  if (exporting) {
    hx::SetFileDialogService(&target);
    rounds.add("export_csv", [&] {
      const auto start = Clock::now();
      exportCommand->trigger();
      const double ms = Since(start);
      if (!form.statusText().startsWith(QStringLiteral("已匯出 %1 筆").arg(counted.rows))) {
        throw std::runtime_error("the export failed: " + form.statusText().toStdString());
      }
      QFile::remove(target.path);
      return ms;
    });
    rounds.add("export_shell_csv", [&] {
      const double ms = hxbench::SpawnMs({"sqlite3", "-csv", db, exportShellSql}, shellCsv);
      std::remove(shellCsv.c_str());
      return ms;
    });
  }

  rounds.run(runs);
  hx::SetFileDialogService(nullptr);
  sqlite3_close(anchor);
  if (highest.isEmpty() && !rounds.times("number_store").empty()) {
    throw std::runtime_error("no number");
  }

  std::printf("rows %ld\nnext_number %s\n", rows, qPrintable(highest));
  rounds.printTimes();
  rounds.printRatio("list_window", "list_window", "list_capi");
  rounds.printRatio("query_window", "query_window", "query_capi");
  rounds.printRatio("list_odbc", "list_odbc", "list_capi");
  rounds.printRatio("query_odbc", "query_odbc", "query_capi");
  rounds.printRatio("list_shell", "list_shell", "list_capi");
  rounds.printRatio("query_shell", "query_shell", "query_capi");
  rounds.printRatio("number", "number_store", "number_capi");
  if (exporting) {
    // Per cell written: the export writes its header row and more columns than are stored
    // (a code beside its description, a date in both calendars).
    const double exportCells = static_cast<double>(counted.rows + 1) * exportColumns;
    const double shellCells = static_cast<double>(counted.rows) * shellCsvColumns;
    std::vector<double> perCell = rounds.ratios("export_csv", "export_shell_csv");
    for (double& r : perCell) r *= shellCells / exportCells;
    const hxbench::Spread sp = hxbench::SpreadOf(perCell);
    std::printf("ratio export_csv_per_cell %.3f %.3f %.3f\n", sp.median, sp.min, sp.max);
    std::printf("cells export_csv %.0f export_shell_csv %.0f\n", exportCells, shellCells);
  }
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
      // The windows need an application; no display is needed.
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      int qtArgc = 1;
      QApplication app(qtArgc, argv);
      std::setlocale(LC_CTYPE, "C.UTF-8");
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
