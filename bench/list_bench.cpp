// The maintenance window on a branch of 10,000 employees, in interleaved rounds: start-up to
// the first record shown (in process, from RunStartup), LoadEmployeeList and the query
// window's query against the sqlite3 C API running the same statements in the same process,
// the 匯出… command (XLSX and CSV) against `sqlite3 -csv` writing the same rows, and the
// sqlite3 shell's own start-up apart. When HX_TEST_PG names a PostgreSQL server
// ("host=… port=… user=… password=…", a user with CREATEDB), LoadEmployeeList through ODBC
// against libpq in the same process running the same statement (every cell read as text);
// psql reading the query to /dev/null and psql's start-up ("select 1") are shown beside it,
// never subtracted. Output: "key NAME median min max" (ms), "ratio NAME median min max".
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
#include "record/employee_record.h"

#include "bench_rounds.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>
#ifdef HX_BENCH_LIBPQ
#include <libpq-fe.h>
#endif

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The load on both servers uses this count, and the checks on the list's rows, the export's status
// text and libpq's result compare with it.
constexpr int kEmployees = 10000;
// More of the record filled in, for the export: the same in every row.
#define BENCH_EXPORT_COLUMNS \
  "SEX_TYPE, EMP_TYPE, ARRI_DATE, LAB_IN_DATE, TEL_CONT, MOBILE_PHONE, EMAIL, EMER_NAME_CHI, REMK"
// Nine literals that pair by position with the nine names of BENCH_EXPORT_COLUMNS. They are pasted
// into both the SQLite and the PostgreSQL INSERT, so they must be valid in both. The second passes
// through QString::arg, so a value must not contain a marker such as %1.
#define BENCH_EXPORT_VALUES                                                                \
  "'1', '1', '20150301', '20150301', '02-23456789', '0912345678', 'someone@example.com', " \
  "'緊急聯絡人', '備註：第一行'"
using hxbench::Clock;
using hxbench::Millis;

// `error` may stay null after a failure, hence the "?"; sqlite3_free accepts null.
bool Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
  sqlite3_free(error);
  return false;
}

