/*
 * Drives the code-table window with simulated clicks and keys and checks what it shows, which
 * messages it raises and what ends up in the database. The fixture opens it for HX57180 with one
 * employee holding 01, so 01 is in use while 02 and 03 are free. ScriptedMessages takes the place
 * of real boxes: it records each message and gives the answer queued beforehand, so answerNext()
 * has to come before the click that asks. Stored rows are counted through install_, apart from
 * what the grid claims.
 */
#include "codetable/frm_code_table.h"
#include "data/gateway.h"
#include "data/secrets.h"
#include "relay.h"
#include "support/employee_fixture.h"
#include "ui/qt_message_service.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

class CodeTableWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEmployeeFixture(install_);
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"JOB_TITLE", "01"}});
    gateway_.OpenDirect(install_.connectionString());
    form_ = std::make_unique<frmCodeTable>(gateway_, *codetable::FindCodeTable("HX57180"));
    form_->Form_Load();
    form_->show();
    // Clicks and focus checks need a window that is really on screen. A fatal failure here keeps
    // the test body from running.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  void TearDown() override {
    // The form works on gateway_, so it goes first, before the gateway's result is released.
    form_.reset();
    gateway_.ReleaseResult();
  }

  // Finds the action by its object name and clicks its button, so the test takes the user's route
  // through the toolbar. A failed assertion returns from this helper only; the test itself goes
  // on.
  void press(const char* key) {
    QAction* a = form_->Toolbar1->findChild<QAction*>(QStringLiteral("Toolbar1_") + key);
    ASSERT_NE(a, nullptr) << key;
    QTest::mouseClick(form_->Toolbar1->widgetForAction(a), Qt::LeftButton);
  }
  void clickRow(int row) {
    QTableWidget* g = form_->grdCodes;
    // The rectangle is in viewport coordinates, so the click is sent to the viewport and not to
    // the table widget.
    const QRect r = g->visualItemRect(g->item(row, 0));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  }
  // Replaces the whole content of the field; an empty text just clears it. The focus stays on e,
  // while keys() alone adds to what is there.
  void type(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    keys(e, text);
  }
  // Typed one character at a time, Chinese included.
  static void keys(QWidget* w, const QString& text) {
    // The character travels as the event's text with an unknown key, because Chinese characters
    // have no key code of their own.
    for (const QChar ch : text)
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
  }
  QStringList grid() const {
    QStringList out;
    for (int r = 0; r < form_->grdCodes->rowCount(); ++r)
      out << form_->grdCodes->item(r, 0)->text() + u'=' + form_->grdCodes->item(r, 1)->text();
    return out;
  }
  int stored(const QString& where) {
    return CountRows(install_, "SELECT COUNT(*) FROM HXC08 WHERE " + where);
  }

  // Declared first, so it is destroyed last and outlives the form that sends messages to it.
  ScriptedMessages messages_;
  TempInstall install_;
  Gateway gateway_;
  std::unique_ptr<frmCodeTable> form_;
};

TEST_F(CodeTableWindow, OpensOnTheTableWithTheFirstCodeChosen) {
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("職稱資料維護 (HXC08)"));
  EXPECT_EQ(grid(), QStringList({"01=經理", "02=專員", "03=助理"}));
  EXPECT_EQ(form_->txtCODE->text(), QStringLiteral("01"));
  EXPECT_EQ(form_->txtDESC->text(), QStringLiteral("經理"));
  clickRow(2);
  EXPECT_EQ(form_->chosenCode(), QStringLiteral("03"));
  EXPECT_EQ(form_->txtDESC->text(), QStringLiteral("助理"));
}

TEST_F(CodeTableWindow, NewThenSaveAddsTheCodeAndChoosesIt) {
  press("Clear");
  // With no code chosen, Save adds a row; with one chosen it changes that row.
  EXPECT_FALSE(form_->chosenCode());
  EXPECT_TRUE(form_->txtCODE->text().isEmpty());
  EXPECT_TRUE(form_->txtCODE->hasFocus());
  keys(form_->txtCODE, "04");
  QTest::keyClick(form_->txtCODE, Qt::Key_Return);
  EXPECT_TRUE(form_->txtDESC->hasFocus());
  keys(form_->txtDESC, QStringLiteral("工程師"));
  press("Save");
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(grid().last(), QStringLiteral("04=工程師"));
  EXPECT_EQ(form_->chosenCode(), QStringLiteral("04"));
  // 04 sorts behind the three existing codes, so its row is index 3, and the selection must have
  // followed it there.
  EXPECT_EQ(form_->grdCodes->currentRow(), 3);
  EXPECT_EQ(form_->status_->text(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(stored("JOB_TITLE='04' AND JOB_TITLE_DESC='工程師'"), 1);
}

TEST_F(CodeTableWindow, RefusedSaveKeepsWhatWasTyped) {
  press("Clear");
  type(form_->txtCODE, "02");
  type(form_->txtDESC, QStringLiteral("重複"));
  press("Save");
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("代碼「02」已經存在！"));
  EXPECT_EQ(messages_.shown()[0].title, QStringLiteral("檢查"));
  EXPECT_EQ(form_->txtCODE->text(), QStringLiteral("02"));
  EXPECT_EQ(form_->txtDESC->text(), QStringLiteral("重複"));
  EXPECT_TRUE(form_->txtCODE->hasFocus());
  // Still nothing chosen, so the next Save is again an attempt to add.
  EXPECT_FALSE(form_->chosenCode());
  EXPECT_EQ(stored("JOB_TITLE_DESC='重複'"), 0);

  // Drops the recorded messages so that the counts and indexes below start from zero.
  messages_.clear();
  type(form_->txtCODE, "09");
  type(form_->txtDESC, "");
  press("Save");
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("請輸入說明！"));
  EXPECT_EQ(messages_.shown()[0].title, QStringLiteral("注意"));
  EXPECT_TRUE(form_->txtDESC->hasFocus());
  EXPECT_EQ(form_->txtCODE->text(), QStringLiteral("09"));
}

