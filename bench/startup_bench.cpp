// Start-up of the maintenance window at branch sizes of 1k to 1M employees: exec of the
// real hx40210 (offscreen, HX_STARTUP_PROBE) to its window painted with the first screenful
// of the list, and to the list whole, against an empty Qt Widgets window (startup_anchor)
// started the same way; interleaved round by round, medians of the per-round ratios with
// their spread. Then the peak resident memory (VmHWM) of the list loaded once and of the
// list loaded and then reloaded, each in a fresh process.
//   startup_bench [rounds]             (SIZES="1000 10000" to choose the sizes)
//   startup_bench peak DB [reload]     one peak measurement, in MB (run by the above)
// The databases are made once and kept in /tmp/hx-startup-bench.

#include "app/startup.h"
#include "employee/frm_hx40210.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Without "peak" as first argument, main builds or reuses one SQLite database per size, gives each
// its own program folder, then times anchor and program through Start, which runs them with Run
// and reads the clock values they print. Afterwards it starts its own binary again in "peak" mode,
// where Peak loads the window inside this process and prints its memory high-water mark for the
// parent to parse. Child processes report only through "key value" lines on standard output, so
// those names must match on both sides. The databases and account rows must be in place before any
// timed or peak run.
extern char** environ;

namespace {

// Databases outlive a run here, so a change to the schema or to MakeDatabase shows only once the
// old files are deleted.
const char* const kCache = "/tmp/hx-startup-bench";

// Nanoseconds of the system-wide monotonic clock, the one the anchor prints, so values from parent
// and child can be subtracted.
long long Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Takes a copy, so the caller's round order survives the sort. An even count averages the middle
// two: {3, 1, 2, 10} gives 2.5; an empty list gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
  sqlite3_free(error);
  return false;
}

// A branch of `employees`, with the rights the start-up checks; a tenth have left.
bool MakeDatabase(long employees, const std::string& path) {
  // The file is built under a ".part" name and renamed only on success, because main takes the
  // mere existence of the final name as a finished database.
  QFile schema(QStringLiteral(HX_SOURCE_DIR "/db/schema.sqlite.sql"));
  if (!schema.open(QIODevice::ReadOnly)) return false;
  const std::string temp = path + ".part";
  std::remove(temp.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(temp.c_str(), &db) != SQLITE_OK) return false;
  // The closing BEGIN puts all employee rows into one transaction, committed after the loop;
  // otherwise every insert would be a commit of its own.
  bool ok = Exec(db, "PRAGMA journal_mode=WAL") && Exec(db, schema.readAll().toStdString()) &&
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
                                "JOB_TITLE, STATUS_CODE, BIRTH_DATE, ADDR_DOMI) VALUES ('01', ?, "
                                "?, ?, ?, ?, ?, '19800101', '臺北市中正區重慶南路')",
                                -1, &st, nullptr) == SQLITE_OK;
  const char* surnames[] = {"陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊"};
  // Employee 10 gets number 010000010, surname index 0, job 02 (1 + 10 % 3) and status 2. Jobs
  // stay within 01 to 03, the codes inserted into HXC08 above.
  for (long i = 1; ok && i <= employees; ++i) {
    char number[32], name[64], english[32], id[32], job[8];
    std::snprintf(number, sizeof number, "01%07ld", i);
    std::snprintf(name, sizeof name, "%s員工%ld", surnames[i % 10], i);
    std::snprintf(english, sizeof english, "Employee %ld", i);
    std::snprintf(id, sizeof id, "A%09ld", i);
    std::snprintf(job, sizeof job, "0%ld", 1 + i % 3);
    // SQLITE_TRANSIENT makes SQLite copy the text: the buffers end with each pass, while bindings
    // survive sqlite3_reset.
    sqlite3_bind_text(st, 1, number, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, english, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, job, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 6, i % 10 == 0 ? "2" : "1", -1, SQLITE_STATIC);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  // Finalizing comes before the close, which refuses while a statement is open; a null statement
  // from a failed prepare is harmless here.
  sqlite3_finalize(st);
  // The checkpoint moves the write-ahead log's pages into the main file, the only one the rename
  // below carries over.
  ok = ok && Exec(db, "COMMIT;") && Exec(db, "ANALYZE;") && Exec(db, "PRAGMA wal_checkpoint");
  sqlite3_close(db);
  return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

// Runs `argv` with `env` added, its output read whole; the output, empty on failure.
std::string Run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The added settings precede the inherited ones, so a front-to-back lookup finds them first. The
  // list must be complete before pointers into it are taken below, since growth would move the
  // strings.
  std::vector<std::string> envText = env;
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the first argument has to be a path to the program.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go, or read would never see the end of the output after the child
  // exits.
  close(out[1]);
  std::string text;
  char buf[4096];
  // A run that hangs (a message box nobody answers) is ended after a minute.
  bool hung = false;
  for (pollfd p{out[0], POLLIN, 0}; rc == 0;) {
    // The minute applies to each wait for output, not to the whole run: every chunk received
    // starts it anew.
    const int ready = poll(&p, 1, 60000);
    if (ready <= 0) {
      hung = true;
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  // The order matters: a failed spawn leaves no child to wait for, and a killed one is still
  // reaped because waitpid comes before the test of hung.
  if (rc != 0 || waitpid(pid, &status, 0) != pid || hung || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return {};
  }
  return text;
}

// Reads the number after the first "key " in the text: "peak 123.4" with key "peak" gives 123.4. A
// missing key gives 0, which is also what the empty output of a failed run yields.
double KeyValue(const std::string& text, const char* key) {
  const std::string k = std::string(key) + " ";
  const size_t at = text.find(k);
  return at == std::string::npos ? 0 : std::atof(text.c_str() + at + k.size());
}

// Integer twin of KeyValue for clock values: a double holds whole nanoseconds exactly only up to
// 2^53, about 104 days of monotonic clock.
long long Key(const std::string& text, const char* key) {
  const std::string k = std::string(key) + " ";
  const size_t at = text.find(k);
  return at == std::string::npos ? 0 : std::atoll(text.c_str() + at + k.size());
}

struct Times {
  double first = 0, whole = 0;  // ms from exec
};

bool Start(const std::vector<std::string>& args, Times& t) {
  // Taken before the spawn, so the cost of creating the process counts for anchor and program
  // alike. A start at 5,000,000,000 ns and "first 5120000000" give 120 ms.
  const long long t0 = Now();
  const std::string out =
      Run(args, {"QT_QPA_PLATFORM=offscreen", "HX_STARTUP_PROBE=1", "QT_LOGGING_RULES=*=false"});
  const long long first = Key(out, "first"), whole = Key(out, "whole");
  // Either key missing counts as a failed run, and t keeps its former values.
  if (first == 0 || whole == 0) return false;
  t.first = (first - t0) / 1e6;
  t.whole = (whole - t0) / 1e6;
  return true;
}

// The kernel gives the figure in kB: "VmHWM: 204800 kB" becomes 200. It is a high-water mark that
// does not fall when memory is freed.
double VmHwmMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
  }
  return 0;
}

