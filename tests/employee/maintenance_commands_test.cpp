/*
 * Drives the employee window's commands end to end: caption clicks, print, help, save, new,
 * delete, end and close. A test starts the window on a small seeded install, triggers a command
 * and then compares the widgets, the status line, the message boxes and the stored rows. Companion
 * programs are replaced by shell scripts that write down their arguments. Database trouble comes
 * from a held lock, refused statements, or a gateway switched to an in-process remote object. An
 * answer to a question box is queued before the action that asks, and the switch to the remote
 * comes after the window has loaded.
 */
#include "data/database_error.h"
#include "data/gateway.h"
#include "data/remote.h"
#include "support/employee_fixture.h"
#include "ui/click_label.h"
#include "ui/form_parts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolBar>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

// Seeds three employees of branch 01. Stored numbers carry the branch in front of the number the
// screens show: 010001 is shown as 0001. The third has status 2, so the starting list has two
// rows, yet its number still counts when the next one is given out: a new employee becomes 010004.
class MaintenanceCommands : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    AddEmployee(install_, "01", "010001", "王大明", "1",
                {{"ID_NO", "A123456789"}, {"JOB_TITLE", "01"}});
    AddEmployee(install_, "01", "010002", "李小華", "1", {{"ID_NO", "B223456789"}});
    AddEmployee(install_, "01", "010003", "張志強", "2", {{"ID_NO", "C123456789"}});
  }

  // A companion program under EXEFILE/ that records its arguments, one per line after their
  // count, and then runs `then`.
  QString writeCompanion(const QString& name, const QString& then = QString()) {
    const QString out = install_.root() + "/" + name + ".args";
    // The arguments are written before `then` runs, so they are recorded whatever that command
    // does. Both places are filled by one two-argument arg() call, which does not look for place
    // markers inside the inserted text; chained calls would alter a path or SQL containing
    // something like %1.
    const QString script =
        QStringLiteral(
            "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '%1'\n%2\n")
            .arg(out, then);
    const QString path = install_.root() + "/EXEFILE/" + name;
    install_.writeFile("EXEFILE/" + name, script.toUtf8());
    // The script has to be executable to be started as a program; the flag is added to the
    // permissions the file already has.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return out;
  }
  // Gives the count followed by the arguments, or a single "<not run>" if there is no file to
  // open. The text ends in a line break, so split() leaves one empty string at the end, which is
  // removed. An empty argument in the middle stays: "4\nA001\n\n01\nY\n" becomes 4, A001, "", 01,
  // Y.
  QStringList recordedArgs(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<not run>")};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    lines.removeLast();
    return lines;
  }
  QString databaseCommand(const QString& sql) { return install_.shellCommand(sql); }
  // Counts the boxes that offered a choice, leaving out those with only an OK button; the
  // comparison adds 0 or 1 for each message.
  int questions() const {
    int n = 0;
    for (const auto& m : messages_.shown()) n += m.buttons != MessageButtons::Ok;
    return n;
  }
};

// The companion renames code 01 and adds code 00, which sorts in front of it. The choice can
// therefore be restored neither by its old text nor by position 0, only by its code. The checks
// follow the click directly, so the click must not return until the companion has ended and the
// list is reloaded.
TEST_F(MaintenanceCommands, CaptionClickRunsTheCompanionAndRestoresTheChoice) {
  const QString args = writeCompanion(
      "HX57180.EXE", databaseCommand("UPDATE HXC08 SET JOB_TITLE_DESC='資深經理' WHERE "
                                     "JOB_TITLE='01'; INSERT INTO HXC08 VALUES ('00', '實習生');"));
  startWindow(QStringLiteral("A001  01 Y"));  // an empty second argument
  ASSERT_EQ(Find<QComboBox>(*form_, "cboJOB_TITLE")->currentText(), QStringLiteral("經理"));
  ASSERT_EQ(form_->IsDirty(), 0);
  // The caption is found by its position in CodeTables(), so the index and the companion's name
  // above must belong to the same table. Reordering the tables breaks these tests.
  QTest::mouseClick(Find<ClickLabel>(*form_, employee::CodeTables()[4].label), Qt::LeftButton);
  EXPECT_EQ(recordedArgs(args), QStringList({"4", "A001", "", "01", "Y"}));
  ASSERT_EQ(Find<QComboBox>(*form_, "cboJOB_TITLE")->count(), 4);
  EXPECT_EQ(Find<QComboBox>(*form_, "cboJOB_TITLE")->itemText(0), QStringLiteral("實習生"));
  EXPECT_EQ(Find<QComboBox>(*form_, "cboJOB_TITLE")->currentText(), QStringLiteral("資深經理"));
  EXPECT_EQ(form_->IsDirty(), 0);  // the same code again is no change
}

