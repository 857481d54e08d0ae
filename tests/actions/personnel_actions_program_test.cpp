// The built personnel-actions program as the suite starts it, the site tool's and the
// server's apply-due, and 人事異動 in the maintenance window.
#include "../admin/admin_run.h"
#include "support/companion_install.h"
#include "support/employee_fixture.h"

#include <QCheckBox>
#include <QProcess>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

// Adds what a leave needs, a reason code and the program's grant to group G1, and two employees
// with status 1. Without the PMT01 row the program refuses the user, which a test below brings
// about by deleting it.
void LoadActionsFixture(const TempInstall& install) {
  LoadEmployeeFixture(install);
  install.sql(
      "INSERT INTO HXC13 (OFF_TYPE, OFF_TYPE_DESC) VALUES ('1', '自願離職');"
      "INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'HX30210')");
  AddEmployee(install, "01", "010001", "王大明", "1", {{"JOB_TITLE", "02"}});
  AddEmployee(install, "01", "010002", "李小華", "1", {{"JOB_TITLE", "02"}});
}

// Runs the built program in a temporary install of its own for each test. The tests look at exit
// codes and output, and read the stored status from the database, so a success that was merely
// printed would not pass.
class ActionsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadActionsFixture(install_);
    // The program is a separate process and shares no connection with the test; it finds the
    // database through this file, which must be in place before the first run.
    install_.writeConnect((install_.connectionString() + QStringLiteral("\r\n")).toUtf8());
    LinkCompanion(install_, "HX30210.EXE", "HX30210.EXE");
  }
  RunResult run(const QStringList& args) {
    // These four arguments go in front of the options on every run, so the tests pass only the
    // command itself.
    return RunProgram(install_.root() + QStringLiteral("/EXEFILE/HX30210.EXE"),
                      QStringList{"A001", "X", "01", "Y"} + args);
  }
  // Takes the stored number, branch included: the command line's 0001 is 010001 here. A NULL
  // status reads \"<null>\" and so cannot pass for an empty one.
  QString status(const QString& empNo = "010001") {
    return StoredValue(install_, empNo, "STATUS_CODE").value_or("<null>");
  }
  TempInstall install_;
};

