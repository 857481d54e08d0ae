#include "data/error_text.h"
#include "data/secrets.h"
#include "support/employee_fixture.h"
#include "support/scripted_file_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>

namespace hx::test {
namespace {

// What the window tells: the status line after a command, and the box of a database error.
class WindowFeedback : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    AddEmployee(install_, "01", "010001", "王大明", "1",
                {{"ID_NO", "A123456789"}, {"JOB_TITLE", "01"}});
    AddEmployee(install_, "01", "010002", "李小華", "1", {{"ID_NO", "B223456789"}});
  }

  void start() {
    startWindow();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }
  // EXEFILE/`name`, a program that ends at once.
  void installProgram(const QString& name) {
    const QString path = install_.root() + "/EXEFILE/" + name;
    install_.writeFile("EXEFILE/" + name, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
  }
  void clickButton(const char* key) {
    auto* bar = Find<QToolBar>(*form_, "Toolbar1");
    for (QAction* a : bar->actions()) {
      if (a->data().toString() == QLatin1String(key)) {
        QTest::mouseClick(bar->widgetForAction(a), Qt::LeftButton);
        return;
      }
    }
    ADD_FAILURE() << "no button " << key;
  }
  QLineEdit* edit(const char* name) const { return Find<QLineEdit>(*form_, name); }
  QString line(size_t box, int n) const {
    return messages_.shown().at(box).text.section(u'\n', n, n);
  }

  ScriptedSaveDialogs dialogs_;
};

// A command's result stays in the status line until the next command or the next edit of
// the record; looking around (another page) leaves it.
TEST_F(WindowFeedback, ACommandsResultLastsUntilTheNextCommandOrEdit) {
  installProgram("HX40210_2.EXE");
  installProgram("HX57180.EXE");  // the job titles' code-table program
  const struct {
    const char* name;
    std::function<void()> act;
    bool clears;
  } cases[] = {
      {"列印", [this] { clickButton("Print"); }, true},
      {"a code-table visit",
       [this] { QTest::mouseClick(Find<QWidget>(*form_, "labJOB_TITLE"), Qt::LeftButton); }, true},
      {"a list entry chosen",
       [this] { QTest::keyClick(Find<QComboBox>(*form_, "cboSEX_TYPE"), Qt::Key_Down); }, true},
      {"typing", [this] { typeInto(edit("txtNAME_ENG"), QStringLiteral("W")); }, true},
      {"the address copied",
       [this] { QTest::mouseClick(Find<QWidget>(*form_, "labADDR_CONT"), Qt::LeftButton); }, true},
      {"下一筆", [this] { clickButton("Next"); }, true},
      {"another page",
       [this] {
         QTabBar* tabs = Find<QTabWidget>(*form_, "SSTab1")->tabBar();
         QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
       },
       false},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Find<QTabWidget>(*form_, "SSTab1")->setCurrentIndex(0);
    Find<QComboBox>(*form_, "cboSEX_TYPE")->setFocus();
    dialogs_.answers = {install_.root() + "/list.csv"};
    Find<QAction>(*form_, "mnuExport")->trigger();
    ASSERT_EQ(form_->statusText(), QStringLiteral("已匯出 2 筆：list.csv"));
    messages_.answerNext(MessageAnswer::No);  // a move after an edit drops it
    c.act();
    if (c.clears) {
      EXPECT_EQ(form_->statusText(), QString());
    } else {
      EXPECT_EQ(form_->statusText(), QStringLiteral("已匯出 2 筆：list.csv"));
    }
    messages_.clear();
  }
}

// A refused statement tells the step that failed and what it left, then the connection in
// use with its password masked, the SQLSTATE and the database's own words; the form stays
// as typed.
TEST_F(WindowFeedback, ADatabaseErrorInTheWindowSaysWhatFailedAndWhatToDo) {
  // A password in the connection, which the box must mask (SQLite ignores it).
  const QString connection = OnPostgreSql()
                                 ? install_.connectionString()
                                 : install_.connectionString() + QStringLiteral(";PWD=s3cret");
  install_.writeConnect((connection + QStringLiteral("\r\n")).toUtf8());
  const QString tellStaff = QStringLiteral("；若一再發生，請將以下訊息告知系統人員。");
  const struct {
    const char* name;
    const char* statement;  // refused on HXM01
    std::function<void()> act;
    QString stepLine;
  } cases[] = {
      {"a changed employee saved", "UPDATE",
       [this] {
         typeInto(edit("txtNAME_ENG"), QStringLiteral("Wang"));
         QTest::keyClick(edit("txtNAME_ENG"), Qt::Key_S, Qt::ControlModifier);
       },
       QStringLiteral("存檔失敗，資料未儲存，畫面上的資料保持不變") + tellStaff},
      {"the save offered by the question", "UPDATE",
       [this] {
         typeInto(edit("txtNAME_ENG"), QStringLiteral("Wang"));
         messages_.answerNext(MessageAnswer::Yes);
         clickRow(2);
       },
       QStringLiteral("存檔失敗，資料未儲存，畫面上的資料保持不變") + tellStaff},
      {"a new employee saved", "INSERT",
       [this] {
         clickButton("Clear");
         typeInto(edit("txtNAME_CHI"), QStringLiteral("新人"));
         typeInto(edit("txtID_NO"), QStringLiteral("Q123456789"));
         clickButton("Save");
       },
       QStringLiteral("存檔失敗，資料未儲存，畫面上的資料保持不變") + tellStaff},
      {"a delete", "DELETE",
       [this] {
         messages_.answerNext(MessageAnswer::Yes);
         clickButton("Delete");
       },
       QStringLiteral("刪除失敗，員工資料未刪除") + tellStaff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form_.reset();
    messages_.clear();
    start();
    RefuseStatements(install_, "HXM01", c.statement, QStringLiteral("不准變更"));
    c.act();
    AllowStatements(install_, "HXM01", c.statement);
    const RecordedMessage* box = nullptr;
    for (const RecordedMessage& m : messages_.shown()) {
      if (m.title == kDatabaseErrorTitle) box = &m;
    }
    ASSERT_NE(box, nullptr);
    const QStringList lines = box->text.split(u'\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], c.stepLine);
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("連線字串：") + MaskPassword(connection));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("SQLSTATE "))) << qPrintable(lines[3]);
    EXPECT_TRUE(box->text.contains(QStringLiteral("不准變更")));
    EXPECT_FALSE(box->text.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(form_->IsDirty(), qstrcmp(c.statement, "DELETE") == 0 ? 0 : 1);
    EXPECT_NE(form_->statusText(), QStringLiteral("存檔完畢！"));
  }
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXM01"), 2);
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_ENG").value_or(QString()), QString());
  EXPECT_EQ(edit("txtEMP_NO")->text(), QStringLiteral("0001"));  // still shown after the delete
}

// A failure of a known kind tells its own line under the step's.
TEST_F(WindowFeedback, AReadThatFailsNamesTheStepAndTheKind) {
  start();
  install_.sql("ALTER TABLE HXM01 RENAME TO HXM01_AWAY");
  clickRow(2);
  ASSERT_EQ(messages_.shown().size(), 1u);
  // The ODBC layer of SQLite tells the missing table in words the kinds do not know: then
  // the step's line ends with whom to tell.
  if (line(0, 1).isEmpty()) {
    EXPECT_EQ(line(0, 0), QStringLiteral("讀取員工資料失敗，畫面上的資料保持不變；"
                                         "若一再發生，請將以下訊息告知系統人員。"));
  } else {
    EXPECT_EQ(line(0, 0), QStringLiteral("讀取員工資料失敗，畫面上的資料保持不變。"));
    EXPECT_EQ(line(0, 1), FirstLine(FailureKind::NoSuchTable));
  }
  EXPECT_EQ(edit("txtNAME_CHI")->text(), QStringLiteral("王大明"));
  EXPECT_EQ(gridCurrentRow(), 0);
  install_.sql("ALTER TABLE HXM01_AWAY RENAME TO HXM01");
}

}  // namespace
}  // namespace hx::test
