// The cost of the field history on SQLite: the maintenance window's save (its UPDATE through
// the gateway, with the acting user set) and its employee list, on a database with the
// history's triggers against a copy without them (triggers, HX_HISTORY and HX_CONTEXT
// dropped, as before the history). Rounds interleave the two, in alternating order; the
// figures are medians over the rounds.
//   history_bench [rounds] [folder for the databases]   (default 15 rounds, a temporary folder)

#include "data/database_error.h"
#include "data/gateway.h"
#include "data/history_chain.h"
#include "employee/employee_logic.h"
#include "record/employee_record.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Up to 9999 the numbers made by printf('%04d', i) keep four digits after the branch.
constexpr int kEmployees = 5000;
constexpr int kSavesPerRound = 40;
constexpr int kListsPerRound = 5;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy. With an even count it takes the upper of the two middle values: 40 saves
// give index 20, the 21st smallest. An empty series gives 0 without being indexed.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs all statements in the text and stops at the first that fails. The message is SQLite's
// allocation, so sqlite3_free has to release it.
bool Exec(sqlite3* db, const QByteArray& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", error ? error : "sqlite3_exec failed");
    sqlite3_free(error);
    return false;
  }
  return true;
}

// Both databases get the same schema and rows, and the history is taken out of one only after the
// load. What differs between them is thus the history alone. The path must not hold a database
// yet.
bool MakeDatabase(const QString& path, bool withHistory) {
  QFile schema(QStringLiteral(HX_SOURCE_DIR "/db/schema.sqlite.sql"));
  if (!schema.open(QIODevice::ReadOnly)) return false;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return false;
  // WAL mode is stored in the database file, so the gateway's later connection works in it too.
  bool ok = Exec(db, "PRAGMA journal_mode=WAL") && Exec(db, schema.readAll()) &&
            Exec(db,
                 "INSERT INTO HXM00 (BRANCH) VALUES ('01');"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     QByteArray::number(kEmployees) +
                     ") INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI, NAME_ENG, ID_NO, STATUS_CODE,"
                     " ARRI_DATE, BIRTH_DATE, ADDR_DOMI) SELECT '01', '01' || printf('%04d', i),"
                     " '員工' || i, 'Employee ' || i, 'A1' || (10000000 + i), '1', '20100101',"
                     " '19800101', '臺北市中正區重慶南路' FROM n;");
  if (ok && !withHistory) {
    // As before the history: no triggers, no tables, so no context around a write either.
    sqlite3_stmt* st = nullptr;
    // The statements are gathered first and run after the finalize, so the schema does not change
    // under the SELECT that is reading it.
    QByteArray drops;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'trigger'", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      drops += "DROP TRIGGER " +
               QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + ";";
    }
    sqlite3_finalize(st);
    ok = Exec(db, drops + "DROP TABLE HX_HISTORY; DROP TABLE HX_CONTEXT;");
  }
  // The load's own history sealed, as the first program write would.
  ok = ok && Exec(db, "VACUUM");
  // Closing the last connection moves the WAL's content into the main file, so the timed part does
  // not begin with the load's log still waiting.
  sqlite3_close(db);
  return ok;
}

// `save` and `list` hold one median per round. Index r means the same round in both contenders,
// which the paired figures at the end of main rely on.
struct Contender {
  const char* name;
  hx::Gateway gateway;
  std::vector<double> save;
  std::vector<double> list;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  QTemporaryDir temp;
  const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
  const QString withPath = folder + QStringLiteral("/with-history.db");
  const QString withoutPath = folder + QStringLiteral("/without-history.db");
  for (const QString& p : {withPath, withoutPath}) {
    // The -wal and -shm files go with their database: a leftover log does not belong to the new
    // file of that name.
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(p + QLatin1String(suffix));
  }
  if (!MakeDatabase(withPath, true) || !MakeDatabase(withoutPath, false)) return 1;