// The window on `db`, its list read whole (and again, with `reload`); the peak in MB.
int Peak(int argc, char** argv, const char* db, bool reload) {
  QApplication app(argc, argv);
  // The process id in the name keeps runs at the same time from sharing a connect.TXT.
  const QString bin = QDir::tempPath() + QStringLiteral("/hx-startup-peak-%1").arg(getpid());
  QDir().mkpath(bin);
  QFile connect(bin + QStringLiteral("/connect.TXT"));
  if (!connect.open(QIODevice::WriteOnly)) return 1;
  connect.write(QByteArray("Driver=SQLite3;Database=") + db + "\r\n");
  connect.close();
  // Stays 1 unless the window was loaded, so a refused start-up reaches the parent as a failed
  // run.
  int rc = 1;
  {
    // Session and form live in this inner block so that both are gone before their folder is
    // removed, while the application object still exists.
    hx::AppSession session;
    session.installFolder = bin;
    if (hx::RunStartup(session, QStringLiteral("A001 X 01 Y"))) {
      hx::frmHX40210 form(session);
      form.Form_Load();
      form.show();
      // The list completes through the event loop, so events are pumped until it is whole. Testing
      // first avoids blocking on an already complete list, and waiting for events avoids spinning.
      const auto whole = [&] {
        while (!form.ListComplete()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      };
      whole();
      // Must be read before the reload, which can raise the mark for good.
      const double once = VmHwmMb();
      if (reload) {
        form.LoadEmployeeList();
        whole();
      }
      std::printf("peak %.1f\nonce %.1f\n", VmHwmMb(), once);
      rc = 0;
    }
  }
  QDir(bin).removeRecursively();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && !std::strcmp(argv[1], "peak")) {
    return Peak(argc, argv, argv[2], argc > 3 && !std::strcmp(argv[3], "reload"));
  }
  // At least one round, also for text that atoi reads as 0, so the front and back of the sorted
  // ratios exist when the table is printed.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<long> sizes;
  const char* env = std::getenv("SIZES");
  for (const QString& s : QString::fromLatin1(env ? env : "1000 10000 100000 1000000")
                              .split(u' ', Qt::SkipEmptyParts)) {
    sizes.push_back(s.toLong());
  }
  const std::string self =
      QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();
  const std::string binDir = QFileInfo(QString::fromStdString(self)).absolutePath().toStdString();
  const std::string anchor = binDir + "/startup_anchor";
  QDir().mkpath(QString::fromLatin1(kCache));
  std::vector<std::string> programs;
  for (const long n : sizes) {
    const std::string db = std::string(kCache) + "/e" + std::to_string(n) + ".db";
    if (!QFileInfo::exists(QString::fromStdString(db))) {
      std::fprintf(stderr, "making %s...\n", db.c_str());
      if (!MakeDatabase(n, db)) return 1;
    }
    // The start-up maps the desktop account to the user of the command line.
    sqlite3* handle = nullptr;
    const passwd* pw = getpwuid(geteuid());
    const std::string account = pw && pw->pw_name ? pw->pw_name : "";
    // Rewritten on every run, also for a kept database, since the account may differ from last
    // time; the delete prevents duplicate rows.
    if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK ||
        !Exec(handle, "DELETE FROM PMT06; INSERT INTO PMT06 (LOGIN_NAME, USER_ID) VALUES ('" +
                          account + "', 'A001')")) {
      return 1;
    }
    sqlite3_close(handle);
    // The program reads connect.TXT beside itself: a copy of it per size.
    const QString dir =
        QStringLiteral("%1/run%2/bin%3").arg(QLatin1String(kCache)).arg(getpid()).arg(n);
    QDir().mkpath(dir);
    // QFile::copy does not overwrite, so a leftover from an earlier run with the same process id
    // has to go first.
    QFile::remove(dir + QStringLiteral("/hx40210"));
    if (!QFile::copy(QString::fromStdString(binDir + "/hx40210"), dir + QStringLiteral("/hx40210")))
      return 1;
    QFile connect(dir + QStringLiteral("/connect.TXT"));
    if (!connect.open(QIODevice::WriteOnly)) return 1;
    connect.write(QByteArray("Driver=SQLite3;Database=") + db.c_str() + "\r\n");
    // Any failure above ends the run, which keeps programs[i] paired with sizes[i].
    programs.push_back((dir + QStringLiteral("/hx40210")).toStdString());
  }

  // A warm-up of each, then the rounds: per size an anchor run beside a program run.
  Times t;
  // Results are ignored here; a program that cannot start is reported in the first round.
  Start({anchor}, t);
  for (const std::string& p : programs) Start({p, "A001", "X", "01", "Y"}, t);
  std::vector<std::vector<double>> ratio(sizes.size()), first(sizes.size()), whole(sizes.size()),
      anchors(sizes.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      Times a, p;
      // In round 0 the first size starts with the anchor and the second with the program; round 1
      // swaps both.
      const bool anchorFirst = (r + i) % 2 == 0;  // neither always goes first
      bool ok = true;
      for (int k = 0; k < 2; ++k) {
        // With anchorFirst true, k = 0 runs the anchor and k = 1 the program; with false the same
        // test reverses them.
        if ((k == 0) == anchorFirst) {
          ok = ok && Start({anchor}, a);
        } else {
          ok = ok && Start({programs[i], "A001", "X", "01", "Y"}, p);
        }
      }
      if (!ok) {
        std::fprintf(stderr, "a run failed at %ld employees\n", sizes[i]);
        return 1;
      }
      anchors[i].push_back(a.first);
      first[i].push_back(p.first);
      whole[i].push_back(p.whole);
      // Dividing within a round lets a slow spell of the machine weigh on both sides: 150 ms over
      // 120 ms is 1.25. The table shows the median of these, which can differ from the quotient of
      // its two median times.
      ratio[i].push_back(p.first / a.first);
    }
  }
  std::printf(
      "| Employees | Empty Qt window | Window with first rows | List whole | Ratio "
      "(median, spread) | Goal ≤ 1.5× | Peak: list once | Peak: list reloaded | "
      "Reload / once | Goal ≤ 1.1× |\n|---|---|---|---|---|---|---|---|---|---|\n");
  for (size_t i = 0; i < sizes.size(); ++i) {
    // Has to spell the same path as the loop that made the databases.
    const std::string db = std::string(kCache) + "/e" + std::to_string(sizes[i]) + ".db";
    const double once = KeyValue(Run({self, "peak", db}, {"QT_QPA_PLATFORM=offscreen"}), "peak");
    const double twice =
        KeyValue(Run({self, "peak", db, "reload"}, {"QT_QPA_PLATFORM=offscreen"}), "peak");
    std::vector<double> rs = ratio[i];
    std::sort(rs.begin(), rs.end());
    const double m = Median(rs);
    // With once at 0 the ratio prints as 0 and its goal as not met, which avoids a division by
    // zero.
    std::printf(
        "| %ld | %.1f ms | %.1f ms | %.1f ms | %.2f× (%.2f–%.2f) | %s | %.0f MB | %.0f MB | "
        "%.2f× | %s |\n",
        sizes[i], Median(anchors[i]), Median(first[i]), Median(whole[i]), m, rs.front(), rs.back(),
        m <= 1.5 ? "met" : "**not met**", once, twice, once > 0 ? twice / once : 0,
        once > 0 && twice / once <= 1.1 ? "met" : "**not met**");
    std::printf(
        "key startup_ratio_%ld %.3f\nkey startup_first_%ld %.2f\nkey reload_peak_ratio_%ld "
        "%.3f\n",
        sizes[i], m, sizes[i], Median(first[i]), sizes[i], once > 0 ? twice / once : 0);
  }
  return 0;
}