// This companion is started with no arguments although the window itself was given four. The entry
// deleted is the one chosen, so after the reload there is nothing to restore and the box must end
// with no choice (-1) instead of falling to the remaining entry.
TEST_F(MaintenanceCommands, CaptionClickWithoutArgumentsAndADeletedEntry) {
  const QString args =
      writeCompanion("HX57130.EXE", databaseCommand("DELETE FROM HXC03 WHERE MARR_TYPE='2';"));
  startWindow();
  Find<QComboBox>(*form_, "cboMARR_TYPE")->setCurrentIndex(1);
  QTest::mouseClick(Find<ClickLabel>(*form_, employee::CodeTables()[1].label), Qt::LeftButton);
  EXPECT_EQ(recordedArgs(args), QStringList({"0"}));
  EXPECT_EQ(Find<QComboBox>(*form_, "cboMARR_TYPE")->count(), 1);
  EXPECT_EQ(Find<QComboBox>(*form_, "cboMARR_TYPE")->currentIndex(), -1);
}

// A missing companion program or help document is named in the status line; nothing else
// changes: no box, no reloaded list, the record and its change mark as they were.
TEST_F(MaintenanceCommands, MissingCompanionIsNamedInTheStatusLine) {
  startWindow();
  const QString folder = QDir::cleanPath(install_.root());
  const struct {
    const char* name;
    std::function<void()> run;
    QString expected;
  } cases[] = {
      {"print", [&] { Find<QAction>(*form_, "mnuPrint")->trigger(); },
       "找不到列印程式：" + folder + "/EXEFILE/HX40210_2.EXE"},
      {"help", [&] { Find<QAction>(*form_, "Toolbar2_Help")->trigger(); },
       "找不到說明文件：" + folder + "/說明/hx40210員工基本資料說明.doc"},
      {"caption",
       [&] {
         QTest::mouseClick(Find<ClickLabel>(*form_, employee::CodeTables()[6].label),
                           Qt::LeftButton);
       },
       "找不到代碼維護程式：" + folder + "/EXEFILE/HX57200.EXE"},
  };
  // Changes the description behind the window's back, so that a reload would give itself away: the
  // box would then offer 男性, while the loop expects 男 to stay.
  install_.sql(QStringLiteral("UPDATE HXC10 SET SEX_TYPE_DESC='男性' WHERE SEX_TYPE='1';"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Find<QComboBox>(*form_, "cboSEX_TYPE")->setCurrentIndex(0);
    // Typing the case's own name gives each round a different text, so the record is changed again
    // even after the print round has cleared the mark.
    Find<QLineEdit>(*form_, "txtNAME_ENG")->setText(QString::fromLatin1(c.name));
    ASSERT_EQ(form_->IsDirty(), 1);
    c.run();  // print offers to save first: answered No
    EXPECT_EQ(form_->statusText(), c.expected);
    // Only print asks about saving. Answering No clears the change mark but leaves the typed text
    // in place, as the check of txtNAME_ENG below shows; help and the caption leave the mark set.
    EXPECT_EQ(form_->IsDirty(), qstrcmp(c.name, "print") == 0 ? 0 : 1);
    EXPECT_EQ(Find<QComboBox>(*form_, "cboSEX_TYPE")->currentText(), QStringLiteral("男"));
    EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_ENG")->text(), QString::fromLatin1(c.name));
    for (const auto& m : messages_.shown()) EXPECT_EQ(m.buttons, MessageButtons::YesNoCancel);
    messages_.clear();
  }
  // Once the program is there it runs, and the line no longer speaks of it.
  const QString args = writeCompanion("HX40210_2.EXE");
  // Empties the line first, because it still holds the caption round's message; otherwise the last
  // check could not tell an old text from a new one.
  form_->ReportStatus(QString());
  form_->mnuPrint_Click();
  EXPECT_EQ(recordedArgs(args).size(), 7);  // the start-up arguments and the employee shown
  EXPECT_FALSE(form_->statusText().contains(QStringLiteral("找不到")));
}

// The start-up arguments, then the employee shown by the number the screens show; a new
// record has none to pass.
TEST_F(MaintenanceCommands, PrintPassesTheStartupArgumentsAndTheEmployeeShown) {
  const QString args = writeCompanion("HX40210_2.EXE");
  startWindow();
  form_->mnuPrint_Click();
  EXPECT_EQ(recordedArgs(args), QStringList({"6", "A001", "X", "01", "Y", "--employee", "0001"}));
  form_->mnuClear_Click();
  form_->mnuPrint_Click();
  // The script overwrites its record on each run, so this is the second run alone: the four
  // start-up arguments, without the two that name an employee.
  EXPECT_EQ(recordedArgs(args), QStringList({"4", "A001", "X", "01", "Y"}));
}

// Paints of the status line, with the pointer shown at the time.
class PaintRecorder : public QObject {
 public:
  // Watches the label from outside as an event filter. The filter runs before the label handles
  // the event, and returning false lets the label paint as usual.
  explicit PaintRecorder(QLabel* panel) : panel_(panel) { panel->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      // overrideCursor() is null when no override is set, so the pointer is tested before its
      // shape is read.
      const QCursor* c = QApplication::overrideCursor();
      painted.push_back({panel_->text(), c && c->shape() == Qt::WaitCursor});
    }
    return false;
  }
  std::vector<std::pair<QString, bool>> painted;

 private:
  QLabel* panel_;
};

