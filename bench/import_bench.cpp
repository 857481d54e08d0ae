// Reading an import file and its dry run, for a branch of N employees (default 10,000): the
// export's own layout written as CSV and as XLSX, with one row in a hundred edited and one in
// a hundred a new hire, judged against the same stored employees.
//   import_bench [N] [runs]      median times (ms), one "key value" line each
// Goals: reading and dry run under 2 s each; the dry run within 3× the reading.
// Then the import itself on a SQLite database of the schema: N new hires read, judged
// against the database (code lists, branch, identity numbers elsewhere) and written in one
// transaction with the window's INSERT and numbering. Goal: the writing under 2 s.

#include "common/table_export.h"
#include "data/gateway.h"
#include "import/employee_import.h"
#include "import/import_plan.h"
#include "import/sheet.h"
#include "import_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace hx::import;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A database of the schema with the code tables the fixture's employees use.
bool MakeDatabase(const QString& path) {
  QFile schema(QStringLiteral(HX_SOURCE_DIR "/db/schema.sqlite.sql"));
  if (!schema.open(QIODevice::ReadOnly)) return false;
  const QByteArray sql = schema.readAll() +
                         "INSERT INTO HXC01 VALUES ('TW','中華民國'),('JP','日本');"
                         "INSERT INTO HXC03 VALUES ('1','未婚'),('2','已婚');"
                         "INSERT INTO HXC04 VALUES ('1','高中'),('2','大學'),('3','碩士');"
                         "INSERT INTO HXC06 VALUES ('1','正職'),('2','兼職');"
                         "INSERT INTO HXC08 VALUES ('01','經理'),('02','專員'),('03','助理');"
                         "INSERT INTO HXC09 VALUES ('A','A型'),('B','B型'),('O','O型');"
                         "INSERT INTO HXC10 VALUES ('1','男'),('2','女');";
  sqlite3* db = nullptr;
  const bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// The import of `n` new hires into a fresh database; false when it did not write them all.
bool BenchWrite(const QTemporaryDir& dir, int n, int runs) {
  std::vector<StoredRecord> hires = fixture::Employees(QStringLiteral("01"), n);
  for (StoredRecord& h : hires) h.storedEmpNo.clear();
  const QString file = dir.filePath(QStringLiteral("hires.csv"));
  hx::WriteTable(file, QStringLiteral("員工基本資料"), fixture::ExportLayout(hires));
  std::vector<double> judged, written;
  bool ok = true;
  for (int r = 0; r < runs && ok; ++r) {
    const QString db = dir.filePath(QStringLiteral("write%1.db").arg(r));
    if (!MakeDatabase(db)) return false;
    hx::Gateway gateway;
    gateway.OpenDirect(QStringLiteral("Driver=SQLite3;Database=") + db);
    const auto t0 = Clock::now();
    ImportSource source(gateway, QStringLiteral("01"));
    const ImportPlan plan = source.Plan(ReadSheetFile(file), {});
    const auto t1 = Clock::now();
    const ImportOutcome out =
        WriteImport(gateway, QStringLiteral("01"), QStringLiteral("A001"), source.fields(), plan,
                    hx::employee::SystemClock(), WriteOptions{true, {}});
    const auto t2 = Clock::now();
    judged.push_back(Ms(t0, t1));
    written.push_back(Ms(t1, t2));
    if (!out.refused.isEmpty() || out.added != n) {
      std::fprintf(stderr, "write: %s (%d added)\n", qPrintable(out.refused), out.added);
      ok = false;
    }
  }
  if (!ok) return false;
  const double write = Median(written);
  std::printf("sqlite_import_rows %d\n", n);
  std::printf("sqlite_import_dry_run_ms %.1f\n", Median(judged));
  std::printf("sqlite_import_write_ms %.1f\n", write);
  std::printf("sqlite_import_goal %s\n", write < 2000 ? "met" : "not_met");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const QString branch = QStringLiteral("01");
  const std::vector<ImportColumn> fields = fixture::Columns();
  const std::vector<StoredRecord> stored = fixture::Employees(branch, n);

  // The file: every stored employee, one in a hundred edited, plus one new hire per hundred.
  std::vector<StoredRecord> inFile = stored;
  for (size_t i = 0; i < inFile.size(); i += 100) {
    inFile[i].values[fixture::Field("EMAIL")] = QStringLiteral("changed%1@example.com").arg(i);
  }
  for (int k = 0; k < n / 100; ++k) {
    StoredRecord hire = fixture::Employee(branch, n + 1 + k);
    hire.storedEmpNo.clear();
    inFile.push_back(hire);
  }
  const hx::ExportTable table = fixture::ExportLayout(inFile, true);

  QTemporaryDir dir;
  const IdLookup lookup = [](const QStringList&) { return std::vector<IdHolder>(); };
  ImportOptions options;
  options.branch = branch;
  bool ok = true;
  for (const char* name : {"employees.csv", "employees.xlsx"}) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    hx::WriteTable(path, QStringLiteral("員工基本資料"), table);
    std::vector<double> reads, dryRuns;
    ImportPlan plan;
    for (int r = 0; r < runs; ++r) {
      const auto t0 = Clock::now();
      const Sheet sheet = ReadSheetFile(path);
      const auto t1 = Clock::now();
      plan = DryRun(sheet, fields, stored, lookup, options);
      const auto t2 = Clock::now();
      reads.push_back(Ms(t0, t1));
      dryRuns.push_back(Ms(t1, t2));
    }
    const char* format = name[10] == 'c' ? "csv" : "xlsx";
    const double read = Median(reads);
    const double dry = Median(dryRuns);
    std::printf("%s_rows %zu\n", format, plan.rows.size());
    std::printf("%s_read_ms %.1f\n", format, read);
    std::printf("%s_dry_run_ms %.1f\n", format, dry);
    std::printf("%s_dry_run_to_read %.2f\n", format, dry / read);
    std::printf("%s_plan add %d update %d unchanged %d error %d\n", format,
                plan.count(RowAction::Add), plan.count(RowAction::Update),
                plan.count(RowAction::Unchanged), plan.count(RowAction::Error));
    const bool met = read < 2000 && dry < 2000 && dry <= 3 * read;
    std::printf("%s_goal %s\n", format, met ? "met" : "not_met");
    // The file must be what it claims to be: otherwise the times measure nothing.
    if (plan.count(RowAction::Update) != (n + 99) / 100 || plan.count(RowAction::Add) != n / 100 ||
        plan.count(RowAction::Error) != 0) {
      std::fprintf(stderr, "%s: unexpected plan\n", format);
      ok = false;
    }
  }
  if (!BenchWrite(dir, n, std::min(runs, 3))) ok = false;
  return ok ? 0 : 1;
}
