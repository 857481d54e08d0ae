// The built print program as the suite starts it, and from the maintenance window.
#include "pdf_text.h"
#include "print_fixture.h"
#include "support/companion_install.h"
#include "support/employee_fixture.h"
#include "support/write_faults.h"

#include <QFile>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

// Runs the built program as a separate process against a temporary install, so the tests see only
// its exit code, its error output and the PDF it leaves.
class PrintProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database, the connection file and the linked program must all be in place before run()
    // is called, since the new process finds its settings in the install.
    LoadPrintFixture(install_);
    install_.writeConnect((install_.connectionString() + QStringLiteral("\r\n")).toUtf8());
    LinkCompanion(install_, "HX40210_2.EXE", "HX40210_2.EXE");
  }
  RunResult run(const QStringList& args) {
    return RunProgram(install_.root() + QStringLiteral("/EXEFILE/HX40210_2.EXE"), args);
  }
  TempInstall install_;
  // Built from install_, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  const QString out_ = install_.root() + QStringLiteral("/out.pdf");
};

TEST_F(PrintProgram, WritesTheReportOfTheUsersBranch) {
  // The status "all" is needed for 張志強, who has left. The first four arguments are the user and
  // branch part that the suite passes; the options follow them.
  RunResult r =
      run({"A001", "X", "01", "Y", "--pdf", out_, "--report", "roster", "--status", "all"});
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  QString text = PdfPages(out_).join('\n');
  for (const char* name : {"王大明", "李小華", "張志強", "周杰"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(name))) << name;
  EXPECT_FALSE(text.contains(QStringLiteral("陳小春")));

  // Writes over the roster of the first run. The employee is given without the branch, 0002 for
  // 010002.
  r = run({"A001", "X", "01", "Y", "--pdf", out_, "--employee", "0002", "--paper", "a5"});
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  const QStringList pages = PdfPages(out_);
  ASSERT_EQ(pages.size(), 1);
  EXPECT_TRUE(pages[0].contains(QStringLiteral("李小華")));
  EXPECT_TRUE(PdfPageSize(out_).endsWith(QStringLiteral("(A5)")));
}

TEST_F(PrintProgram, RefusalsWriteNoFile) {
  // Exit code 2 stands for a command line that can't be understood, 1 for a request that is
  // understood but refused.
  const struct {
    QStringList args;
    int exitCode;
    const char* err;
  } cases[] = {
      {{"A001", "X", "01", "Y", "--pdf", out_, "--employee", "9999"}, 1, "沒有員工 9999"},
      {{"A001", "X", "01", "Y", "--pdf", out_, "--status", "gone"}, 2, "usage:"},
      {{"A001", "X", "01", "Y", "--pdf"}, 2, "需要 1 個值"},
      {{"B999", "X", "01", "Y", "--pdf", out_}, 1, "登入帳號與使用者代號不符"},
      {{"B998", "X", "01", "Y", "--pdf", out_}, 1, "您沒有使用本程式的權限！"},
  };
  MapTestAccount(install_, {"B998"});  // the account's own user, without the grant
  for (const auto& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(c.args.join(' '));
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << qPrintable(r.err);
    // The cases share one path, so a file written by an earlier case would show up in the later
    // ones too.
    EXPECT_FALSE(QFile::exists(out_)) << qPrintable(c.args.join(' '));
  }
  // Without a user it ends at once, as the client does.
  EXPECT_EQ(run({"--pdf", out_}).exitCode, 2);
  EXPECT_FALSE(QFile::exists(out_));
}

