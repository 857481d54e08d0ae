// Times Gateway::OpenQuery of 10,000 rows x 40 text columns, read cell by cell through
// SharedResult, on the native SQLite layer and through the ODBC driver, against the sqlite3
// shell printing the same query to /dev/null.
//   gateway_bench [runs] [database file to keep]

#include "data/database_error.h"
#include "data/gateway.h"
#include "data/odbc.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// Fills a one-table SQLite file with pseudo-random text, then times four ways of reading it in
// rounds and prints medians. CreateDatabase must succeed before anything connects; after that main
// opens two gateways on the same file and keeps them open through all rounds. In each round
// ReadOnce runs on either gateway, DriverOnlyRun borrows the ODBC gateway's connection handle, and
// ShellRun starts a separate process. Round 0 is run but not counted, and a failed or incomplete
// read ends the program with exit code 1 instead of giving a figure.
extern char** environ;

namespace {

// 10,000 x 40 gives the 400,000 cells that main demands of the native read and of the driver-only
// fetch.
constexpr int kRows = 10000;
constexpr int kColumns = 40;
constexpr char kQuery[] = "SELECT * FROM BENCH";

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Employee-like texts: Chinese names and addresses, codes, dates, telephones, some empty
// texts and nulls.
class TextMaker {
 public:
  std::string make(int column) {
    // The kinds repeat every eight columns, so 40 columns hold five of each; column 13, for
    // example, is 13 % 8 = 5, an identity number.
    const int kind = column % 8;
    // Drawn only for cells that null() has not already taken, so about 5% of the remaining 92% are
    // empty texts. They are bound as text and stay distinct from nulls.
    if (pick(100) < 5) return {};  // empty text
    switch (kind) {
      case 0:
        return chinese(2 + pick(3));
      case 1:
        return latin(4 + pick(12));
      case 2:
        // Eight digits from 19500101 to 20200100.
        return std::to_string(19500101 + pick(700000));
      case 3: {
        std::string phone = "0";
        // pick(7) gives 0 to 6, so the prefix runs from 02 to 08; eight digits follow the dash,
        // from 20000000 to 28999999.
        phone += std::to_string(2 + pick(7));
        phone += '-';
        phone += std::to_string(20000000 + pick(9000000));
        return phone;
      }
      case 4:
        return chinese(10 + pick(20));
      case 5: {  // identity number
        std::string id(1, static_cast<char>('A' + pick(26)));
        id += std::to_string(100000000 + pick(899999999));
        return id;
      }
      case 6:
        return std::to_string(pick(10));
      default:
        return latin(1 + pick(40));
    }
  }
  // Uses up one draw of the shared generator, so the order of null() and make() calls decides the
  // data.
  bool null() { return pick(100) < 8; }

 private:
  // Gives 0 to n - 1, as the distribution includes both of its bounds; n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string chinese(int n) {
    // Strings, not chars, because each character takes three bytes in UTF-8. The 30 entries must
    // agree with pick(30) below.
    static const char* const kChars[] = {
        "王", "李", "張", "劉", "陳", "楊", "黃", "林", "吳", "周", "臺", "北", "市", "中", "正",
        "區", "路", "號", "樓", "巷", "美", "玲", "志", "明", "華", "偉", "淑", "芬", "建", "國"};
    std::string s;
    for (int i = 0; i < n; ++i) s += kChars[pick(30)];
    return s;
  }
  std::string latin(int n) {
    static const char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,-";
    std::string s;
    for (int i = 0; i < n; ++i) s += kChars[pick(static_cast<int>(sizeof kChars) - 1)];
    // sizeof counts the closing NUL of the literal, so the 1 taken off keeps NUL out of the texts.
    return s;
  }
  // The fixed seed makes every run of the same build produce the same table, which keeps figures
  // comparable between runs.
  std::mt19937 rng_{20240101};
};