TEST_F(CodeTableWindow, SaveOnAChosenCodeChangesIt) {
  clickRow(1);
  type(form_->txtCODE, "05");
  type(form_->txtDESC, QStringLiteral("資深專員"));
  press("Save");
  EXPECT_TRUE(messages_.shown().empty());
  // The list stays in code order after a rename: 05 now stands behind 03, not in the old place of
  // 02.
  EXPECT_EQ(grid(), QStringList({"01=經理", "03=助理", "05=資深專員"}));
  EXPECT_EQ(form_->chosenCode(), QStringLiteral("05"));

  // 01 is held by an employee: its code stays, with the number of employees in the message.
  clickRow(0);
  type(form_->txtCODE, "06");
  press("Save");
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text,
            QStringLiteral("代碼「01」已有 1 位員工使用，不可以修改代碼！"));
  EXPECT_EQ(form_->txtCODE->text(), QStringLiteral("06"));
  EXPECT_EQ(stored("JOB_TITLE='01'"), 1);
}

TEST_F(CodeTableWindow, DeleteAsksFirstAndRefusesAUsedCode) {
  clickRow(2);
  messages_.answerNext(MessageAnswer::No);
  press("Delete");
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("確定要刪除代碼「03」嗎？"));
  EXPECT_EQ(messages_.shown()[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(stored("JOB_TITLE='03'"), 1);

  messages_.answerNext(MessageAnswer::Yes);
  press("Delete");
  EXPECT_EQ(stored("JOB_TITLE='03'"), 0);
  EXPECT_EQ(grid(), QStringList({"01=經理", "02=專員"}));
  EXPECT_EQ(form_->status_->text(), QStringLiteral("刪除完畢！"));

  messages_.clear();
  clickRow(0);
  messages_.answerNext(MessageAnswer::Yes);
  press("Delete");
  // The question comes first and the refusal second, so the use of the code is reported only after
  // the user has said Yes.
  ASSERT_EQ(messages_.shown().size(), 2u);
  EXPECT_EQ(messages_.shown()[1].text, QStringLiteral("代碼「01」已有 1 位員工使用，不可以刪除！"));
  EXPECT_EQ(stored("JOB_TITLE='01'"), 1);

  messages_.clear();
  // Clears the selection. Delete then asks nothing and only says that a code must be chosen.
  press("Clear");
  press("Delete");
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("請先選擇要刪除的代碼"));
}

TEST_F(CodeTableWindow, DatabaseErrorIsShownAndTheFormKeepsItsText) {
  // The gateway is already open; the form gets this text for the connection line of its error
  // message.
  form_->setConnectionString(install_.connectionString());
  RefuseStatements(install_, "HXC08", "INSERT", QStringLiteral("不准新增代碼"));
  press("Clear");
  type(form_->txtCODE, "07");
  type(form_->txtDESC, QStringLiteral("顧問"));
  press("Save");
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].title, QStringLiteral("資料庫錯誤"));
  EXPECT_TRUE(messages_.shown()[0].text.contains(QStringLiteral("不准新增代碼")));
  // What failed and what to do first, then the connection in use.
  const QStringList lines = messages_.shown()[0].text.split(u'\n');
  // Guards the indexes used below, which go up to 2.
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], QStringLiteral("存檔失敗，代碼未儲存，畫面上的資料保持不變；"
                                     "若一再發生，請將以下訊息告知系統人員。"));
  // The connection is shown with its password masked, never as the plain text given to the form.
  EXPECT_EQ(lines[2], QStringLiteral("連線字串：") + MaskPassword(install_.connectionString()));
  EXPECT_EQ(form_->txtCODE->text(), QStringLiteral("07"));
  EXPECT_EQ(form_->txtDESC->text(), QStringLiteral("顧問"));
  EXPECT_NE(form_->status_->text(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(stored("JOB_TITLE='07'"), 0);
}

// The question of 刪除 in the real box: No is the default, so Enter keeps the code.
TEST_F(CodeTableWindow, EnterOnTheDeleteQuestionKeepsTheCode) {
  QtMessageService boxes;
  SetMessageService(&boxes);
  clickRow(2);
  QString question;
  bool noIsDefault = false;
  // Has to be queued before the click: the box blocks inside press() until it is closed, and its
  // own event loop is what runs this timer.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    question = box->text();
    noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
    // Enter presses the default button. If that were Yes, the checks on the stored row and the
    // grid below would fail.
    QTest::keyClick(box, Qt::Key_Return);
  });
  press("Delete");
  // boxes is local to this test, so the scripted service is put back before it goes out of scope.
  SetMessageService(&messages_);
  EXPECT_EQ(question, QStringLiteral("確定要刪除代碼「03」嗎？"));
  EXPECT_TRUE(noIsDefault);
  EXPECT_EQ(stored("JOB_TITLE='03'"), 1);
  EXPECT_EQ(grid(), QStringList({"01=經理", "02=專員", "03=助理"}));
  EXPECT_NE(form_->status_->text(), QStringLiteral("刪除完畢！"));
}