// A save that waits for a locked database shows the wait pointer and a status text before
// it waits, and the line's own texts afterwards.
TEST_F(MaintenanceCommands, WaitingForTheDatabaseShowsAtOnce) {
  startWindow();
  PaintRecorder recorder(Find<QLabel>(*form_, "stbStatusPanel1"));
  std::thread holder;
  std::atomic<bool> locked{false};
  if (!OnPostgreSql()) {
    // Another client holds the write lock for a while.
    holder = std::thread([&, path = install_.dbPath().toStdString()] {
      sqlite3* db = nullptr;
      sqlite3_open(path.c_str(), &db);
      // BEGIN IMMEDIATE takes SQLite's write lock at once, not at the first write. `locked` is set
      // only after that, and the main thread spins on it, so the save cannot start before the lock
      // is held.
      locked = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    });
    while (!locked) std::this_thread::yield();
  }
  Find<QLineEdit>(*form_, "txtNAME_ENG")->setText(QStringLiteral("Waited"));
  QElapsedTimer took;
  took.start();
  Find<QAction>(*form_, "mnuSave")->trigger();
  const qint64 ms = took.elapsed();
  // Joined before the checks, since destroying a thread that is still joinable ends the process.
  // On PostgreSQL no thread was started and there is nothing to join.
  if (holder.joinable()) holder.join();

  EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_ENG"), QStringLiteral("Waited"));
  if (locked) {
    // The lock is held for 800 ms, but the clock starts a little after it was taken; the limit of
    // 600 leaves 200 ms for that gap.
    EXPECT_GE(ms, 600);
  }
  // The save blocks the thread that paints, so the waiting text is recorded only if the line was
  // repainted within the command itself, with the wait pointer already set. Setting the text alone
  // would not be enough.
  const auto waitSign = std::find(recorder.painted.begin(), recorder.painted.end(),
                                  std::pair<QString, bool>(kWaitingText, true));
  EXPECT_NE(waitSign, recorder.painted.end());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(messages_.shown().empty());
}

// The refusal is put in place after the window has loaded. The database's own message must reach
// the box, and both the typed name and the change mark must survive so that the user can try
// again.
TEST_F(MaintenanceCommands, FailedUpdateKeepsTheFormAsTyped) {
  startWindow();
  RefuseStatements(install_, "HXM01", "UPDATE", QStringLiteral("不准修改"));
  Find<QLineEdit>(*form_, "txtNAME_CHI")->setText(QStringLiteral("改名"));
  Find<QAction>(*form_, "mnuSave")->trigger();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].title, QStringLiteral("資料庫錯誤"));
  EXPECT_TRUE(messages_.shown()[0].text.contains(QStringLiteral("不准修改")));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), QStringLiteral("改名"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), QStringLiteral("0001"));
  EXPECT_EQ(form_->IsDirty(), 1);
  EXPECT_NE(form_->statusText(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), QStringLiteral("王大明"));
}

