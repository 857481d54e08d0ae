// The 人事異動 window driven as a clerk drives it, against the fixture database.
#include "actions/frm_personnel_actions.h"
#include "data/gateway.h"
#include "support/employee_fixture.h"
#include "support/scripted_messages.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

// Runs the personnel actions window end to end: the tests set its widgets, trigger toolbar
// actions, then compare the grid, the employee label and the scripted messages with what the
// database holds. SetUp loads the fixture, adds one employee and opens the form on a fixed today
// of 2025-03-10, so a date typed in the ROC calendar (year 114 is 2025) falls predictably before
// or after it. A past date should change the employee at once, a future one should only be listed
// as pending, and an impossible one should store nothing. The form works through the shared
// gateway and message service, so both must be in place before it is built and outlive it.
class ActionsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEmployeeFixture(install_);
    install_.sql(
        "INSERT INTO HXC13 (OFF_TYPE, OFF_TYPE_DESC) VALUES ('1', '自願離職'), ('3', '退休')");
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"JOB_TITLE", "02"}, {"EMP_TYPE", "1"}});
    SetMessageService(&messages_);
    gateway_.OpenDirect(install_.connectionString());
    form_ = std::make_unique<frmPersonnelActions>(gateway_, actions::Clerk{"A001", "01"});
    form_->setToday([] { return QDate(2025, 3, 10); });
    form_->Form_Load("0001");
    form_->show();
  }
  void TearDown() override {
    // The form was built on gateway_, so it goes first; the message service is cleared last
    // because it points at messages_, a member about to be destroyed.
    form_.reset();
    gateway_.ReleaseResult();
    SetMessageService(nullptr);
  }
  // Finds the action by its data, not its caption. A key that matches no action triggers nothing,
  // so a mistyped key shows up only in the expectations that follow.
  void press(const char* key) {
    for (QAction* a : form_->Toolbar1->actions())
      if (a->data().toString() == QLatin1String(key)) a->trigger();
  }
  // An unknown code makes findData return -1, which clears the selection instead of failing here.
  void choose(QComboBox* box, const QString& code) { box->setCurrentIndex(box->findData(code)); }
  void typeInto(QLineEdit* e, const QString& text) {
    e->clear();
    // QTest types only Latin-1 keys; other text goes in as an input method would put it.
    if (text.toLatin1() == text.toUtf8()) {
      // The two encodings agree only for pure ASCII, so even an accented Latin-1 letter takes the
      // insert branch.
      QTest::keyClicks(e, text);
    } else {
      e->insert(text);
    }
  }
  QString status() { return StoredValue(install_, "010001", "STATUS_CODE").value_or("<null>"); }

  ScriptedMessages messages_;
  TempInstall install_;
  Gateway gateway_;
  std::unique_ptr<frmPersonnelActions> form_;
};

TEST_F(ActionsWindow, AClerkResignsAnEmployeeAndCancelsIt) {
  EXPECT_TRUE(form_->labEMPLOYEE->text().contains("王大明"));
  EXPECT_TRUE(form_->labEMPLOYEE->text().contains("在籍"));
  EXPECT_EQ(form_->grdActions->rowCount(), 0);
  ASSERT_EQ(form_->cboOFF_TYPE->count(), 2);

  form_->cboKIND->setCurrentIndex(form_->cboKIND->findText("離職"));
  EXPECT_TRUE(form_->cboOFF_TYPE->isEnabled());
  EXPECT_FALSE(form_->cboJOB_TITLE->isEnabled());
  // 1140301 is 2025-03-01, nine days before the fixed today, so Apply must change the employee's
  // status immediately.
  typeInto(form_->txtDATE, "1140301");
  choose(form_->cboOFF_TYPE, "3");
  typeInto(form_->txtREMK, "屆齡退休");
  press("Apply");
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(status(), "2");
  EXPECT_EQ(StoredValue(install_, "010001", "OFF_TYPE"), "3");
  ASSERT_EQ(form_->grdActions->rowCount(), 1);
  EXPECT_EQ(form_->grdActions->item(0, 0)->text(), "114/03/01");
  EXPECT_EQ(form_->grdActions->item(0, 1)->text(), "離職");
  EXPECT_TRUE(form_->grdActions->item(0, 2)->text().contains("狀態 在籍 → 未在籍"));
  EXPECT_EQ(form_->grdActions->item(0, 4)->text(), "屆齡退休");
  EXPECT_TRUE(form_->labEMPLOYEE->text().contains("未在籍"));

  // A future transfer is refused for someone who has left; the form keeps what was typed.
  form_->cboKIND->setCurrentIndex(form_->cboKIND->findText("調職"));
  typeInto(form_->txtDATE, "1140401");
  choose(form_->cboJOB_TITLE, "01");
  press("Apply");
  // ASSERT rather than EXPECT, since the next line indexes the first message.
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, "此員工114/04/01時為「未在籍」，不能辦理調職！");
  EXPECT_EQ(form_->txtDATE->text(), "1140401");
  messages_.clear();

  form_->grdActions->setCurrentCell(0, 0);
  // The answer is queued before Cancel is pressed, so it is ready when the confirmation is asked.
  messages_.answerNext(MessageAnswer::Yes);
  press("Cancel");
  EXPECT_EQ(status(), "1");
  EXPECT_EQ(form_->grdActions->rowCount(), 0);
  // The action's row must be gone from the table as well as from the grid.
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXT02"), 0);
}

TEST_F(ActionsWindow, AFutureActionIsShownAsPendingWithWhatItWillChange) {
  form_->cboKIND->setCurrentIndex(form_->cboKIND->findText("升遷"));
  typeInto(form_->txtDATE, "114/05/01");
  choose(form_->cboJOB_TITLE, "01");
  choose(form_->cboEMP_TYPE, "2");
  press("Apply");
  EXPECT_TRUE(messages_.shown().empty());
  // 114/05/01 is after the fixed today, so the stored title keeps its old value while the grid
  // already describes the change.
  EXPECT_EQ(StoredValue(install_, "010001", "JOB_TITLE"), "02");
  ASSERT_EQ(form_->grdActions->rowCount(), 1);
  EXPECT_EQ(form_->grdActions->item(0, 2)->text(), "職稱 02 → 01，身份別 1 → 2");
  EXPECT_EQ(form_->grdActions->item(0, 3)->text(), "預定，114/05/01 生效");
}

TEST_F(ActionsWindow, AWrongDateIsRefusedBeforeAnythingRuns) {
  // 1140230 would be 30 February, well formed as digits but no real day.
  typeInto(form_->txtDATE, "1140230");
  press("Apply");
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, "生效日期不正確！");
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXT02"), 0);
  ExpectAccessibleNames(*form_);
}

}  // namespace
}  // namespace hx::test
