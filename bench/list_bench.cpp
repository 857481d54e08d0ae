// Times the maintenance window on a branch of 10,000 employees: LoadEmployeeList (grid filled
// and first record shown), start-up to the first record shown, the query window's query of
// the same branch and the 匯出… command (XLSX and CSV, every listed employee), against the
// sqlite3 shell reading the same list query to /dev/null and against LoadEmployeeList itself;
// medians of the runs. When HX_TEST_PG names a PostgreSQL server
// ("host=… port=… user=… password=…", a user with CREATEDB), the same again on a database
// created there, through ODBC, against psql reading the query to /dev/null.
//   list_bench [runs]
//   scripts/test-postgresql.sh BUILD_DIR -- BUILD_DIR/bin/list_bench [runs]   (throwaway server)

#include "app/startup.h"
#include "common/file_dialog.h"
#include "data/database_error.h"
#include "data/dialect.h"
#include "data/odbc.h"
#include "employee/employee_logic.h"
#include "employee/frm_hx40210.h"
#include "query/frm_hx40211.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Builds a branch of generated employees, opens the real windows on it off screen and times what a
// user would wait for. For each server, main makes the database, writes its connection string into
// a folder with WriteConnect and hands that folder to TimeWindow, which starts the application
// from it anew in every round. ToolRun then times a command line client on the same list query as
// the yardstick. The SQLite part runs and reports first; the PostgreSQL part follows only when its
// settings are given. Any failed step ends the program with exit code 1.
extern char** environ;

namespace {

// Enough to pass 9999, so the last employee number is one digit longer than the others.
constexpr int kEmployees = 10000;
// More of the record filled in, for the export: the same in every row.
#define BENCH_EXPORT_COLUMNS \
  "SEX_TYPE, EMP_TYPE, ARRI_DATE, LAB_IN_DATE, TEL_CONT, MOBILE_PHONE, EMAIL, EMER_NAME_CHI, REMK"
// Pasted into the INSERT of both databases, so these nine values must keep the number and order of
// the columns above.
#define BENCH_EXPORT_VALUES                                                                \
  "'1', '1', '20150301', '20150301', '02-23456789', '0912345678', 'someone@example.com', " \
  "'緊急聯絡人', '備註：第一行'"
using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  // SQLite allocates the message only on failure, and the caller has to free it.
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
  sqlite3_free(error);
  return false;
}

