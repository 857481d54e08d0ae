// Times the maintenance window on a branch of 10,000 employees: LoadEmployeeList (grid filled
// and first record shown) and start-up to the first record shown, against the sqlite3 shell
// reading the same list query to /dev/null.
//   list_bench [runs]

#include "app/startup.h"
#include "data/dialect.h"
#include "employee/employee_logic.h"
#include "employee/frm_hx40210.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>

extern char** environ;

namespace {

constexpr int kEmployees = 10000;
using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
  sqlite3_free(error);
  return false;
}

bool MakeDatabase(const QString& path) {
  QFile schema(QStringLiteral(HX_SOURCE_DIR "/db/schema.sqlite.sql"));
  if (!schema.open(QIODevice::ReadOnly)) return false;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return false;
  bool ok = Exec(db, schema.readAll().toStdString()) &&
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
                                "JOB_TITLE, STATUS_CODE, BIRTH_DATE, ADDR_DOMI) VALUES "
                                "('01', ?, ?, ?, ?, ?, '1', '19800101', '臺北市中正區重慶南路')",
                                -1, &st, nullptr) == SQLITE_OK;
  const char* surnames[] = {"陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊"};
  for (int i = 1; ok && i <= kEmployees; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "01%04d", i);
    const std::string name = std::string(surnames[i % 10]) + "員工" + std::to_string(i);
    const std::string english = "Employee " + std::to_string(i);
    const std::string id = "A1" + std::to_string(10000000 + i);
    const std::string job = "0" + std::to_string(1 + i % 3);
    sqlite3_bind_text(st, 1, number, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, english.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, job.c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  ok = ok && Exec(db, "COMMIT;");
  sqlite3_close(db);
  return ok;
}

double ShellRun(const std::string& dbPath, const std::string& query) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "sqlite3";
  std::string file = dbPath;
  std::string q = query;
  char* argv[] = {program.data(), file.data(), q.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Millis(Clock::now() - start);
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  QTemporaryDir dir;
  QDir(dir.path()).mkpath(QStringLiteral("bin"));
  const QString db = dir.filePath(QStringLiteral("hx.db"));
  if (!MakeDatabase(db)) return 1;
  QFile connect(dir.filePath(QStringLiteral("bin/connect.TXT")));
  if (!connect.open(QIODevice::WriteOnly)) return 1;
  connect.write(("Driver=SQLite3;Database=" + db + "\r\n").toUtf8());
  connect.close();

  double startup = 1e9, load = 1e9, shell = 1e9;
  int rows = 0;
  for (int r = 0; r < runs; ++r) {
    hx::AppSession session;
    session.installFolder = dir.filePath(QStringLiteral("bin"));
    const auto t0 = Clock::now();
    if (!hx::RunStartup(session, QStringLiteral("A001 X 01 Y"))) return 1;
    hx::frmHX40210 form(session);
    form.Form_Load();
    form.show();
    QApplication::processEvents();
    startup = std::min(startup, Millis(Clock::now() - t0));

    const auto t1 = Clock::now();
    form.LoadEmployeeList();
    load = std::min(load, Millis(Clock::now() - t1));
    rows = form.grdHX40210->rowCount();
    if (form.txtEMP_NO->text() != QLatin1String("0001")) return 1;
  }
  const std::string query =
      hx::RewritePlusConcat(hx::employee::EmployeeListSql(QStringLiteral("01"), true, false))
          .toStdString();
  for (int r = 0; r < runs; ++r) shell = std::min(shell, ShellRun(db.toStdString(), query));
  if (shell <= 0) return 1;

  std::printf("employees listed:           %d\n", rows);
  std::printf("LoadEmployeeList:           %8.1f ms\n", load);
  std::printf("start-up to first record:   %8.1f ms\n", startup);
  std::printf("sqlite3 shell, same query:  %8.1f ms\n", shell);
  std::printf("ratio LoadEmployeeList / shell: %.2fx (goal: at most 2x)\n", load / shell);
  return 0;
}
