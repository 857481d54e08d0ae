// The installed code-table editor as the suite starts it: by one of its six names, with or
// without the start-up arguments, from the maintenance window.
#include "support/companion_install.h"
#include "support/employee_fixture.h"
#include "support/find_control.h"
#include "ui/click_label.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

// Runs the editor as a program of its own against a temporary install and judges it by exit code,
// output and error text, with the tables read back through install_.
class CodeTableProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEmployeeFixture(install_);
    // The connection line ends in CR LF, so the program has to read past a line end in
    // connect.TXT.
    install_.writeConnect((install_.connectionString() + QStringLiteral("\r\n")).toUtf8());
    // The one employee using sex code 1, which is why BatchCommandsWithTheChecksOfTheWindow cannot
    // delete that code.
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"SEX_TYPE", "1"}});
  }
  // The link is made before each start, because the name the program is called by decides its
  // table.
  RunResult run(const QString& name, const QStringList& args) {
    LinkCompanion(install_, name, QStringLiteral("hx-codetable"));
    return RunProgram(install_.root() + QStringLiteral("/EXEFILE/") + name, args);
  }

  TempInstall install_;
};

TEST_F(CodeTableProgram, TheNameItIsStartedByPicksTheTable) {
  const struct {
    const char* name;
    const char* firstLine;
  } cases[] = {{"HX57110.EXE", "1\t中華民國"}, {"HX57130.EXE", "1\t未婚"},
               {"HX57160.EXE", "1\t正職"},     {"HX57180.EXE", "01\t經理"},
               {"HX57190.EXE", "A\tA型"},      {"HX57200.EXE", "1\t男"}};
  for (const auto& c : cases) {
    const RunResult r = run(QString::fromLatin1(c.name), {"--list"});
    EXPECT_EQ(r.exitCode, 0) << c.name << qPrintable(r.err);
    // The list has one code per line, code and description parted by a tab. Only the first line is
    // compared, which is enough to tell the six tables apart.
    EXPECT_EQ(r.out.split('\n').first(), QString::fromUtf8(c.firstLine)) << c.name;
  }
  // The table option wins over the name; a name that is no table's ends with usage.
  RunResult r = run("HX57110.EXE", {"--table", "HXC09", "--list"});
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("A\tA型\n")));
  // Its own name belongs to no table and no option supplies one. Exit code 2 stands for a command
  // line that cannot be used, 1 for a command that was refused or failed.
  r = run("hx-codetable", {"--list"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains("usage:"));
}

TEST_F(CodeTableProgram, BatchCommandsWithTheChecksOfTheWindow) {
  RunResult r = run("HX57200.EXE", {"--add", "3", QStringLiteral("其他")});
  EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_EQ(
      CountRows(install_, "SELECT COUNT(*) FROM HXC10 WHERE SEX_TYPE='3' AND SEX_TYPE_DESC='其他'"),
      1);

  r = run("HX57200.EXE", {"--add", "3", QStringLiteral("又一個")});
  EXPECT_EQ(r.exitCode, 1);
  // The last line: a shared database password in connect.TXT is told on a line before.
  EXPECT_EQ(r.err.trimmed().split('\n').last(), QStringLiteral("檢查：代碼「3」已經存在！"));

  r = run("HX57200.EXE", {"--delete", "1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.trimmed().split('\n').last(),
            QStringLiteral("檢查：代碼「1」已有 1 位員工使用，不可以刪除！"));
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXC10 WHERE SEX_TYPE='1'"), 1);

  r = run("HX57200.EXE", {"--change", "3", "9", QStringLiteral("不詳")});
  EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
  r = run("HX57200.EXE", {"--delete", "9"});
  EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXC10"), 2);

  for (const QStringList& bad : {QStringList{"--add", "4"}, QStringList{"--bogus"},
                                 QStringList{"--list", "--delete", "1"}}) {
    r = run("HX57200.EXE", bad);
    EXPECT_EQ(r.exitCode, 2) << qPrintable(bad.join(' '));
  }
}

// Eight editors rename one code at the same moment, each to a code of its own: one rename
// lands, and only the editor that made it is told so.
TEST_F(CodeTableProgram, OfEightConcurrentRenamesOnlyTheOneAppliedIsToldDone) {
  LinkCompanion(install_, "HX57180.EXE", QStringLiteral("hx-codetable"));
  const QString program = install_.root() + QStringLiteral("/EXEFILE/HX57180.EXE");
  constexpr int kEditors = 8;
  QProcess editors[kEditors];
  for (int i = 0; i < kEditors; ++i) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    editors[i].setProcessEnvironment(env);
    editors[i].start(
        program, {"--change", "02", QStringLiteral("2%1").arg(i), QStringLiteral("專員%1").arg(i)});
  }
  QStringList toldDone;
  for (int i = 0; i < kEditors; ++i) {
    ASSERT_TRUE(editors[i].waitForFinished(60000)) << i;
    // The refusal is the last line: a shared-password notice may come first.
    const QString err =
        QString::fromUtf8(editors[i].readAllStandardError()).trimmed().section(u'\n', -1);
    if (editors[i].exitCode() == 0) {
      toldDone << QStringLiteral("2%1").arg(i);
      continue;
    }
    EXPECT_EQ(editors[i].exitCode(), 1) << i << qPrintable(err);
    // Late starters find the code already gone; the others lose the race in the statement.
    EXPECT_TRUE(err == QStringLiteral("檢查：此代碼已被其他使用者變更，請重新整理") ||
                err == QStringLiteral("檢查：代碼「02」不存在！"))
        << i << qPrintable(err);
  }
  ASSERT_EQ(toldDone.size(), 1) << qPrintable(toldDone.join(' '));
  const QueryRows rows = install_.query(
      "SELECT JOB_TITLE, JOB_TITLE_DESC FROM HXC08 WHERE JOB_TITLE NOT IN ('01', '03')");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0][0], toldDone[0]);
  EXPECT_EQ(*rows[0][1], QStringLiteral("專員") + toldDone[0].mid(1));
}