// The employee number is what tells a new record from a stored one, so it must stay empty after
// the refused insert. Once inserts are allowed, the same form saves as 010004: the failed try used
// up no number.
TEST_F(MaintenanceCommands, FailedInsertLeavesTheFormNew) {
  startWindow();
  RefuseStatements(install_, "HXM01", "INSERT", QStringLiteral("不准新增"));
  form_->mnuClear_Click();
  Find<QLineEdit>(*form_, "txtNAME_CHI")->setText(QStringLiteral("新人"));
  Find<QLineEdit>(*form_, "txtID_NO")->setText(QStringLiteral("Q123456789"));
  Find<QAction>(*form_, "mnuSave")->trigger();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].title, QStringLiteral("資料庫錯誤"));
  EXPECT_TRUE(
      Find<QLineEdit>(*form_, "txtEMP_NO")->text().isEmpty());  // the next save inserts again
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), QStringLiteral("新人"));
  EXPECT_EQ(form_->IsDirty(), 1);

  AllowStatements(install_, "HXM01", "INSERT");
  messages_.clear();
  Find<QAction>(*form_, "mnuSave")->trigger();
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(StoredValue(install_, "010004", "NAME_CHI"), QStringLiteral("新人"));
}

TEST_F(MaintenanceCommands, RefusedSaveAfterYesDoesNotMoveAway) {
  startWindow();
  Find<QLineEdit>(*form_, "txtNAME_CHI")->setText(QString());  // the save will refuse it
  ASSERT_EQ(form_->IsDirty(), 1);

  // Another row: the grid returns to the shown employee.
  messages_.answerNext(MessageAnswer::Yes);
  // clickRow() counts from 1 and gridCurrentRow() from 0: row 2 is clicked, and the highlight has
  // to come back to 0, the employee still being edited.
  clickRow(2);
  EXPECT_EQ(gridCurrentRow(), 0);
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), QStringLiteral("0001"));
  EXPECT_TRUE(Find<QLineEdit>(*form_, "txtNAME_CHI")->text().isEmpty());
  EXPECT_EQ(form_->IsDirty(), 1);
  EXPECT_EQ(messages_.shown().back().text, QStringLiteral("姓名(中文) 不可空白"));

  // A status box: the click is undone.
  messages_.answerNext(MessageAnswer::Yes);
  QTest::mouseClick(Find<QCheckBox>(*form_, "chkOFF_DUTY"), Qt::LeftButton);
  EXPECT_FALSE(Find<QCheckBox>(*form_, "chkOFF_DUTY")->isChecked());
  // Still the two on-duty rows; had the box taken effect, the third employee would be listed too.
  EXPECT_EQ(gridRows(), 2);

  // End and closing the window: the run goes on.
  messages_.answerNext(MessageAnswer::Yes);
  form_->mnuEnd_Click();
  messages_.answerNext(MessageAnswer::Yes);
  EXPECT_FALSE(form_->close());
  EXPECT_TRUE(ended_.empty());
  EXPECT_TRUE(form_->isVisible());

  // New after No: the edits are dropped.
  messages_.answerNext(MessageAnswer::No);
  form_->mnuClear_Click();
  // One question for each attempt to leave: row, status box, End, close and New. The messages are
  // not cleared in between, and the refusals about the empty name are not counted because they
  // offer no choice.
  EXPECT_EQ(questions(), 5);
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), QStringLiteral("王大明"));
}

// The business object of a test: forwards signed requests to the database on its own
// connection, and lets another client act just before a statement runs.
class ForwardingRemote : public RemoteSpace {
 public:
  // Keeps only a reference to the gateway, which must therefore outlive this object and whatever
  // it creates.
  ForwardingRemote(Gateway& db, std::function<void(const QString&)> beforeStatement)
      : db_(db), beforeStatement_(std::move(beforeStatement)) {}
  // Both names are ignored: every object created forwards to the same gateway. Each holds a
  // reference back to this space and must not outlive it.
  std::unique_ptr<RemoteObject> CreateObject(const QString&, const QString&) override {
    struct Object : RemoteObject {
      ForwardingRemote& r;
      explicit Object(ForwardingRemote& remote) : r(remote) {}
      ResultSet Qry_Data(const QStringList& args) override {
        // The statement is the last argument, behind ten leading characters that are cut off.
        // Queries go straight through without calling beforeStatement_, so look-ups keep working
        // in the tests that make statements fail.
        r.db_.OpenQuery(args.last().mid(10));
        ResultSet rs = r.db_.SharedResult();
        r.db_.ReleaseResult();
        return rs;
      }
      bool proc_data(const QStringList& args) override {
        const QString sql = args.last().mid(10);
        // The hook runs before the statement. If it throws, the statement is never executed and
        // the exception goes to the caller, which is how the failure tests below work.
        r.beforeStatement_(sql);
        return r.db_.ExecuteStatement(sql);
      }
    };
    return std::make_unique<Object>(*this);
  }