// Expects a path without a BENCH table, since the plain CREATE TABLE fails on an existing one. All
// rows go into one transaction; committing each of the 10,000 separately would be far slower.
bool CreateDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  std::string create = "CREATE TABLE BENCH (";
  std::string insert = "INSERT INTO BENCH VALUES (";
  for (int k = 0; k < kColumns; ++k) {
    create += (k ? ", C" : "C") + std::to_string(k) + " TEXT";
    insert += k ? ", ?" : "?";
  }
  create += ")";
  insert += ")";
  bool ok = sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* st = nullptr;
  // After an earlier failure st stays null, which sqlite3_finalize accepts as a no-op.
  ok = ok && sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr) == SQLITE_OK;
  TextMaker maker;
  for (int r = 0; ok && r < kRows; ++r) {
    for (int k = 0; k < kColumns; ++k) {
      if (maker.null()) {
        // SQLite numbers parameters from 1, columns here count from 0.
        sqlite3_bind_null(st, k + 1);
      } else {
        const std::string v = maker.make(k);
        // SQLITE_TRANSIENT has SQLite copy the bytes, because v is gone before the step below.
        sqlite3_bind_text(st, k + 1, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      }
    }
    // The statement must be reset before the next row can bind to it. Old bindings survive a
    // reset, but each row sets all 40 again.
    ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
  }
  // Comes before the close, which refuses with SQLITE_BUSY while a statement is still open.
  sqlite3_finalize(st);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// One run of the sqlite3 shell with its output to /dev/null; negative on failure.
double ShellRun(const std::string& dbPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // argv wants writable char pointers, so the arguments are copied into local strings that outlive
  // the spawn.
  std::string program = "sqlite3";
  std::string file = dbPath;
  std::string query = kQuery;
  char* argv[] = {program.data(), file.data(), query.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // Waits for the shell to end, so the time covers process start, query and printing.
  waitpid(pid, &status, 0);
  const auto end = Clock::now();
  // The exit status means something only when the process exited by itself, hence WIFEXITED first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Millis(end - start);
}

// The same query fetched through the ODBC driver alone into bound buffers, converting and
// keeping nothing: the floor under OpenQuery. Negative on failure.
double DriverOnlyRun(SQLHDBC dbc, long long& cells) {
  // Bytes per cell with the terminator. The longest text is 29 Chinese characters, 87 bytes in
  // UTF-8, so nothing is cut off.
  constexpr SQLLEN kWidth = 256;
  const auto start = Clock::now();
  SQLHSTMT st = SQL_NULL_HSTMT;
  if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS) return -1;
  std::string query = kQuery;
  bool ok = SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(query.data()), SQL_NTS));
  // Room for a single row, 40 x 256 = 10,240 bytes, which every fetch overwrites.
  std::vector<char> buffers(static_cast<size_t>(kColumns * kWidth));
  std::vector<SQLLEN> indicators(kColumns);
  for (int k = 0; ok && k < kColumns; ++k) {
    ok = SQL_SUCCEEDED(SQLBindCol(st, static_cast<SQLUSMALLINT>(k + 1), SQL_C_CHAR,
                                  buffers.data() + k * kWidth, kWidth, &indicators[k]));
  }
  cells = 0;
  while (ok) {
    const SQLRETURN rc = SQLFetch(st);
    // The normal end of the rows: ok stays true and the elapsed time is returned.
    if (rc == SQL_NO_DATA) break;
    ok = SQL_SUCCEEDED(rc);
    cells += kColumns;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return ok ? Millis(Clock::now() - start) : -1;
}

// Takes a copy to sort and needs at least one value. Of {5, 1, 3, 9} it returns (3 + 5) / 2 = 4.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct GatewayTimes {
  // One entry per run in each vector. total is query plus read within a run, but the three medians
  // may come from different runs and need not add up.
  std::vector<double> total, query, read;
};