// The four values ahead of --add are the start-up arguments. The other tests leave them out and so
// run their commands without any grant.
TEST_F(CodeTableProgram, StartUpArgumentsBringTheProgramGrantCheck) {
  // A001 holds HX40210 but not HX57180.
  RunResult r = run("HX57180.EXE", {"A001", "X", "01", "Y", "--add", "09", QStringLiteral("顧問")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("您沒有使用本程式的權限！")));
  // The refusal must come before the write, so the code may not have reached the table.
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXC08 WHERE JOB_TITLE='09'"), 0);

  // The same command line again, so the grant is the only thing that differs.
  GrantProgram(install_, "HX57180");
  r = run("HX57180.EXE", {"A001", "X", "01", "Y", "--add", "09", QStringLiteral("顧問")});
  EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXC08 WHERE JOB_TITLE='09'"), 1);
}

TEST_F(CodeTableProgram, WithoutConnectTxtItEndsWithTheConnectionMessage) {
  // The file name is joined directly to appFolder(), which therefore has to end with a separator.
  QFile::remove(install_.appFolder() + "connect.TXT");
  const RunResult r = run("HX57130.EXE", {"--list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("連線失敗！")));
  // A failed connection leaves the standard output empty, so a reader of the list cannot take part
  // of a message for a code.
  EXPECT_TRUE(r.out.isEmpty());
}

// The maintenance window starts the real editor; a code added there is choosable at once.
class CodeTableFromTheWindow : public MaintenanceWindowTest {};

TEST_F(CodeTableFromTheWindow, ACodeAddedInTheEditorIsChoosableAtOnce) {
  // Only HX57180 needs the grant: the sex-code editor is started without start-up arguments and so
  // without the grant check.
  GrantProgram(install_, "HX57180");
  // The wrapped program is handed a fixed --add, so a click on the label adds a code and ends,
  // with no editor window to operate.
  WrapCompanion(install_, "HX57180.EXE", "hx-codetable", {"--add", "09", QStringLiteral("顧問")});
  WrapCompanion(install_, "HX57200.EXE", "hx-codetable", {"--add", "3", QStringLiteral("其他")});
  startWindow();
  auto* jobTitle = test::Find<QComboBox>(*form_, "cboJOB_TITLE");
  // Not in the list yet, so finding it later is due to the click.
  EXPECT_EQ(jobTitle->findText(QStringLiteral("顧問")), -1);

  QTest::mouseClick(test::Find<ClickLabel>(*form_, "labJOB_TITLE"), Qt::LeftButton);
  // Checked without waiting: the click must have run the editor to its end and reloaded the list
  // by the time it returns. Three starting titles and the new one make four.
  EXPECT_EQ(jobTitle->count(), 4);
  EXPECT_EQ(jobTitle->itemText(3), QStringLiteral("顧問"));
  jobTitle->setCurrentIndex(3);

  // Started with no arguments, the sex-code editor works on the same connect.TXT.
  QTest::mouseClick(test::Find<ClickLabel>(*form_, "labSEX_TYPE"), Qt::LeftButton);
  EXPECT_EQ(test::Find<QComboBox>(*form_, "cboSEX_TYPE")->findText(QStringLiteral("其他")), 2);
  EXPECT_TRUE(messages_.shown().empty());
}

// Records the URLs the desktop is asked to open.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // Has to be a slot, as the desktop services call it by its name "open". That is also why the
  // class needs Q_OBJECT and the .moc include at the end.
  void open(const QUrl& url) { opened.append(url); }
};

// Help opens the site's document when there is one, else the installed guide.
class HelpFromTheWindow : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    // The handler is registered for the whole process, not for this test alone.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder_, "open");
  }
  // Unregisters first, so that no file URL is sent to a recorder that has been destroyed.
  void TearDown() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    MaintenanceWindowTest::TearDown();
  }
  UrlRecorder recorder_;
};

TEST_F(HelpFromTheWindow, OpensTheGuideWhenTheSiteHasNoDocument) {
  startWindow();
  form_->OpenHelpDocument();
  EXPECT_TRUE(recorder_.opened.isEmpty());  // neither is installed

  // The folder is made before the file is written into it.
  QDir(install_.root()).mkpath(QStringLiteral("說明/guide"));
  install_.writeFile(QStringLiteral("說明/guide/index.html"), "<html></html>");
  form_->OpenHelpDocument();
  ASSERT_EQ(recorder_.opened.size(), 1);
  EXPECT_EQ(recorder_.opened[0].toLocalFile(),
            install_.root() + QStringLiteral("/說明/guide/index.html"));

  // The guide is still in place, so this shows that the site's document goes ahead of it. The
  // recorder keeps earlier URLs, which puts this one at index 1.
  install_.writeFile(QStringLiteral("說明/hx40210員工基本資料說明.doc"), "doc");
  form_->OpenHelpDocument();
  ASSERT_EQ(recorder_.opened.size(), 2);
  EXPECT_EQ(recorder_.opened[1].toLocalFile(),
            install_.root() + QStringLiteral("/說明/hx40210員工基本資料說明.doc"));
}

}  // namespace
}  // namespace hx::test

#include "code_table_program_test.moc"