// The SQLite half of the test data. PostgreSqlDatabase::Create makes the same rows in SQL, so a
// change to a value here has to be made there as well, or the two parts no longer list the same
// branch.
bool MakeDatabase(const QString& path) {
  QFile schema(QStringLiteral(HX_SOURCE_DIR "/db/schema.sqlite.sql"));
  if (!schema.open(QIODevice::ReadOnly)) return false;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return false;
  // User A001 and branch 01 are the ones main names in its start-up arguments. BEGIN stands last
  // in the text so that the 10,000 inserts below share one transaction.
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
  // Only the five columns that vary are parameters; the rest are literals joined in by the
  // preprocessor, so the statement is prepared once and the loop binds little.
  ok =
      ok &&
      sqlite3_prepare_v2(
          db,
          "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI, NAME_ENG, ID_NO, "
          "JOB_TITLE, STATUS_CODE, BIRTH_DATE, ADDR_DOMI, " BENCH_EXPORT_COLUMNS
          ") VALUES "
          "('01', ?, ?, ?, ?, ?, '1', '19800101', '臺北市中正區重慶南路', " BENCH_EXPORT_VALUES ")",
          -1, &st, nullptr) == SQLITE_OK;
  const char* surnames[] = {"陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊"};
  for (int i = 1; ok && i <= kEmployees; ++i) {
    char number[16];
    // %04d pads but never cuts: employee 1 becomes 010001 and employee 10000 becomes 0110000, one
    // digit longer.
    std::snprintf(number, sizeof number, "01%04d", i);
    char name[64];
    // Employee 1 takes surnames[1], giving 林員工1, and employee 10 wraps round to 陳.
    std::snprintf(name, sizeof name, "%s員工%d", surnames[i % 10], i);
    char english[32], id[16], job[8];
    std::snprintf(english, sizeof english, "Employee %d", i);
    std::snprintf(id, sizeof id, "A1%d", 10000000 + i);
    // Cycles through 01, 02 and 03, the three titles inserted into HXC08 above; employee 1 gets
    // 02.
    std::snprintf(job, sizeof job, "0%d", 1 + i % 3);
    sqlite3_bind_text(st, 1, number, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, english, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, job, -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE;
    // The next row's bindings need a statement that has been reset. The five buffers are new in
    // each pass, and SQLITE_TRANSIENT had SQLite copy them.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  // Reached only when every insert worked; otherwise closing the connection rolls the open
  // transaction back.
  ok = ok && Exec(db, "COMMIT;");
  sqlite3_close(db);
  return ok;
}

// The export's file dialog, answered with a path of the benchmark's own.
class ExportTarget : public hx::FileDialogService {
 public:
  std::optional<QString> openFile(QWidget*, const hx::OpenFileRequest&) override { return {}; }
  // Hands out whatever `path` holds at that moment, so an export round must set it before it
  // triggers the command.
  std::optional<QString> saveFile(QWidget*, const hx::SaveFileRequest&) override { return path; }
  QString path;
};

double Since(Clock::time_point start) { return Millis(Clock::now() - start); }

// The window's rounds on the database of `binDir`'s connect.TXT: every contender whose key
// starts with `prefix`; `anchor(sql)` runs a statement in process and returns its ms.
void AddWindowRounds(hxbench::Rounds& rounds, const std::string& prefix, const QString& binDir,
                     hx::AppSession& session, hx::frmHX40210& form, hx::frmHX40211& query,
                     ExportTarget& target, const std::function<double(const std::string&)>& anchor,
                     const std::string& listSql) {
  // Each round builds its own session and window and destroys them after the time is taken, so no
  // round profits from a window that is already loaded.
  rounds.add(prefix + "startup_window", [&session, binDir] {
    hx::AppSession fresh;
    fresh.installFolder = binDir;
    const auto t0 = Clock::now();
    if (!hx::RunStartup(fresh, QStringLiteral("A001 X 01 Y"))) {
      throw std::runtime_error("the start-up failed");
    }
    hx::frmHX40210 window(fresh);
    window.Form_Load();
    window.show();
    // Lets the events queued by show() run, so that the time includes the window's first display
    // work.
    QApplication::processEvents();
    const double ms = Since(t0);
    // Checked after the clock has stopped. The box shows the number without its branch: the stored
    // 010001 appears as 0001.
    if (window.findChild<QLineEdit*>(QStringLiteral("txtEMP_NO"))->text() !=
        QLatin1String("0001")) {
      throw std::runtime_error("no first record");
    }
    (void)session;
    return ms;
  });
  // Reloads the one long-lived form in each round. The lambda holds a reference, so `form` must
  // live until rounds.run has returned; the same goes for `query` and `target` below.
  rounds.add(prefix + "list_window", [&form] {
    const auto t = Clock::now();
    form.LoadEmployeeList();
    const double ms = Since(t);
    if (form.findChild<QAbstractItemView*>(QStringLiteral("grdHX40210"))->model()->rowCount() !=
        kEmployees) {
      throw std::runtime_error("the list does not hold every employee");
    }
    return ms;
  });
  // Captured by copy on purpose. The callers pass a lambda, so `anchor` is a temporary
  // std::function that ends with the call to AddWindowRounds, while this contender runs much
  // later.
  rounds.add(prefix + "list_anchor", [anchor, listSql] { return anchor(listSql); });
  rounds.add(prefix + "query_window", [&query] {
    const auto t = Clock::now();
    query.cmdQuery_Click();
    return Since(t);
  });
  // 匯出… of every listed employee: read, composed and written.
  auto* command = form.findChild<QAction*>(QStringLiteral("mnuExport"));
  for (const char* suffix : {"xlsx", "csv"}) {
    // `suffix` points at a string literal, which outlives the loop, so copying the pointer is
    // enough.
    rounds.add(prefix + "export_" + suffix, [&form, &target, command, binDir, suffix] {
      // One level above the bin folder: sqlite/bin/../export.csv is sqlite/export.csv, inside the
      // temporary folder.
      target.path = binDir + QStringLiteral("/../export.") + QLatin1String(suffix);
      const auto t = Clock::now();
      command->trigger();
      const double ms = Since(t);
      // The status text has to begin with the full count, 已匯出 10000 筆, so an export that failed or
      // wrote fewer rows does not pass as a fast one.
      if (!form.statusText().startsWith(QStringLiteral("已匯出 %1 筆").arg(kEmployees))) {
        throw std::runtime_error("the export failed");
      }
      // Outside the measured time; each round then writes a new file rather than over the last
      // one.
      QFile::remove(target.path);
      return ms;
    });
  }
}

// Makes the folder that a session's installFolder will name, with the connection string as the one
// line of its connect.TXT. The file is closed on return, so its content is complete before
// RunStartup is called.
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
  // Only reads the settings; no server is contacted before Create. A piece without "=" or without
  // a key is passed over. The cut is at the first "=", so a value may contain that sign but no
  // white space.
  explicit PostgreSqlDatabase(const QString& settings) {
    for (const QString& pair :
         settings.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
      const qsizetype eq = pair.indexOf(u'=');
      if (eq > 0) settings_.insert(pair.left(eq), pair.mid(eq + 1));
    }
    // The process id keeps two benchmarks running on one server out of each other's database.
    name_ = QStringLiteral("hx_list_bench_%1").arg(QCoreApplication::applicationPid());
  }
  // Drops only a database that Create really made. The connection goes to `postgres`, since a
  // session cannot drop the database it is connected to, and FORCE ends sessions still open on it.
  // Errors are swallowed because an exception must not leave a destructor.
  ~PostgreSqlDatabase() {
    if (!created_) return;
    try {
      hx::odbc::Connection(ConnectionString(QStringLiteral("postgres")))
          .execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
    } catch (const hx::DatabaseError&) {
    }
  }

  // The fallback stands in for a missing key only; a key given with an empty value returns that
  // empty value.
  QString setting(const char* key, const char* fallback) const {
    return settings_.value(QString::fromLatin1(key), QString::fromLatin1(fallback));
  }
  QString ConnectionString(const QString& database) const {
    // The five values go in through a single arg() call, which replaces all markers in one pass.
    // With chained calls, a password containing %1 would itself be taken for a marker.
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
      // The temporary connection closes at the end of this statement. template0 is the template
      // that allows an encoding other than the server's default.
      hx::odbc::Connection(ConnectionString(QStringLiteral("postgres")))
          .execute(
              QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name_));
      // Set before the schema is loaded, so the destructor also removes the database when a later
      // step fails.
      created_ = true;
      hx::odbc::Connection db(ConnectionString());
      db.execute(QString::fromUtf8(schema.readAll()));
      // lpad cuts a text longer than its width: with a plain 4, employee 10000 would shrink to
      // 1000 and collide with that employee, so the width is the larger of 4 and the number's
      // length. PostgreSQL arrays count from 1, hence i % 10 + 1, which gives employee 1 the same
      // 林 as in SQLite. ANALYZE gives the planner statistics on the newly filled tables.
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

#ifdef HX_BENCH_LIBPQ
// The in-process anchor on PostgreSQL: the statement through libpq on an open connection,
// every cell read as text.
double ReadWithLibpq(PGconn* conn, const std::string& sql) {
  const auto start = Clock::now();
  // PQexec returns once the whole result is in memory, so the transfer is complete before the
  // loops below read the first cell.
  PGresult* res = PQexec(conn, sql.c_str());
  if (PQresultStatus(res) != PGRES_TUPLES_OK) {
    // The message belongs to `res`, so it is copied before PQclear frees it.
    const std::string error = PQresultErrorMessage(res);
    PQclear(res);
    throw std::runtime_error("libpq: " + error);
  }
  long long bytes = 0;
  const int rows = PQntuples(res), columns = PQnfields(res);
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k < columns; ++k) {
      // Comparing the first byte makes the loop touch the text itself and not just its length. It
      // adds 1 for a text that is not empty, so 0001 counts 5 and `bytes` is only good for the
      // test against 0.
      if (!PQgetisnull(res, r, k))
        bytes += PQgetlength(res, r, k) + (PQgetvalue(res, r, k)[0] != 0);
    }
  }
  PQclear(res);
  if (rows != kEmployees || bytes <= 0) throw std::runtime_error("libpq: a wrong row count");
  // Read after PQclear, so freeing the result counts, just as ReadWithCApi includes its finalize.
  return Millis(Clock::now() - start);
}
#endif

