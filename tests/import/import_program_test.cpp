// The client's batch import, run as the built program on a fixture installation.
#include "common/table_export.h"
#include "data/gateway.h"
#include "import/import_store_fixture.h"
#include "support/employee_fixture.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

using importing::CountEmployees;
using importing::NewHireTable;

// Each test gets its own installation with the employee fixture loaded and a copy of the built
// client in its bin directory. The client runs as a child process on that database. gateway_ is
// the test's own connection and serves just to read the code lists from which NewHireTable builds
// the CSV files.
class ImportProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEmployeeFixture(install_);
    install_.writeConnect((install_.connectionString() + QStringLiteral("\r\n")).toUtf8());
    // The client reads connect.TXT beside its own file, wherever a link points.
    program_ = install_.binDir() + QStringLiteral("/hx40210");
    // A failed copy ends SetUp here, and gtest then skips the test body, so no test runs without a
    // program.
    ASSERT_TRUE(QFile::copy(QStringLiteral(HX_CLIENT_EXE), program_));
    gateway_.OpenDirect(install_.connectionString());
  }

  QString file(const QString& name, const ExportTable& t) const {
    const QString path = install_.root() + u'/' + name;
    WriteCsv(path, t);
    return path;
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without DISPLAY the child cannot find an X server through it, even when the tests are
    // started from a desktop, so the import has to manage without one.
    env.remove(QStringLiteral("DISPLAY"));
    return env;
  }

  struct Run {
    // -1 marks a run that gave no exit code, through a timeout, a failed start or a crash. It
    // cannot be mistaken for the 0, 1 and 2 the tests expect.
    int status = -1;
    QString out, err;
  };
  Run run(const QStringList& options) {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program_, QStringList{"A001", "X", "01", "Y"} + options);
    Run r;
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished();
      // A non-fatal failure is recorded because ASSERT macros cannot be used in a function that
      // returns a value. The caller goes on with status -1.
      ADD_FAILURE() << "the import did not end";
      return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }

  TempInstall install_;
  Gateway gateway_;
  QString program_;
};

TEST_F(ImportProgram, ADryRunPrintsThePlanAndWritesNothing) {
  ExportTable t = NewHireTable(gateway_, 1, 20);
  const int birth = static_cast<int>(t.headers.indexOf(QStringLiteral("出生日期")));
  // Row index 4 is serial 5 and stands on sheet row 6, since the header takes row 1. No calendar
  // has a 30 February. Emptying the cell after it as well relies on the column order of the
  // export.
  t.rows[4][birth] = QStringLiteral("65/02/30");
  t.rows[4][birth + 1].clear();
  const QString bad = file(QStringLiteral("bad.csv"), t);

  Run r = run({"--import", bad, "--dry-run"});
  EXPECT_EQ(r.status, 1) << qPrintable(r.err);
  EXPECT_TRUE(r.out.contains(QStringLiteral("「出生日期」欄的日期：民國"))) << qPrintable(r.out);
  EXPECT_TRUE(r.out.contains(QStringLiteral("第 2 列：新增"))) << qPrintable(r.out);
  EXPECT_TRUE(r.out.contains(QStringLiteral("第 6 列：錯誤"))) << qPrintable(r.out);
  EXPECT_TRUE(r.out.contains(QStringLiteral("第 6 列「出生日期」（E 欄）："))) << qPrintable(r.out);
  // 20 hires less the one with the bad date.
  EXPECT_TRUE(r.out.contains(QStringLiteral("新增 19 筆"))) << qPrintable(r.out);
  EXPECT_FALSE(r.err.isEmpty());

  // Without --dry-run the same file is refused whole.
  r = run({"--import", bad});
  EXPECT_EQ(r.status, 1);
  // No count was taken after the dry run, so this zero covers both runs: neither wrote any of the
  // 19 good rows.
  EXPECT_EQ(CountEmployees(install_), 0);

  // The rows with errors skipped, it is written.
  r = run({"--import", bad, "--skip-errors"});
  EXPECT_EQ(r.status, 0) << qPrintable(r.err);
  EXPECT_TRUE(r.out.contains(QStringLiteral("已匯入：新增 19 筆、變更 0 筆"))) << qPrintable(r.out);
  EXPECT_EQ(CountEmployees(install_), 19);
}

TEST_F(ImportProgram, UsageErrorsEndWithStatus2) {
  const QString f = file(QStringLiteral("f.csv"), NewHireTable(gateway_, 1, 1));
  // The file f itself is sound, so a refusal can come just from the options. Status 2 keeps a
  // wrong command line apart from status 1, which a file with errors gives.
  for (const QStringList& options : {QStringList{"--import"}, QStringList{"--dry-run"},
                                     QStringList{"--import", f, "--date-form", "EMAIL=roc"},
                                     QStringList{"--import", f, "--choose", "A1=maybe"},
                                     QStringList{"--import", f, "--bogus"}}) {
    const Run r = run(options);
    EXPECT_EQ(r.status, 2) << qPrintable(options.join(u' '));
    EXPECT_TRUE(r.err.contains(QStringLiteral("usage: hx40210"))) << qPrintable(r.err);
  }
  EXPECT_EQ(CountEmployees(install_), 0);
}

TEST_F(ImportProgram, AnImportKilledMidwayLeavesTheDatabaseAsBefore) {
  AddEmployee(install_, "01", "010001", "在職者", "1");
  const QString f = file(QStringLiteral("hires.csv"), NewHireTable(gateway_, 2, 301));

  QProcess p;
  QProcessEnvironment env = environment();
  env.insert(QStringLiteral("HX_IMPORT_TEST_STOP_AFTER"), QStringLiteral("150"));
  p.setProcessEnvironment(env);
  p.start(program_, {"A001", "X", "01", "Y", "--import", f});
  QString out;
  // The output may come in pieces, so it is gathered until the message appears. waitForReadyRead
  // returns false when the program ends or stays silent for a minute, which ends the loop.
  while (!out.contains(QStringLiteral("停在交易中")) && p.waitForReadyRead(60000)) {
    out += QString::fromUtf8(p.readAllStandardOutput());
  }
  ASSERT_TRUE(out.contains(QStringLiteral("已寫入 150 個指令"))) << qPrintable(out);
  p.kill();  // SIGKILL: no handler, no rollback of its own
  p.waitForFinished();
  // CrashExit also shows that the program was still running when it was killed; one that had
  // already finished would report NormalExit.
  EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(CountEmployees(install_), 1);

  // Nothing is left half done: the same file imports whole afterwards.
  const Run r = run({"--import", f});
  // run() builds a fresh environment without the stop variable, so this import goes through to its
  // end.
  EXPECT_EQ(r.status, 0) << qPrintable(r.err);
  EXPECT_TRUE(r.out.contains(QStringLiteral("已匯入：新增 300 筆、變更 0 筆")))
      << qPrintable(r.out);
  EXPECT_EQ(CountEmployees(install_), 301);
  // Serials 2 to 301 take the numbers after 010001 in file order, so the last one gets 010301.
  // Index 0 relies on NAME_CHI being the first of RecordFields().
  EXPECT_EQ(StoredValue(install_, "010301", "NAME_CHI").value_or("NULL"),
            importing::EmployeeValues(301)[0]);
}

}  // namespace
}  // namespace hx::test