TEST_F(PrintProgram, AFullDiskFailsTheRunAndKeepsTheOldFile) {
  FullFolder disk;
  if (!disk.mounted()) GTEST_SKIP() << qPrintable(disk.skipReason());
  const QString out = disk.filePath(QStringLiteral("cards.pdf"));
  const QByteArray old = "%PDF-1.4 the old report";
  // The old report has to be stored before the disk is filled, or there would be no room for it.
  PutFile(out, old);
  disk.fill(8192);
  const RunResult r = run({"A001", "X", "01", "Y", "--pdf", out, "--status", "all"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("無法寫入檔案 %1：磁碟空間不足").arg(out)))
      << qPrintable(r.err);
  EXPECT_EQ(FileBytes(out), old);
  // Nothing but the old report may remain: a partly written or temporary file left in the folder
  // would show here.
  EXPECT_EQ(disk.entries(), QStringList({QStringLiteral("cards.pdf")}));
}

// Print in the maintenance window starts the real print program.
class PrintFromTheWindow : public MaintenanceWindowTest {};

TEST_F(PrintFromTheWindow, PrintRunsThePrintProgramOnTheSameSuite) {
  TempInstall& install = install_;
  install.sql("INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'HX40210_2')");
  AddEmployee(install, "01", "010001", "王大明", "1", {{"ARRI_DATE", "20150701"}});
  AddEmployee(install, "01", "010002", "李小華", "1", {{"ARRI_DATE", "20200301"}});
  const QString out = install.root() + QStringLiteral("/printed.pdf");
  // The wrapper adds these options to the program's start, so a click that knows nothing of them
  // ends in a PDF the test can read. It has to be in place before the click.
  WrapCompanion(install, "HX40210_2.EXE", "HX40210_2.EXE", {"--pdf", out, "--report", "roster"});
  startWindow();
  form_->mnuPrint_Click();
  // The file is read straight after the click, so mnuPrint_Click must not return before the
  // program has finished writing.
  const QStringList pages = PdfPages(out);
  ASSERT_EQ(pages.size(), 1);
  EXPECT_TRUE(pages[0].contains(QStringLiteral("0001")));
  EXPECT_TRUE(pages[0].contains(QStringLiteral("李小華")));
  // Dates are printed in the Republic of China calendar: 2015 - 1911 = 104.
  EXPECT_TRUE(pages[0].contains(QStringLiteral("104/07/01")));
  EXPECT_TRUE(messages_.shown().empty());
}

// Print starts on the card of the employee shown; a new record, not yet numbered, prints
// every card.
TEST_F(PrintFromTheWindow, PrintStartsOnTheEmployeeShown) {
  TempInstall& install = install_;
  install.sql("INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'HX40210_2')");
  AddEmployee(install, "01", "010001", "王大明", "1");
  AddEmployee(install, "01", "010002", "李小華", "1");
  AddEmployee(install, "01", "010003", "張志強", "1");
  const QString out = install.root() + QStringLiteral("/card.pdf");
  // No employee is named in the added options, so a PDF with a single card shows that the window
  // itself passed the number on.
  WrapCompanion(install, "HX40210_2.EXE", "HX40210_2.EXE", {"--pdf", out});
  startWindow();
  clickRow(2);
  // Stops here if the click selected someone else; the checks on the card below would then mean
  // nothing.
  ASSERT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), "0002");
  form_->mnuPrint_Click();
  QStringList pages = PdfPages(out);
  ASSERT_EQ(pages.size(), 1);
  EXPECT_TRUE(pages[0].contains(QStringLiteral("李小華")));
  EXPECT_FALSE(pages[0].contains(QStringLiteral("王大明")));
  EXPECT_FALSE(pages[0].contains(QStringLiteral("張志強")));
  EXPECT_TRUE(messages_.shown().empty());

  // Without this the second read could find the first card again if the next print wrote nothing.
  QFile::remove(out);
  form_->mnuClear_Click();
  form_->mnuPrint_Click();
  pages = PdfPages(out);
  // One card for each of the three employees added above.
  ASSERT_EQ(pages.size(), 3);
  EXPECT_TRUE(pages.join(QString()).contains(QStringLiteral("王大明")));
}

}  // namespace
}  // namespace hx::test