// The SQLite part runs in every case; the PostgreSQL part follows only when HX_TEST_PG is set and
// the first part succeeded. Each part has its own session, windows and Rounds.
int main(int argc, char* argv[]) {
  // Has to come before the QApplication, which picks its platform plugin when it is constructed.
  // Offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Comes after the QApplication, whose constructor sets the locale from the environment on Unix
  // and would undo an earlier call.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // SQLite's own + adds numbers, so 'a' + 'b' gives 0 and not a joined text. The C API and the
  // shell get the statement as rewritten, while the PostgreSQL part uses it without the rewrite.
  const std::string listSql =
      hx::RewritePlusConcat(hx::employee::EmployeeListSql(QStringLiteral("01"), true, false))
          .toStdString();

  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("hx.db"));
  if (!MakeDatabase(db)) return 1;
  const QString sqliteBin = dir.filePath(QStringLiteral("sqlite/bin"));
  if (!WriteConnect(sqliteBin, QStringLiteral("Driver=SQLite3;Database=") + db)) return 1;
  try {
    hx::AppSession session;
    session.installFolder = sqliteBin;
    if (!hx::RunStartup(session, QStringLiteral("A001 X 01 Y"))) return 1;
    // This form and the query window below are made once and serve all list, query and export
    // rounds; only startup_window builds its own.
    hx::frmHX40210 form(session);
    form.Form_Load();
    form.show();
    QApplication::processEvents();
    // Declared after `form`, whose address it is given, so it is destroyed first.
    hx::frmHX40211 queryWindow(session, &form);
    if (!queryWindow.Form_Load()) return 1;
    ExportTarget target;
    hx::SetFileDialogService(&target);
    // A connection apart from the program's own, opened once before the rounds, so opening it is
    // not part of any time.
    sqlite3* anchor = hxbench::OpenForCApi(db.toStdString());
    const auto capi = [anchor](const std::string& sql) {
      return hxbench::ReadWithCApi(anchor, sql).ms;
    };
    // The shell's export names its columns one by one, EMP_NO and then those of RecordFields(), so
    // it follows when a field is added to the record.
    QString columns = QStringLiteral("EMP_NO");
    for (const auto& f : hx::employee::RecordFields()) {
      columns += QLatin1Char(',') + QLatin1String(f.column);
    }
    const std::string exportSql =
        "SELECT " + columns.toStdString() + " FROM HXM01 WHERE BRANCH='01'";
    const std::string shellCsv = dir.filePath(QStringLiteral("shell.csv")).toStdString();

    hxbench::Rounds rounds;
    AddWindowRounds(rounds, "", sqliteBin, session, form, queryWindow, target, capi, listSql);
    rounds.add("query_anchor", [&] {
      // Composing this statement is not counted, because `capi` returns only the time measured
      // inside ReadWithCApi. The window's time does include all the work of its click.
      hx::query::QueryCriteria c;
      c.branch = QStringLiteral("01");
      c.onDuty = true;
      return capi(hx::RewritePlusConcat(hx::query::EmployeeQuerySql(c)).toStdString());
    });
    rounds.add("list_shell", [&] {
      return hxbench::SpawnMs({"sqlite3", db.toStdString(), listSql});
    });
    rounds.add("export_shell_csv", [&] {
      // Written to a real file, as the window's export is, while list_shell leaves its output to
      // SpawnMs's default, /dev/null.
      const double ms =
          hxbench::SpawnMs({"sqlite3", "-csv", db.toStdString(), exportSql}, shellCsv);
      std::remove(shellCsv.c_str());
      return ms;
    });
    rounds.add("startup_shell", [&] {
      return hxbench::SpawnMs({"sqlite3", db.toStdString(), "SELECT 1"});
    });
    rounds.run(runs);
    // The contenders hold this handle, so it is closed only once the rounds are over.
    sqlite3_close(anchor);
    // `target` is local to this block, so the pointer to it is withdrawn before the block ends.
    hx::SetFileDialogService(nullptr);

    const auto m = [&](const char* key) { return hxbench::Median(rounds.times(key)); };
    std::printf("employees listed:            %d (medians of %d interleaved rounds)\n", kEmployees,
                runs);
    std::printf("start-up to first record:    %8.1f ms (in process, from RunStartup)\n",
                m("startup_window"));
    std::printf("LoadEmployeeList:            %8.1f ms; sqlite3 C API %.1f ms\n", m("list_window"),
                m("list_anchor"));
    std::printf("query window, same branch:   %8.1f ms; sqlite3 C API %.1f ms\n", m("query_window"),
                m("query_anchor"));
    std::printf("sqlite3 shell, list query:   %8.1f ms (its start-up alone %.1f ms)\n",
                m("list_shell"), m("startup_shell"));
    std::printf("export XLSX / CSV:           %8.1f / %.1f ms; sqlite3 -csv %.1f ms\n",
                m("export_xlsx"), m("export_csv"), m("export_shell_csv"));
    rounds.printTimes();
    rounds.printRatio("list_window", "list_window", "list_anchor");
    rounds.printRatio("query_window", "query_window", "query_anchor");
    rounds.printRatio("list_shell", "list_shell", "list_anchor");
    // Output to a pipe or a file is buffered; the flush puts the SQLite figures out before the
    // PostgreSQL part begins.
    std::fflush(stdout);
  } catch (const hx::DatabaseError& e) {
    std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
    return 1;
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  const QString pgSettings = qEnvironmentVariable("HX_TEST_PG").trimmed();
  if (pgSettings.isEmpty()) return 0;
  // Declared outside the try block, so its destructor drops the database after the sessions and
  // windows inside the block are gone. The early returns below run it as well.
  PostgreSqlDatabase pg(pgSettings);
  if (!pg.Create()) return 1;
  const QString pgBin = dir.filePath(QStringLiteral("postgresql/bin"));
  if (!WriteConnect(pgBin, pg.ConnectionString())) return 1;
  try {
    hx::AppSession session;
    session.installFolder = pgBin;
    if (!hx::RunStartup(session, QStringLiteral("A001 X 01 Y"))) return 1;
    hx::frmHX40210 form(session);
    form.Form_Load();
    form.show();
    QApplication::processEvents();
    hx::frmHX40211 queryWindow(session, &form);
    if (!queryWindow.Form_Load()) return 1;
    ExportTarget target;
    hx::SetFileDialogService(&target);
    // The statement as the gateway sends it to PostgreSQL (its schema defines text + text).
    const std::string pgListSql =
        hx::employee::EmployeeListSql(QStringLiteral("01"), true, false).toStdString();
#ifdef HX_BENCH_LIBPQ
    const std::string conninfo =
        QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
            .arg(pg.setting("host", "127.0.0.1"), pg.setting("port", "5432"), pg.name(),
                 pg.setting("user", ""), pg.setting("password", ""))
            .toStdString();
    // Connecting and logging in happen here, before the rounds, so pg_list_anchor measures the
    // query alone; the psql contenders pay for a login in every round.
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK) throw std::runtime_error("libpq cannot connect");
    const auto libpq = [conn](const std::string& sql) { return ReadWithLibpq(conn, sql); };
#else
    // Keeps AddWindowRounds the same in both builds. When the rounds reach pg_list_anchor it
    // throws, and the PostgreSQL part ends with this message and exit code 1.
    const auto libpq = [](const std::string&) -> double {
      throw std::runtime_error("built without libpq (libpq-dev)");
    };
#endif
    hxbench::Rounds rounds;
    AddWindowRounds(rounds, "pg_", pgBin, session, form, queryWindow, target, libpq, pgListSql);
    // psql as the reference client of the same server, its start-up and password login
    // timed apart ("select 1"): both whole, neither subtracted from anything.
    qputenv("PGPASSWORD", pg.setting("password", "").toUtf8());
    // -X skips the user's psqlrc, which could change the output or add work; -q, -A and -t leave
    // bare rows without padding, headers or notices. The password travels in PGPASSWORD, which
    // SpawnMs hands on through `environ`, so it does not appear among the arguments.
    const auto psql = [&](const std::string& sql) {
      return hxbench::SpawnMs(
          {"psql", "-X", "-q", "-A", "-t", "-h", pg.setting("host", "127.0.0.1").toStdString(),
           "-p", pg.setting("port", "5432").toStdString(), "-U",
           pg.setting("user", "").toStdString(), "-d", pg.name().toStdString(), "-c", sql});
    };
    rounds.add("pg_list_psql", [&] { return psql(pgListSql); });
    rounds.add("pg_startup_psql", [&] { return psql("select 1"); });
    rounds.run(runs);
    // Needed only by the psql children, the last of which has ended when run() returns.
    qunsetenv("PGPASSWORD");
    hx::SetFileDialogService(nullptr);
#ifdef HX_BENCH_LIBPQ
    PQfinish(conn);
#endif
    const auto m = [&](const char* key) { return hxbench::Median(rounds.times(key)); };
    std::printf("\nPostgreSQL at %s:%s, through ODBC (PostgreSQL Unicode)\n",
                qPrintable(pg.setting("host", "127.0.0.1")),
                qPrintable(pg.setting("port", "5432")));
    std::printf("LoadEmployeeList:            %8.1f ms; libpq in process %.1f ms\n",
                m("pg_list_window"), m("pg_list_anchor"));
    std::printf("psql, same query:            %8.1f ms (its start-up and login alone %.1f ms)\n",
                m("pg_list_psql"), m("pg_startup_psql"));
    rounds.printTimes();
    rounds.printRatio("pg_list_window", "pg_list_window", "pg_list_anchor");
    // The psql time contains process start and login, so this ratio shows the whole client against
    // a bare query on an open connection.
    rounds.printRatio("pg_list_psql", "pg_list_psql", "pg_list_anchor");
  } catch (const hx::DatabaseError& e) {
    std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
    return 1;
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