// Fills a new SQLite file from the schema script and the generated employees. Returns false as
// soon as a step fails, with the SQL errors of Exec on stderr.
bool MakeDatabase(const QString& path) {
  QFile schema(QStringLiteral(HX_SOURCE_DIR "/db/schema.sqlite.sql"));
  if (!schema.open(QIODevice::ReadOnly)) return false;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return false;
  // The script ends in BEGIN, so all the employee inserts below share one transaction, closed by
  // the COMMIT after the loop. The user, group and program rows go in as well as the branch, and
  // the code tables hold the codes the employees use.
  bool ok = Exec(db, schema.readAll().toStdString()) &&
            Exec(db,
                 "INSERT INTO HXM00 (BRANCH) VALUES ('01');"
                 "INSERT INTO PMC01 (USER_ID) VALUES ('A001');"
                 "INSERT INTO PMT03 (GROUP_ID, USER_ID) VALUES ('G1', 'A001');"
                 "INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'HX40210');"
                 "INSERT INTO HXC08 VALUES ('01', '經理'), ('02', '專員'), ('03', '助理');"
                 "INSERT INTO HXC06 VALUES ('1', '正職'), ('2', '兼職');"
                 "INSERT INTO HXC10 VALUES ('1', '男'), ('2', '女');"
                 "BEGIN;");
  sqlite3_stmt* st = nullptr;
  ok =
      ok &&
      sqlite3_prepare_v2(
          db,
          "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI, NAME_ENG, ID_NO, "
          "JOB_TITLE, STATUS_CODE, BIRTH_DATE, ADDR_DOMI, " BENCH_EXPORT_COLUMNS
          ") VALUES "
          "('01', ?, ?, ?, ?, ?, '1', '19800101', '臺北市中正區重慶南路', " BENCH_EXPORT_VALUES ")",
          -1, &st, nullptr) == SQLITE_OK;
  // Picked by i % 10, so employee 1 gets the second surname. The PostgreSQL script has to repeat
  // this order for the same data.
  const char* surnames[] = {"陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊"};
  for (int i = 1; ok && i <= kEmployees; ++i) {
    char number[16];
    // Branch 01 followed by at least four digits: 1 gives 010001 and 10000 gives 0110000.
    std::snprintf(number, sizeof number, "01%04d", i);
    char name[64];
    std::snprintf(name, sizeof name, "%s員工%d", surnames[i % 10], i);
    char english[32], id[16], job[8];
    std::snprintf(english, sizeof english, "Employee %d", i);
    std::snprintf(id, sizeof id, "A1%d", 10000000 + i);
    // Cycles through the three job codes inserted above: i = 1 gives 02, 2 gives 03, 3 gives 01.
    std::snprintf(job, sizeof job, "0%d", 1 + i % 3);
    sqlite3_bind_text(st, 1, number, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, english, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, job, -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE;
    // Readies the statement for the next row; the outcome of the step is already kept in ok.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  ok = ok && Exec(db, "COMMIT;");
  sqlite3_close(db);
  return ok;
}

// Wall time of a command line tool reading a query to /dev/null, in ms; -1 on failure.
double ToolRun(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which therefore must not change until the tool has
  // been spawned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // Waits for the tool to finish, so its start-up counts in the time.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Millis(Clock::now() - start);
}

// The times begin at a huge value because export and query times are lowered with std::min;
// startup and load are overwritten by medians at the end.
struct WindowTimes {
  double startup = 1e9;
  double load = 1e9;
  double exportXlsx = 1e9;
  double exportCsv = 1e9;
  double query = 1e9;  // the query window's query of the same branch, grid filled
  int rows = 0;
};

// Sorts its own copy and needs at least one value, which runs >= 1 guarantees. For an even count
// it averages the middle two.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The export's file dialog, answered with a path of the benchmark's own.
class ExportTarget : public hx::FileDialogService {
 public:
  // An empty optional, as no file is ever opened here.
  std::optional<QString> openFile(QWidget*, const hx::OpenFileRequest&) override { return {}; }
  // Answers at once with whatever path was set last, so the export runs without a dialog waiting
  // for a user.
  std::optional<QString> saveFile(QWidget*, const hx::SaveFileRequest&) override { return path; }
  QString path;
};

// Start-up to the first record shown, and LoadEmployeeList alone; medians of `runs` after a
// warm-up run; the export, the best of them.
bool TimeWindow(const QString& binDir, int runs, WindowTimes& t) {
  std::vector<double> startups, loads;
  // Each round builds a new session and window, so start-up is measured whole every time. Round 0
  // is the warm-up.
  for (int r = 0; r <= runs; ++r) {
    hx::AppSession session;
    // The folder where WriteConnect has put connect.TXT; it has to exist before this call.
    session.installFolder = binDir;
    const auto t0 = Clock::now();
    // A001 and 01 are the user and the branch that both database scripts insert.
    if (!hx::RunStartup(session, QStringLiteral("A001 X 01 Y"))) return false;
    hx::frmHX40210 form(session);
    form.Form_Load();
    form.show();
    // Handles the pending show and paint events, so that drawing the window counts as start-up.
    QApplication::processEvents();
    const double startup = Millis(Clock::now() - t0);

    // Loads the list a second time in the window already open, so this time holds no start-up or
    // connecting.
    const auto t1 = Clock::now();
    form.LoadEmployeeList();
    const double load = Millis(Clock::now() - t1);
    t.rows = form.findChild<QAbstractItemView*>(QStringLiteral("grdHX40210"))->model()->rowCount();
    // Checks that the first record is really shown: employee 010001 appears without its branch
    // prefix. A fast load that shows nothing must not pass as a result.
    if (form.findChild<QLineEdit*>(QStringLiteral("txtEMP_NO"))->text() != QLatin1String("0001")) {
      return false;
    }
    // The warm-up round stops here, so the query window and the exports are first used in round 1,
    // already counted.
    if (r == 0) continue;
    startups.push_back(startup);
    loads.push_back(load);

    hx::frmHX40211 query(session, &form);
    // Loading the query window stays outside the timer, which covers the click alone.
    if (!query.Form_Load()) return false;
    const auto t3 = Clock::now();
    query.cmdQuery_Click();
    t.query = std::min(t.query, Millis(Clock::now() - t3));
    // Both windows must list the same number of employees, or their times would not compare.
    if (query.findChild<QAbstractItemView*>(QStringLiteral("grdHX40210"))->model()->rowCount() !=
        t.rows) {
      return false;
    }
    // 匯出… of every listed employee: read, composed and written.
    ExportTarget target;
    // The service keeps the address of a local object, so target has to outlive every export of
    // the round.
    hx::SetFileDialogService(&target);
    auto* command = form.findChild<QAction*>(QStringLiteral("mnuExport"));
    for (const char* suffix : {"xlsx", "csv"}) {
      // One level above the bin folder: for sqlite/bin the file is sqlite/export.xlsx.
      target.path = binDir + QStringLiteral("/../export.") + QLatin1String(suffix);
      const auto t2 = Clock::now();
      // The status text is checked straight after this call, which relies on the command finishing
      // before trigger() returns.
      command->trigger();
      const double ms = Millis(Clock::now() - t2);
      // The message has to begin with the full count, for example "已匯出 10000 筆", so an export of
      // fewer rows fails the benchmark.
      const QString done = QStringLiteral("已匯出 %1 筆").arg(t.rows);
      if (!form.statusText().startsWith(done)) return false;
      // The first letter tells the two suffixes apart, and the reference leads to the matching
      // field.
      double& best = suffix[0] == 'x' ? t.exportXlsx : t.exportCsv;
      best = std::min(best, ms);
      // Removed so that the next round writes a new file and doesn't replace an old one.
      QFile::remove(target.path);
    }
    // Takes the target away before it goes out of scope at the end of the round.
    hx::SetFileDialogService(nullptr);
  }
  t.startup = Median(startups);
  t.load = Median(loads);
  return true;
}

// Creates the folder if needed and writes the connection string as one UTF-8 line. The file is
// flushed and closed when connect goes out of scope.
bool WriteConnect(const QString& binDir, const QString& connectionString) {
  QDir().mkpath(binDir);
  QFile connect(binDir + QStringLiteral("/connect.TXT"));
  if (!connect.open(QIODevice::WriteOnly)) return false;
  connect.write((connectionString + QStringLiteral("\r\n")).toUtf8());
  return true;
}

// The PostgreSQL server of HX_TEST_PG and a database of the benchmark's own on it.
class PostgreSqlDatabase {
 public:
  // Splits at white space, so a value can't contain any. Each pair is cut at its first equals
  // sign, so "password=a=b" gives the value "a=b"; pairs without a key are skipped.
  explicit PostgreSqlDatabase(const QString& settings) {
    for (const QString& pair :
         settings.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
      const qsizetype eq = pair.indexOf(u'=');
      if (eq > 0) settings_.insert(pair.left(eq), pair.mid(eq + 1));
    }
    // The process id keeps benchmarks running side by side on one server out of each other's
    // database.
    name_ = QStringLiteral("hx_list_bench_%1").arg(QCoreApplication::applicationPid());
  }
  ~PostgreSqlDatabase() {
    // Nothing is dropped unless Create() made the database, so one that was already there under
    // this name stays.
    if (!created_) return;
    try {
      // Connects to the postgres database because a server won't drop the one a session is
      // connected to. FORCE ends sessions still open on it. Errors are swallowed, since an
      // exception leaving a destructor would end the program.
      hx::odbc::Connection(ConnectionString(QStringLiteral("postgres")))
          .execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
    } catch (const hx::DatabaseError&) {
    }
  }

  // The fallback counts only when the key is absent; "host=" gives an empty host.
  QString setting(const char* key, const char* fallback) const {
    return settings_.value(QString::fromLatin1(key), QString::fromLatin1(fallback));
  }
  QString ConnectionString(const QString& database) const {
    // All five values go into one arg() call, so a "%1" inside a password isn't taken for a
    // placeholder.
    return QStringLiteral("Driver=PostgreSQL Unicode;Server=%1;Port=%2;Database=%3;Uid=%4;Pwd=%5")
        .arg(setting("host", "127.0.0.1"), setting("port", "5432"), database, setting("user", ""),
             setting("password", ""));
  }
  QString ConnectionString() const { return ConnectionString(name_); }
  const QString& name() const { return name_; }

  // The schema and the same branch of kEmployees as the SQLite database, made on the server.
  bool Create() {
    QFile schema(QStringLiteral(HX_SOURCE_DIR "/db/schema.postgresql.sql"));
    if (!schema.open(QIODevice::ReadOnly)) return false;
    try {
      // A short-lived connection to the postgres database, as the new one doesn't exist yet.
      // template0 accepts an encoding other than the server's default.
      hx::odbc::Connection(ConnectionString(QStringLiteral("postgres")))
          .execute(
              QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name_));
      // Set before the schema is loaded, so a failure further down still has the destructor drop
      // the database.
      created_ = true;
      hx::odbc::Connection db(ConnectionString());
      db.execute(QString::fromUtf8(schema.readAll()));
      // Has to yield the same rows as MakeDatabase. SQL arrays start at 1, hence i % 10 + 1. lpad
      // cuts longer texts, so greatest() keeps all five digits of 10000. arg() replaces only %1,
      // as the other percent signs are followed by a space. ANALYZE gives the planner its
      // statistics.
      db.execute(
          QStringLiteral(
              "INSERT INTO HXM00 (BRANCH) VALUES ('01');"
              "INSERT INTO PMC01 (USER_ID) VALUES ('A001');"
              "INSERT INTO PMT03 (GROUP_ID, USER_ID) VALUES ('G1', 'A001');"
              "INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'HX40210');"
              "INSERT INTO HXC08 VALUES ('01', '經理'), ('02', '專員'), ('03', '助理');"
              "INSERT INTO HXC06 VALUES ('1', '正職'), ('2', '兼職');"
              "INSERT INTO HXC10 VALUES ('1', '男'), ('2', '女');"
              "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI, NAME_ENG, ID_NO, JOB_TITLE, "
              "STATUS_CODE,"
              " BIRTH_DATE, ADDR_DOMI, " BENCH_EXPORT_COLUMNS ")"
              " SELECT '01', '01' || lpad(i::text, greatest(4, length(i::text)), '0'),"
              " (ARRAY['陳','林','黃','張','李','王','吳','劉','蔡','楊'])[i % 10 + 1] || '員工' "
              "|| i,"
              " 'Employee ' || i, 'A1' || (10000000 + i), '0' || (1 + i % 3), '1', '19800101',"
              " '臺北市中正區重慶南路', " BENCH_EXPORT_VALUES " FROM generate_series(1, %1) AS i;"
              "ANALYZE;")
              .arg(kEmployees));
    } catch (const hx::DatabaseError& e) {
      std::fprintf(stderr, "postgresql: %s\n", qPrintable(e.message()));
      return false;
    }
    return true;
  }

 private:
  QHash<QString, QString> settings_;
  QString name_;
  bool created_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  // Must come before QApplication, which picks its platform when constructed; no display is then
  // needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Placed after QApplication, which on Unix sets the locale from the environment and would undo
  // it.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // One text for both sqlite3 and psql, built by the same function as the application's list query
  // for branch 01.
  const std::string query =
      hx::RewritePlusConcat(hx::employee::EmployeeListSql(QStringLiteral("01"), true, false))
          .toStdString();

  // Holds the SQLite file and both bin folders, and deletes them when main returns.
  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("hx.db"));
  if (!MakeDatabase(db)) return 1;
  const QString sqliteBin = dir.filePath(QStringLiteral("sqlite/bin"));
  if (!WriteConnect(sqliteBin, QStringLiteral("Driver=SQLite3;Database=") + db)) return 1;
  WindowTimes sqlite;
  if (!TimeWindow(sqliteBin, runs, sqlite)) return 1;
  std::vector<double> shells;
  // As in TimeWindow, the first run only warms up and isn't kept.
  for (int r = 0; r <= runs; ++r) {
    const double ms = ToolRun({"sqlite3", db.toStdString(), query});
    if (ms <= 0) return 1;
    if (r > 0) shells.push_back(ms);
  }
  const double shell = Median(shells);

  std::printf("employees listed:           %d\n", sqlite.rows);
  std::printf("LoadEmployeeList:           %8.1f ms\n", sqlite.load);
  std::printf("start-up to first record:   %8.1f ms\n", sqlite.startup);
  std::printf("query window, same branch:  %8.1f ms\n", sqlite.query);
  std::printf("sqlite3 shell, same query:  %8.1f ms\n", shell);
  std::printf("ratio LoadEmployeeList / shell: %.2fx (goal: at most 1.3x)\n", sqlite.load / shell);
  std::printf("key list_window %.2f\nkey list_window_shell %.2f\nkey startup_window %.2f\n",
              sqlite.load, shell, sqlite.startup);
  std::printf("export, XLSX:               %8.1f ms (%.2fx LoadEmployeeList)\n", sqlite.exportXlsx,
              sqlite.exportXlsx / sqlite.load);
  std::printf("export, CSV:                %8.1f ms (%.2fx LoadEmployeeList)\n", sqlite.exportCsv,
              sqlite.exportCsv / sqlite.load);
  // Brings out the SQLite figures before the server part, which may take long or fail.
  std::fflush(stdout);

  const QString pgSettings = qEnvironmentVariable("HX_TEST_PG").trimmed();
  // Unset, empty and blank settings all end here, with success.
  if (pgSettings.isEmpty()) return 0;
  // Lives until main returns, so its destructor drops the database on the error returns below as
  // well.
  PostgreSqlDatabase pg(pgSettings);
  if (!pg.Create()) return 1;
  const QString pgBin = dir.filePath(QStringLiteral("postgresql/bin"));
  if (!WriteConnect(pgBin, pg.ConnectionString())) return 1;
  WindowTimes odbc;
  if (!TimeWindow(pgBin, runs, odbc)) return 1;
  // psql as the reference client of the same server: unaligned rows, no start-up file. Its
  // run includes connecting (password authentication); the same run for "select 1" tells
  // that part apart, since LoadEmployeeList runs on the window's open connection.
  qputenv("PGPASSWORD", pg.setting("password", "").toUtf8());
  // Median of one statement over the same number of runs, again without the first; -1 as soon as
  // one run fails.
  const auto psqlRun = [&](const std::string& sql) {
    std::vector<double> times;
    for (int r = 0; r <= runs; ++r) {
      const double ms = ToolRun(
          {"psql", "-X", "-q", "-A", "-t", "-h", pg.setting("host", "127.0.0.1").toStdString(),
           "-p", pg.setting("port", "5432").toStdString(), "-U",
           pg.setting("user", "").toStdString(), "-d", pg.name().toStdString(), "-c", sql});
      if (ms < 0) return -1.0;
      if (r > 0) times.push_back(ms);
    }
    return Median(times);
  };
  const double psql = psqlRun(query);
  const double connect = psqlRun("select 1");
  // Needed only by the psql runs, so it leaves the environment after the last one.
  qunsetenv("PGPASSWORD");
  if (psql <= 0 || connect <= 0) return 1;

  std::printf("\nPostgreSQL at %s:%s, through ODBC (PostgreSQL Unicode)\n",
              qPrintable(pg.setting("host", "127.0.0.1")), qPrintable(pg.setting("port", "5432")));
  std::printf("employees listed:           %d\n", odbc.rows);
  std::printf("LoadEmployeeList:           %8.1f ms\n", odbc.load);
  std::printf("start-up to first record:   %8.1f ms\n", odbc.startup);
  std::printf("query window, same branch:  %8.1f ms\n", odbc.query);
  std::printf("psql, same query:           %8.1f ms\n", psql);
  std::printf("psql, select 1:             %8.1f ms (start and connect)\n", connect);
  // The 0.1 ms floor keeps the divisor positive when connecting took as long as the whole query
  // run. With a load of 60 ms, psql at 50 ms and connecting at 20 ms, the ratios are 1.20 and
  // 2.00.
  std::printf("ratio LoadEmployeeList / psql: %.2fx; / psql less its connect: %.2fx\n",
              odbc.load / psql, odbc.load / std::max(0.1, psql - connect));
  // Here the difference is printed as measured, without the floor, so it can be zero or negative.
  std::printf("key pg_list_window %.2f\nkey pg_psql_less_connect %.2f\n", odbc.load,
              psql - connect);
  std::printf("export, XLSX:               %8.1f ms (%.2fx LoadEmployeeList)\n", odbc.exportXlsx,
              odbc.exportXlsx / odbc.load);
  std::printf("export, CSV:                %8.1f ms (%.2fx LoadEmployeeList)\n", odbc.exportCsv,
              odbc.exportCsv / odbc.load);
  return 0;
}