  Contender with{"with history", {}, {}, {}};
  Contender without{"without", {}, {}, {}};
  try {
    with.gateway.OpenDirect(QStringLiteral("Driver=SQLite3;Database=") + withPath);
    without.gateway.OpenDirect(QStringLiteral("Driver=SQLite3;Database=") + withoutPath);
    const hx::ActingUser user{QStringLiteral("bench"), QStringLiteral("bench"),
                              QStringLiteral("HX40210")};
    // Set on both gateways, so that the databases stay the only difference.
    with.gateway.SetActingUser(user);
    without.gateway.SetActingUser(user);

    hx::employee::EmployeeFields fields;
    // The row with i = 1. The load stored its number as '01' || '0001', while the field holds it
    // without the branch; its identity number is 'A1' || (10000000 + 1) = A110000001.
    fields.EMP_NO = QStringLiteral("0001");
    fields.set("NAME_CHI", QStringLiteral("員工1"));
    fields.set("ID_NO", QStringLiteral("A110000001"));
    const hx::employee::AuditClock clock = hx::employee::SystemClock();
    // Shared by both contenders and never set back, so no two saves write the same English name.
    int serial = 0;
    auto save = [&](Contender& c) {
      // A changed English name, and the audit columns, as each save of the window sets them.
      fields.set("NAME_ENG", QStringLiteral("Employee %1").arg(++serial));
      // Composed before the clock starts: the time covers the statement's execution, not the
      // making of its text.
      const QString sql =
          hx::employee::ComposeUpdate(fields, QStringLiteral("01"), QStringLiteral("A001"), clock);
      const auto t0 = Clock::now();
      c.gateway.ExecuteStatement(sql);
      return Millis(Clock::now() - t0);
    };
    auto list = [&](Contender& c) {
      const auto t0 = Clock::now();
      c.gateway.OpenQuery(hx::employee::EmployeeListSql(QStringLiteral("01"), true, true));
      // The returned time is computed before `lease` is destroyed, so its destructor is not part
      // of it.
      const hx::ResultLease lease(c.gateway);
      const hx::ResultSet& r = c.gateway.SharedResult();
      qsizetype bytes = 0;
      for (int i = 0; i < r.recordCount(); ++i) {
        for (int k = 0; k < r.columnCount(); ++k) bytes += r.cell(i, k).value_or(QString()).size();
      }
      // Summing the sizes makes the loop touch each cell, with a null counting as 0; a list
      // without any text ends the benchmark instead of giving a flattering time.
      if (bytes == 0) throw hx::DatabaseError(QString(), 0, QStringLiteral("empty list"));
      return Millis(Clock::now() - t0);
    };
    save(with);  // warm-up: the first save also seals the load's history
    save(without);
    for (int round = 0; round < rounds; ++round) {
      Contender* order[2] = {&with, &without};
      // Even rounds start with the history, odd rounds without it, so neither side always runs on
      // caches the other has just filled.
      if (round % 2 == 1) std::swap(order[0], order[1]);
      for (Contender* c : order) {
        std::vector<double> s;
        for (int i = 0; i < kSavesPerRound; ++i) s.push_back(save(*c));
        c->save.push_back(Median(s));
        std::vector<double> l;
        for (int i = 0; i < kListsPerRound; ++i) l.push_back(list(*c));
        c->list.push_back(Median(l));
      }
    }
    // Runs after the last round, outside all timings, on the history that the benchmark's own
    // saves have added to.
    const hx::HistoryVerification v = hx::VerifyHistory(with.gateway);
    std::printf("SQLite, %d employees, %d rounds of %d saves and %d list loads each\n", kEmployees,
                rounds, kSavesPerRound, kListsPerRound);
    for (const Contender* c : {&with, &without}) {
      std::printf("  %-13s save %7.3f ms   list %7.3f ms\n", c->name, Median(c->save),
                  Median(c->list));
    }
    std::vector<double> saveDiff, listRatio;
    for (int r = 0; r < rounds; ++r) {
      // Taken within a round, then reduced to a median: 0.9 ms against 0.4 ms in one round counts
      // as +0.5 ms.
      saveDiff.push_back(with.save[r] - without.save[r]);
      listRatio.push_back(with.list[r] / without.list[r]);
    }
    std::printf("  save: %+.3f ms with the history (goal: at most +2 ms); list: x%.3f\n",
                Median(saveDiff), Median(listRatio));
    std::printf("  history: %lld rows, chain %s, %lld unsealed\n", static_cast<long long>(v.rows),
                v.firstBroken ? "BROKEN" : "intact", static_cast<long long>(v.unsealed));
    // Only a broken chain makes the exit code 1; a save slower than the printed goal does not.
    return v.firstBroken ? 1 : 0;
  } catch (const hx::DatabaseError& e) {
    std::fprintf(stderr, "%s\n", qPrintable(e.message()));
    return 1;
  }
}