// Another user changed the chosen code after the window read it: the save is refused, the
// fields keep what was typed, and the list shows what is stored now; saving again then
// changes the row as now shown.
TEST_F(CodeTableWindow, ASaveOverAnotherUsersChangeIsRefusedAndTheListRefreshed) {
  clickRow(1);
  // Runs after the click has read the row, so the window now holds an outdated description of 02.
  install_.sql("UPDATE HXC08 SET JOB_TITLE_DESC='資深專員' WHERE JOB_TITLE='02'");
  type(form_->txtDESC, QStringLiteral("專員甲"));
  press("Save");
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("此代碼已被其他使用者變更，請重新整理"));
  EXPECT_EQ(messages_.shown()[0].title, QStringLiteral("檢查"));
  EXPECT_EQ(stored("JOB_TITLE='02' AND JOB_TITLE_DESC='資深專員'"), 1);
  EXPECT_EQ(form_->txtDESC->text(), QStringLiteral("專員甲"));
  EXPECT_EQ(grid(), QStringList({"01=經理", "02=資深專員", "03=助理"}));
  EXPECT_NE(form_->status_->text(), QStringLiteral("存檔完畢！"));

  // The refusal also refreshed the row the window compares with. This Save starts from the
  // description now shown and goes through with the text still in the field.
  messages_.clear();
  press("Save");
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(grid(), QStringList({"01=經理", "02=專員甲", "03=助理"}));

  // Deleted meanwhile: a delete says so and changes nothing.
  clickRow(2);
  // The code is untouched; a different description alone is enough to refuse the delete.
  install_.sql("UPDATE HXC08 SET JOB_TITLE_DESC='助理員' WHERE JOB_TITLE='03'");
  messages_.answerNext(MessageAnswer::Yes);
  press("Delete");
  ASSERT_EQ(messages_.shown().size(), 2u);
  EXPECT_EQ(messages_.shown()[1].text, QStringLiteral("此代碼已被其他使用者變更，請重新整理"));
  EXPECT_EQ(stored("JOB_TITLE='03'"), 1);
}

TEST_F(CodeTableWindow, FieldsAreNamedByTheirCaptions) {
  EXPECT_EQ(AccessibleName(form_->txtCODE), QStringLiteral("代碼"));
  EXPECT_EQ(AccessibleName(form_->txtDESC), QStringLiteral("說明"));
  ExpectAccessibleNames(*form_);
}

// A code in use is refused with its message before any statement is sent.
TEST_F(CodeTableWindow, ACodeInUseIsRefusedBeforeAnyStatement) {
  // A second form works through a relay that records the statements sent, so the test can tell a
  // refusal by the early check from one that needed the database to reject the change.
  Relay relay(install_.connectionString());
  Gateway remote;
  relay.Serve(remote);
  frmCodeTable form(remote, *codetable::FindCodeTable("HX57180"));
  form.Form_Load();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_EQ(form.chosenCode(), QStringLiteral("01"));
  // Answers the delete question. The save that follows asks nothing, so one answer is enough.
  messages_.answerNext(MessageAnswer::Yes);
  form.mnuDelete_Click();
  form.txtCODE->setText(QStringLiteral("09"));
  form.mnuSave_Click();
  // In order: the delete question, the refusal to delete, and the refusal to change the code.
  ASSERT_EQ(messages_.shown().size(), 3u);
  EXPECT_EQ(messages_.shown()[1].text, QStringLiteral("代碼「01」已有 1 位員工使用，不可以刪除！"));
  EXPECT_EQ(messages_.shown()[2].text,
            QStringLiteral("代碼「01」已有 1 位員工使用，不可以修改代碼！"));
  // The form loaded its list through the same relay, so plain reads are not counted among these
  // statements.
  EXPECT_EQ(relay.statements, QStringList());
  EXPECT_EQ(stored("JOB_TITLE='01'"), 1);
  remote.ReleaseResult();
}

}  // namespace
}  // namespace hx::test
