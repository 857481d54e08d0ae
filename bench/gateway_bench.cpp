// Times Gateway::OpenQuery of 10,000 rows x 40 text columns, every cell read, on the native
// SQLite layer and through the ODBC driver, against the sqlite3 C API reading the same query
// in the same process (the anchor), in interleaved rounds; the sqlite3 shell printing the
// query to /dev/null and its start-up alone are timed beside them.
//   gateway_bench [runs] [database file to keep]

#include "data/database_error.h"
#include "data/gateway.h"
#include "data/odbc.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "bench_rounds.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// With kColumns this gives 10000 x 40 = 400,000 cells, the count that `checked` in main holds a
// read against.
constexpr int kRows = 10000;
constexpr int kColumns = 40;
// The gateways, the driver-only fetch, the C API anchor and the sqlite3 shell all run this text,
// so their ratios compare the same work. `SELECT *` must yield exactly kColumns columns, because
// DriverOnlyRun binds and counts by that constant.
constexpr char kQuery[] = "SELECT * FROM BENCH";

using hxbench::Clock;
using hxbench::Millis;

// Employee-like texts: Chinese names and addresses, codes, dates, telephones, some empty
// texts and nulls.
class TextMaker {
 public:
  // The column alone decides the kind of text: columns 0, 8, 16, 24 and 32 are all short Chinese
  // names, and 40 columns give five of each kind.
  std::string make(int column) {
    const int kind = column % 8;
    // pick(100) yields 0 to 99, so 5 in 100 calls end here. CreateDatabase draws its nulls first
    // (8 in 100), which leaves about 0.92 x 5 = 4.6% of the cells as empty texts.
    if (pick(100) < 5) return {};  // empty text
    switch (kind) {
      case 0:
        return chinese(2 + pick(3));
      case 1:
        return latin(4 + pick(12));
      case 2:
        // Eight digits in every case, 19500101 to 20200100. The month and day digits are not held
        // to a calendar, which a TEXT column accepts.
        return std::to_string(19500101 + pick(700000));
      case 3: {
        // A zero, a digit from 2 to 8, a dash and eight digits: 11 characters every time.
        std::string phone = "0";
        phone += std::to_string(2 + pick(7));
        phone += '-';
        phone += std::to_string(20000000 + pick(9000000));
        return phone;
      }
      case 4:
        return chinese(10 + pick(20));
      case 5: {  // identity number
        // 100000000 to 999999998 is nine digits, so the text has ten characters with its letter.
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
  bool null() { return pick(100) < 8; }

 private:
  // Both bounds of the distribution are inclusive, hence n - 1. `n` must be at least 1, or the
  // range would be reversed.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // `n` counts characters, not bytes: each takes three bytes in UTF-8, so the longest text asked
  // for, 29 characters, is 87 bytes.
  std::string chinese(int n) {
    static const char* const kChars[] = {
        "王", "李", "張", "劉", "陳", "楊", "黃", "林", "吳", "周", "臺", "北", "市", "中", "正",
        "區", "路", "號", "樓", "巷", "美", "玲", "志", "明", "華", "偉", "淑", "芬", "建", "國"};
    std::string s;
    // The 30 is the number of entries in kChars and has to change with the table.
    for (int i = 0; i < n; ++i) s += kChars[pick(30)];
    return s;
  }
  std::string latin(int n) {
    static const char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,-";
    std::string s;
    // sizeof counts the terminating NUL as well; the - 1 keeps it from being drawn.
    for (int i = 0; i < n; ++i) s += kChars[pick(static_cast<int>(sizeof kChars) - 1)];
    return s;
  }
  // The fixed seed makes every run draw the same sequence, so results of different runs rest on
  // the same data. A draw added or moved in make() or null() changes all later cells.
  std::mt19937 rng_{20240101};
};

// Needs a path without a BENCH table, since CREATE TABLE fails on an existing one and the function
// then returns false.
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
  // One transaction around all 10,000 inserts; without BEGIN each insert would commit by itself
  // and wait for the disk.
  bool ok = sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr) == SQLITE_OK;
  TextMaker maker;
  for (int r = 0; ok && r < kRows; ++r) {
    for (int k = 0; k < kColumns; ++k) {
      if (maker.null()) {
        sqlite3_bind_null(st, k + 1);
      } else {
        const std::string v = maker.make(k);
        // SQLITE_TRANSIENT makes SQLite take its own copy. `v` ends with this iteration, before
        // sqlite3_step reads the bound value.
        sqlite3_bind_text(st, k + 1, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      }
    }
    // A statement that has been stepped must be reset before it takes new bindings. Every
    // parameter is bound again for each row, so no value carries over.
    ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
  }
  // Finalizing comes before the close, which refuses while a statement is open; a null `st`, left
  // when an earlier step failed, is accepted. Without the COMMIT below, closing rolls the inserts
  // back.
  sqlite3_finalize(st);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// The same query fetched through the ODBC driver alone into bound buffers, converting and
// keeping nothing: the floor under OpenQuery. Negative on failure.
double DriverOnlyRun(SQLHDBC dbc, long long& cells) {
  // Room for TextMaker's longest text, 87 bytes, and its NUL. A longer one would be cut with
  // SQL_SUCCESS_WITH_INFO, which SQL_SUCCEEDED accepts, so the width has to grow with those
  // lengths.
  constexpr SQLLEN kWidth = 256;
  const auto start = Clock::now();
  SQLHSTMT st = SQL_NULL_HSTMT;
  if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS) return -1;
  std::string query = kQuery;
  bool ok = SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(query.data()), SQL_NTS));
  // One row's worth of space that each SQLFetch overwrites. The driver keeps the bound addresses,
  // so neither vector may be resized after the binding.
  std::vector<char> buffers(static_cast<size_t>(kColumns * kWidth));
  std::vector<SQLLEN> indicators(kColumns);
  for (int k = 0; ok && k < kColumns; ++k) {
    // ODBC numbers columns from 1, the buffers from 0: column index 3 is bound as 4, at offset
    // 768.
    ok = SQL_SUCCEEDED(SQLBindCol(st, static_cast<SQLUSMALLINT>(k + 1), SQL_C_CHAR,
                                  buffers.data() + k * kWidth, kWidth, &indicators[k]));
  }
  cells = 0;
  while (ok) {
    const SQLRETURN rc = SQLFetch(st);
    // The normal end leaves `ok` true; a failing fetch clears it and the result becomes -1, in
    // which case `cells` means nothing.
    if (rc == SQL_NO_DATA) break;
    ok = SQL_SUCCEEDED(rc);
    cells += kColumns;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return ok ? Millis(Clock::now() - start) : -1;
}

// One OpenQuery, every cell read as a QString (`asText`) or as the UTF-8 bytes the result
// holds, as the C API anchor reads them.
double ReadOnce(hx::Gateway& gateway, bool asText, long long& cells, long long& nulls,
                long long& chars) {
  // Cleared on each call, so the totals main prints are those of the last round, not a sum.
  cells = nulls = chars = 0;
  const auto start = Clock::now();
  gateway.OpenQuery(QString::fromLatin1(kQuery));
  hx::ResultSet& rs = gateway.SharedResult();
  const int columns = rs.columnCount();
  if (asText) {
    for (; !rs.eof(); rs.moveNext()) {
      for (int k = 0; k < columns; ++k) {
        const hx::ResultSet::Cell v = rs.value(k);
        ++cells;
        if (v) {
          chars += v->size();
        } else {
          ++nulls;
        }
      }
    }
  } else {
    for (int r = 0; r < rs.recordCount(); ++r) {
      for (int k = 0; k < columns; ++k) {
        const auto v = rs.utf8(r, k);
        ++cells;
        if (v) {
          // Bytes here, QString length in the other branch: 王 counts 3 here and 1 there. That is
          // why main keeps only the totals of open_native.
          chars += static_cast<long long>(v->size());
        } else {
          ++nulls;
        }
      }
    }
  }
  gateway.ReleaseResult();
  return Millis(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  QTemporaryDir dir;
  const std::string dbPath =
      argc > 2 ? std::string(argv[2]) : dir.path().toStdString() + "/bench.db";
  // A file left by an earlier run would already hold BENCH and make CreateDatabase fail.
  if (argc > 2) std::remove(dbPath.c_str());
  if (!dir.isValid() || !CreateDatabase(dbPath)) {
    std::fprintf(stderr, "cannot create the benchmark database\n");
    return 1;
  }
  const QString connection =
      QStringLiteral("Driver=SQLite3;Database=") + QString::fromStdString(dbPath);

  const long long expected = static_cast<long long>(kRows) * kColumns;
  long long nulls = 0, chars = 0;
  try {
    hx::Gateway nativeGateway, odbcGateway;
    nativeGateway.OpenDirect(connection);
    odbcGateway.OpenDirect(connection + QStringLiteral(";Backend=ODBC"));
    // Null when the connection is not an ODBC one; open_odbc_driver then reports a failed fetch.
    const auto* viaOdbc = dynamic_cast<const hx::odbc::Connection*>(odbcGateway.DbConnection());
    sqlite3* anchor = hxbench::OpenForCApi(dbPath);
    const auto checked = [expected](long long cells, double ms) {
      if (cells != expected) throw std::runtime_error("read a wrong number of cells");
      return ms;
    };
    hxbench::Rounds rounds;
    rounds.add("open_native", [&] {
      long long cells = 0;
      const double ms = ReadOnce(nativeGateway, true, cells, nulls, chars);
      return checked(cells, ms);
    });
    rounds.add("open_native_utf8", [&] {
      long long cells = 0, n = 0, c = 0;
      return checked(cells, ReadOnce(nativeGateway, false, cells, n, c));
    });
    rounds.add("open_capi", [&] {
      const hxbench::CApiRead read = hxbench::ReadWithCApi(anchor, kQuery);
      return checked(read.cells, read.ms);
    });
    rounds.add("open_odbc", [&] {
      long long cells = 0, n = 0, c = 0;
      return checked(cells, ReadOnce(odbcGateway, true, cells, n, c));
    });
    rounds.add("open_odbc_driver", [&] {
      long long fetched = 0;
      const double t = viaOdbc ? DriverOnlyRun(viaOdbc->handle(), fetched) : -1;
      if (t < 0) throw std::runtime_error("the driver-only fetch failed");
      return checked(fetched, t);
    });
    rounds.add("open_shell", [&] { return hxbench::SpawnMs({"sqlite3", dbPath, kQuery}); });
    rounds.add("startup_shell", [&] { return hxbench::SpawnMs({"sqlite3", dbPath, "SELECT 1"}); });
    rounds.run(runs);
    sqlite3_close(anchor);

    // A contender left out by HX_BENCH_ONLY has no times, so its figures print as 0.
    const auto m = [&](const char* key) { return hxbench::Median(rounds.times(key)); };
    // Dividing within a round keeps the machine's load out of the ratio. For 10, 20, 30 ms against
    // 10, 10, 20 the rounds give 1, 2, 1.5 and a median of 1.5, where the medians alone would give
    // 20 / 10 = 2.
    const auto r = [&](const char* a, const char* b) {
      return hxbench::SpreadOf(rounds.ratios(a, b));
    };
    std::printf("rows x columns       : %d x %d (%lld nulls, %lld characters)\n", kRows, kColumns,
                nulls, chars);
    std::printf("medians of %d interleaved rounds (ratios: median of the rounds', range)\n", runs);
    const auto line = [&](const char* what, const char* key) {
      const hxbench::Spread s = r(key, "open_capi");
      std::printf("%-36s %8.1f ms  %.2fx C API (%.2f-%.2f)\n", what, m(key), s.median, s.min,
                  s.max);
    };
    line("OpenQuery, native, cells as QString", "open_native");
    line("OpenQuery, native, cells as UTF-8", "open_native_utf8");
    line("OpenQuery, ODBC, cells as QString", "open_odbc");
    line("  ODBC driver alone (bound fetch)", "open_odbc_driver");
    line("sqlite3 shell (process start in)", "open_shell");
    std::printf("%-36s %8.1f ms\n", "sqlite3 C API, same process", m("open_capi"));
    std::printf("%-36s %8.1f ms\n", "sqlite3 shell start-up (SELECT 1)", m("startup_shell"));
    // For bench/run-all.sh.
    rounds.printTimes();
    rounds.printRatio("open_native", "open_native", "open_capi");
    rounds.printRatio("open_native_utf8", "open_native_utf8", "open_capi");
    rounds.printRatio("open_odbc", "open_odbc", "open_capi");
    rounds.printRatio("open_shell", "open_shell", "open_capi");
  } catch (const hx::DatabaseError& e) {
    std::fprintf(stderr, "database error %s: %s\n", qPrintable(e.sqlState()), e.what());
    return 1;
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