// Year 200 of the ROC calendar (2111) stays in the future while these tests are kept.
TEST_F(ActionsProgram, BatchCommandsTellTheirOutcomeByExitStatus) {
  // The steps share one database and build on each other, so their order matters. The leave sets
  // status 2 and its cancel restores 1; the unpaid leave waits at 1 until the run as of 2000101
  // makes it 3, and a second run that day finds nothing. Exit 1 is a refused action, exit 2 a
  // command line that cannot be carried out as written.
  const struct {
    QStringList args;
    int exit;
    const char* out;  // in stdout (0) or stderr (otherwise)
    const char* status;
  } steps[] = {
      {{"--employee", "0001", "--leave", "1140301", "--reason", "1"}, 0, "已生效", "2"},
      {{"--employee", "0001", "--leave", "1140302", "--reason", "1"}, 1, "不能辦理離職", "2"},
      {{"--employee", "0001", "--list"}, 0, "114/03/01\t離職\t狀態 在籍 → 未在籍", "2"},
      {{"--employee", "0001", "--cancel", "114/03/01"}, 0, "", "1"},
      {{"--employee", "0001", "--cancel", "1140301"}, 1, "沒有可撤銷的異動", "1"},
      {{"--employee", "0001", "--unpaid-leave", "2000101", "2000601"},
       0,
       "已登錄，將於 200/01/01 生效",
       "1"},
      {{"--employee", "0001", "--list"}, 0, "預定", "1"},
      {{"--apply-due", "--as-of", "1991231"}, 0, "已生效 0 筆", "1"},
      {{"--apply-due", "--as-of", "2000101"}, 0, "已生效 1 筆", "3"},
      {{"--apply-due", "--as-of", "2000101"}, 0, "已生效 0 筆", "3"},
      {{"--employee", "0001", "--transfer", "2000201", "--title", "99"},
       1,
       "職稱「99」不存在！",
       "3"},
      {{"--employee", "0009", "--return", "2000201"}, 1, "查無員工 0009", "3"},
      {{"--employee", "0001", "--leave", "1140301"}, 2, "--leave 需要 --reason", "3"},
      {{"--employee", "0001", "--return", "1141301"}, 2, "日期不正確", "3"},
      {{"--employee", "0001", "--return", "1140301", "--list"}, 2, "一次只能做一個指令", "3"},
      {{"--list"}, 2, "需要 --employee", "3"},
      {{"--employee", "0001", "--bogus"}, 2, "不認得的選項 --bogus", "3"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(qPrintable(s.args.join(' ')));
    const RunResult r = run(s.args);
    EXPECT_EQ(r.exitCode, s.exit) << qPrintable(r.err);
    EXPECT_TRUE((s.exit == 0 ? r.out : r.err).contains(QString::fromUtf8(s.out)))
        << qPrintable(r.out) << qPrintable(r.err);
    // Checked after refused steps too, where the status must still be that of the step before.
    EXPECT_EQ(status(), s.status);
  }
}

TEST_F(ActionsProgram, AUserWithoutTheGrantIsRefused) {
  install_.sql("DELETE FROM PMT01 WHERE PROG_ID='HX30210'");
  const RunResult r = run({"--employee", "0001", "--return", "1140301"});
  EXPECT_NE(r.exitCode, 0);
  // The exit code alone would not show that the program stopped in time, so the record is checked
  // as well.
  EXPECT_EQ(status(), "1");
}

TEST_F(ActionsProgram, TheSiteToolAndTheServerApplyWhatIsDue) {
  ASSERT_EQ(run({"--employee", "0001", "--leave", "2000101", "--reason", "1"}).exitCode, 0);
  ASSERT_EQ(run({"--employee", "0002", "--leave", "2000201", "--reason", "1"}).exitCode, 0);
  // This tool takes Gregorian dates: ROC year 200 is 200 + 1911 = 2111. 15 January lies between
  // the two leaves of 1 January and 1 February, so exactly one is due.
  AdminRun a = Admin(install_, {"apply-due", "--as-of", "21110115"});
  EXPECT_EQ(a.exitCode, 0) << qPrintable(a.err);
  EXPECT_TRUE(a.out.contains("1 personnel actions put into effect")) << qPrintable(a.out);
  EXPECT_EQ(status("010001"), "2");
  EXPECT_EQ(status("010002"), "1");
  a = Admin(install_, {"apply-due", "--as-of", "nonsense"});
  EXPECT_EQ(a.exitCode, 2);

  // The server's run takes today: nothing of 2111 is due yet.
  QProcess server;
  // The server process keeps the environment of the test run and is told its database through one
  // added variable.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HX40210_DATABASE", install_.connectionString());
  server.setProcessEnvironment(env);
  server.start(QStringLiteral(HX_SERVER_EXE), {"--apply-due"});
  // Exit code and output are meaningful once the process has ended, so a run that takes over a
  // minute stops the test here.
  ASSERT_TRUE(server.waitForFinished(60000));
  EXPECT_EQ(server.exitCode(), 0) << server.readAllStandardError().toStdString();
  EXPECT_TRUE(server.readAllStandardOutput().contains("0 personnel actions put into effect"));
  EXPECT_EQ(status("010002"), "1");
}

// 人事異動 in the maintenance window starts the program on the employee shown; who leaves
// is no longer on the 在籍 list, and is under 未在籍.
class ActionsFromTheWindow : public MaintenanceWindowTest {};

TEST_F(ActionsFromTheWindow, ResigningTheEmployeeShownTakesThemOffTheOnDutyList) {
  install_.sql(
      "INSERT INTO HXC13 (OFF_TYPE, OFF_TYPE_DESC) VALUES ('1', '自願離職');"
      "INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'HX30210')");
  AddEmployee(install_, "01", "010001", "王大明", "1");
  AddEmployee(install_, "01", "010002", "李小華", "1");
  AddEmployee(install_, "01", "010003", "張志強", "1");
  // The wrapper supplies the leave but names no employee; that has to come from the window, which
  // is what the test is about.
  WrapCompanion(install_, "HX30210.EXE", "HX30210.EXE", {"--leave", "1140301", "--reason", "1"});
  startWindow();
  ASSERT_EQ(gridRows(), 3);
  clickRow(2);
  // The field shows the number without its branch, while the grid's second column holds the full
  // 010002.
  ASSERT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), "0002");
  Find<QAction>(*form_, "mnuActions")->trigger();
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(StoredValue(install_, "010002", "STATUS_CODE"), "2");
  EXPECT_EQ(StoredValue(install_, "010002", "OFF_DATE"), "20250301");
  // Nothing is clicked between the command and this count: the window has waited for the program
  // and read its list again by itself.
  ASSERT_EQ(gridRows(), 2);
  for (int row = 1; row <= gridRows(); ++row) EXPECT_NE(cell(row, 2), "010002");

  // The first click brings in those who have left, the second takes out those on duty, which
  // leaves the one employee who resigned.
  Find<QCheckBox>(*form_, "chkOFF_DUTY")->click();
  Find<QCheckBox>(*form_, "chkON_DUTY")->click();
  ASSERT_EQ(gridRows(), 1);
  EXPECT_EQ(cell(1, 2), "010002");
  EXPECT_EQ(Find<QAction>(*form_, "mnuActions")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_J));
}

}  // namespace
}  // namespace hx::test