// One OpenQuery, every cell read as a QString; the times of both parts go into `times`.
void ReadOnce(hx::Gateway& gateway, GatewayTimes& times, long long& cells, long long& nulls,
              long long& chars) {
  // Starts the counts anew on every call, so the caller sees those of the latest read only.
  cells = nulls = chars = 0;
  const auto start = Clock::now();
  gateway.OpenQuery(QString::fromLatin1(kQuery));
  const auto opened = Clock::now();
  // A reference to the gateway's own result, so it is used only before ReleaseResult.
  hx::ResultSet& rs = gateway.SharedResult();
  const int columns = rs.columnCount();
  while (!rs.eof()) {
    for (int k = 0; k < columns; ++k) {
      const hx::ResultSet::Cell v = rs.value(k);
      ++cells;
      // A cell tests false for a null; an empty text tests true and adds 0 characters.
      if (v) {
        chars += v->size();
      } else {
        ++nulls;
      }
    }
    rs.moveNext();
  }
  // Taken before ReleaseResult, which keeps freeing the result out of the reading time.
  const auto end = Clock::now();
  gateway.ReleaseResult();
  times.total.push_back(Millis(end - start));
  times.query.push_back(Millis(opened - start));
  times.read.push_back(Millis(end - opened));
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, which becomes one run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  QTemporaryDir dir;
  const std::string dbPath =
      argc > 2 ? std::string(argv[2]) : dir.path().toStdString() + "/bench.db";
  // A kept file from an earlier call would make CREATE TABLE fail.
  if (argc > 2) std::remove(dbPath.c_str());
  if (!dir.isValid() || !CreateDatabase(dbPath)) {
    std::fprintf(stderr, "cannot create the benchmark database\n");
    return 1;
  }
  const QString connection =
      QStringLiteral("Driver=SQLite3;Database=") + QString::fromStdString(dbPath);

  // Each run times every contender in turn, so that the machine's changing load falls on
  // all of them alike; run 0 warms the caches.
  GatewayTimes native, odbc, warm;
  std::vector<double> driver, shell;
  long long cells = 0, nulls = 0, chars = 0;
  try {
    hx::Gateway nativeGateway, odbcGateway;
    nativeGateway.OpenDirect(connection);
    odbcGateway.OpenDirect(connection + QStringLiteral(";Backend=ODBC"));
    // Null unless the gateway really runs on the ODBC layer; t then becomes -1 and the benchmark
    // stops.
    const auto* viaOdbc = dynamic_cast<const hx::odbc::Connection*>(odbcGateway.DbConnection());
    // runs + 1 rounds, since round 0 is left out of the figures.
    for (int run = 0; run <= runs; ++run) {
      ReadOnce(odbcGateway, run ? odbc : warm, cells, nulls, chars);
      ReadOnce(nativeGateway, run ? native : warm, cells, nulls, chars);
      // The native read came last, so cells, nulls and chars are its counts here and in the
      // report.
      if (cells != static_cast<long long>(kRows) * kColumns) {
        std::fprintf(stderr, "read %lld cells, expected %d\n", cells, kRows * kColumns);
        return 1;
      }
      long long fetched = 0;
      const double t = viaOdbc ? DriverOnlyRun(viaOdbc->handle(), fetched) : -1;
      if (t < 0 || fetched != static_cast<long long>(kRows) * kColumns) {
        std::fprintf(stderr, "the driver-only fetch failed\n");
        return 1;
      }
      const double sh = ShellRun(dbPath);
      if (sh < 0) {
        std::fprintf(stderr, "the sqlite3 shell could not be run\n");
        return 1;
      }
      if (run == 0) continue;
      driver.push_back(t);
      shell.push_back(sh);
    }
  } catch (const hx::DatabaseError& e) {
    std::fprintf(stderr, "database error %s: %s\n", qPrintable(e.sqlState()), e.what());
    return 1;
  }

  const double shellMs = Median(shell);
  const double nativeMs = Median(native.total);
  std::printf("rows x columns       : %d x %d (%lld nulls, %lld characters)\n", kRows, kColumns,
              nulls, chars);
  std::printf("medians of %d runs\n", runs);
  std::printf("OpenQuery, native    : %8.1f ms  (query %.1f ms + reading %.1f ms)\n", nativeMs,
              Median(native.query), Median(native.read));
  std::printf("OpenQuery, ODBC      : %8.1f ms  (query %.1f ms + reading %.1f ms)\n",
              Median(odbc.total), Median(odbc.query), Median(odbc.read));
  std::printf("  ODBC driver alone  : %8.1f ms  (bound fetch, nothing converted or kept)\n",
              Median(driver));
  std::printf("sqlite3 shell        : %8.1f ms  (process start included)\n", shellMs);
  std::printf("ratio native / shell : %8.2f x   goal <= 1.20 x: %s\n", nativeMs / shellMs,
              nativeMs / shellMs <= 1.2 ? "met" : "NOT met");
  // For bench/run-all.sh.
  std::printf("key open_native %.2f\nkey open_odbc %.2f\nkey open_shell %.2f\n", nativeMs,
              Median(odbc.total), shellMs);
  std::printf("key open_native_query %.2f\nkey open_odbc_query %.2f\n", Median(native.query),
              Median(odbc.query));
  return 0;
}