 private:
  Gateway& db_;
  std::function<void(const QString&)> beforeStatement_;
};

// The highest stored number is 010003, so the first insert tries 010004. The hook stores that
// number for someone else just before, the insert collides, and the save has to retry with 010005
// without showing a box.
TEST_F(MaintenanceCommands, ANumberTakenMeanwhileByAnotherClientIsSkipped) {
  startWindow();
  Gateway server;
  server.OpenDirect(install_.connectionString());
  int competing = 0;
  session_.gateway.UseRemote(QStringLiteral("http://127.0.0.1:1/"), SigningKeys{});
  // The factory hands the session this in-process object, so the address given to UseRemote only
  // switches the gateway to remote mode.
  session_.gateway.SetRemoteSpaceFactory([&] {
    return std::make_unique<ForwardingRemote>(server, [&](const QString& sql) {
      // Another client stores the next number between our look-up and our insert.
      if (sql.startsWith(QStringLiteral("insert")) && competing++ == 0) {
        // The counter moves only for inserts, because && skips it for other statements. Just the
        // first insert meets a competitor; the retry goes through undisturbed.
        AddEmployee(install_, "01", "010004", "別人", "1", {{"ID_NO", "R123456789"}});
      }
    });
  });
  form_->mnuClear_Click();
  Find<QLineEdit>(*form_, "txtNAME_CHI")->setText(QStringLiteral("我"));
  Find<QLineEdit>(*form_, "txtID_NO")->setText(QStringLiteral("S123456789"));
  ASSERT_TRUE(form_->mnuSave_Click());
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), QStringLiteral("0005"));
  EXPECT_EQ(StoredValue(install_, "010004", "NAME_CHI"), QStringLiteral("別人"));
  EXPECT_EQ(StoredValue(install_, "010005", "NAME_CHI"), QStringLiteral("我"));
}

// Every changing statement throws before it reaches the database. The save must return false and
// show two boxes, the general failure first and the SQL details second, with the form left as
// typed.
TEST_F(MaintenanceCommands, RemoteFailureIsNotReportedAsSaved) {
  startWindow();
  Gateway server;
  server.OpenDirect(install_.connectionString());
  session_.gateway.UseRemote(QStringLiteral("http://127.0.0.1:1/"), SigningKeys{});
  session_.gateway.SetRemoteSpaceFactory([&] {
    return std::make_unique<ForwardingRemote>(server, [](const QString&) {
      throw DatabaseError(QString(), static_cast<qint32>(0x80040E31), QStringLiteral("逾時"));
    });
  });
  Find<QLineEdit>(*form_, "txtNAME_CHI")->setText(QStringLiteral("改名"));
  EXPECT_FALSE(form_->mnuSave_Click());
  ASSERT_EQ(messages_.shown().size(), 2u);
  EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("執行失敗！"));
  EXPECT_EQ(messages_.shown()[1].title, QStringLiteral("SQL 問題"));
  EXPECT_NE(form_->statusText(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(form_->IsDirty(), 1);
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), QStringLiteral("改名"));
}

// Only statements starting with exactly "Delete" fail; the comparison is case-sensitive, so it
// depends on how the window spells its SQL. The question is answered Yes, yet the row must remain
// stored, shown and highlighted: index 1 is the second row.
TEST_F(MaintenanceCommands, ARemoteDeleteNotCarriedOutIsNotReportedAsDone) {
  startWindow();
  clickRow(2);
  Gateway server;
  server.OpenDirect(install_.connectionString());
  session_.gateway.UseRemote(QStringLiteral("http://127.0.0.1:1/"), SigningKeys{});
  session_.gateway.SetRemoteSpaceFactory([&] {
    return std::make_unique<ForwardingRemote>(server, [](const QString& sql) {
      if (sql.startsWith(QStringLiteral("Delete"))) {
        throw DatabaseError(QString(), static_cast<qint32>(0x80040E31), QStringLiteral("逾時"));
      }
    });
  });
  messages_.answerNext(MessageAnswer::Yes);
  form_->mnuDelete_Click();
  EXPECT_EQ(StoredValue(install_, "010002", "NAME_CHI"), QStringLiteral("李小華"));
  EXPECT_FALSE(form_->statusText().startsWith(QStringLiteral("已刪除")));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), QStringLiteral("0002"));
  EXPECT_EQ(gridCurrentRow(), 1);
}

}  // namespace
}  // namespace hx::test
