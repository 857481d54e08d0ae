/*
 * Drives the employee window with simulated keys, clicks and focus moves, and checks where focus
 * lands, which page is in front, which boxes appear, what the status line says and whether the
 * record counts as changed. The fixture first stores two employees and three zip rows; start()
 * then opens and activates the window, and has to run before a test touches form_. Boxes pile up
 * in messages_, so a test that expects exactly one clears the list beforehand. Field checks run on
 * an attempt to leave, and some of them run later from the event loop, which is why several tests
 * process events before they assert. The last test replaces the recorder with real modal boxes.
 */
#include "support/employee_fixture.h"
#include "ui/click_label.h"
#include "ui/multi_line_edit.h"
#include "ui/qt_message_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

class FieldEntryTest : public MaintenanceWindowTest {
 protected:
  // GoogleTest runs only the most derived SetUp, so the base one must be called here or its
  // preparation is skipped.
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    // Later tests rely on these values: the address has a zip row below but no zip of its own is
    // given, SEX_TYPE 2 shows as list index 1, and no blood type is given, so that list starts
    // empty. The birth date is stored as a Gregorian 1976, while the field takes the year as 65
    // (1976 - 1911).
    AddEmployee(install_, "01", "010001", "王大明", "1",
                {{"NAME_ENG", "David Wang"},
                 {"ID_NO", "A123456789"},
                 {"SEX_TYPE", "2"},
                 {"BIRTH_DATE", "19760809"},
                 {"ADDR_DOMI", "臺北市中正區忠孝西路一段"},
                 {"REMK", "備註"}});
    // A second record to switch to, which also gives the grid a second row to click.
    AddEmployee(install_, "01", "010002", "李小華", "1", {{"ID_NO", "B223456789"}});
    // The doubled quote stores 臺北'市中正區, a description that can be found only if the look-up
    // escapes the quote in its own query. Neither 新竹市 nor 嘉義市 is among these rows, so the zips
    // expected for them do not come from this insert.
    install_.sql(
        QStringLiteral("INSERT INTO HXC11 (ZIP_CODE, ZIP_DESC) VALUES ('100', '臺北市中正區'),"
                       " ('106', '臺北市大安區'), ('999', '臺北''市中正區');"));
  }

  // The window started and made the active one, so focus events flow as for a user.
  void start() {
    startWindow();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }

  // Null when no widget of the application has focus, so a comparison with a field then fails
  // instead of passing by accident.
  QWidget* focused() const { return QApplication::focusWidget(); }

  // QTest delivers the key to the widget it is given, whichever one has focus. The widget should
  // therefore be focused first, or the press would not be one a user could make.
  void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w, k, mods);
  }

  // Replaces the field's text by typing, as a user who selected it all.
  void retype(QLineEdit* field, const QString& text) {
    // Focus comes first, so a field being left is dealt with before the new text goes in. With an
    // empty text just the clearing remains, which is how the tests empty a field.
    field->setFocus();
    field->clear();
    typeInto(field, text);
  }

  // A click as the window system delivers it: through the window, before any control.
  void clickThroughWindow(QWidget* w, QPoint local = QPoint()) {
    // A null point stands for the centre. As QPoint(0, 0) is null too, the top left corner cannot
    // be asked for.
    if (local.isNull()) local = w->rect().center();
    // The window finds the control under the point by itself, so the widget has to be on the page
    // in front; otherwise the click lands on whatever is shown there.
    QTest::mouseClick(form_->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      w->mapTo(form_.get(), local));
  }

  // Counts the boxes since messages_ was last cleared, so a second box raised by the same action
  // fails here as well as a missing one.
  void expectOneBox(const QString& text, const QString& title) {
    // Fatal, because front() on an empty list is undefined. It ends this helper alone; the calling
    // test goes on.
    ASSERT_EQ(messages_.shown().size(), 1u);
    const RecordedMessage& m = messages_.shown().front();
    EXPECT_EQ(m.text, text);
    EXPECT_EQ(m.title, title);
    EXPECT_EQ(m.icon, MessageIcon::None);
    EXPECT_EQ(m.buttons, MessageButtons::Ok);
  }
};

// Text fields give up focus on Up, Down and Enter as they do on Tab, and the order runs across
// both pages, so a move may have to change the page as well.
TEST_F(FieldEntryTest, ArrowsAndEnterFollowTheOneFocusOrder) {
  start();
  ASSERT_EQ(Find<QTabWidget>(*form_, "SSTab1")->currentIndex(), 0);

  // Down from the last field of page 1 skips the hidden card number and brings page 2 up.
  Find<QLineEdit>(*form_, "txtTRANS_ACNT_NO")->setFocus();
  key(Find<QLineEdit>(*form_, "txtTRANS_ACNT_NO"), Qt::Key_Down);
  EXPECT_EQ(focused(), Find<QComboBox>(*form_, "cboNATI_CODE"));
  EXPECT_EQ(Find<QTabWidget>(*form_, "SSTab1")->currentIndex(), 1);
  // A widget on a tab page that is not in front is not visible, so this proves that the page was
  // raised and not merely that focus moved.
  EXPECT_TRUE(Find<QComboBox>(*form_, "cboNATI_CODE")->isVisible());

  // Shift+Tab goes back over the pages the same way.
  key(Find<QComboBox>(*form_, "cboNATI_CODE"), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtTRANS_ACNT_NO"));
  EXPECT_EQ(Find<QTabWidget>(*form_, "SSTab1")->currentIndex(), 0);
  key(Find<QLineEdit>(*form_, "txtTRANS_ACNT_NO"), Qt::Key_Tab);
  EXPECT_EQ(focused(), Find<QComboBox>(*form_, "cboNATI_CODE"));
  EXPECT_EQ(Find<QTabWidget>(*form_, "SSTab1")->currentIndex(), 1);

  // Tab from the grid at the head of the order goes to the first field, on its page.
  grid()->setFocus();
  key(grid(), Qt::Key_Tab);
  EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtNAME_CHI"));
  EXPECT_EQ(Find<QTabWidget>(*form_, "SSTab1")->currentIndex(), 0);
  // After the tab strip, the last of the order, it wraps around to the grid.
  Find<QTabWidget>(*form_, "SSTab1")->tabBar()->setFocus();
  key(Find<QTabWidget>(*form_, "SSTab1")->tabBar(), Qt::Key_Tab);
  EXPECT_EQ(focused(), grid());

  // The rows are independent, since the loop focuses the starting widget itself. They mix both
  // pages and cover the places where the order skips a field or passes between a list, a text
  // field and a multi-line edit.
  const struct {
    QWidget* from;
    Qt::Key key;
    QWidget* to;
  } moves[] = {
      {Find<QLineEdit>(*form_, "txtNAME_ENG"), Qt::Key_Up, Find<QLineEdit>(*form_, "txtNAME_CHI")},
      {Find<QLineEdit>(*form_, "txtNAME_CHI"), Qt::Key_Up,
       grid()},  // the display-only number is skipped
      {Find<QLineEdit>(*form_, "txtNAME_CHI"), Qt::Key_Return,
       Find<QLineEdit>(*form_, "txtNAME_ENG")},
      {Find<QLineEdit>(*form_, "txtID_NO"), Qt::Key_Enter, Find<QComboBox>(*form_, "cboJOB_TITLE")},
      {Find<QComboBox>(*form_, "cboJOB_TITLE"), Qt::Key_Return,
       Find<QLineEdit>(*form_, "txtBIRTH_DATE")},
      {Find<QLineEdit>(*form_, "txtLAB_OUT_DATE"), Qt::Key_Down,
       Find<QLineEdit>(*form_, "txtCONT_ST")},  // display-only and hidden
      {Find<QComboBox>(*form_, "cboEDUC_GRADE"), Qt::Key_Return,
       Find<QLineEdit>(*form_, "txtEDUC_DESC")},
      {Find<QLineEdit>(*form_, "txtEDUC_DESC"), Qt::Key_Up,
       Find<QComboBox>(*form_, "cboEDUC_GRADE")},
      {Find<MultiLineEdit>(*form_, "txtREMK_1"), Qt::Key_Down,
       Find<MultiLineEdit>(*form_, "txtREMK")},
      {Find<MultiLineEdit>(*form_, "txtREMK"), Qt::Key_Up,
       Find<MultiLineEdit>(*form_, "txtREMK_1")},
      {Find<QLineEdit>(*form_, "txtEMER_RELA"), Qt::Key_Down,
       Find<QCheckBox>(*form_, "chkOFF_DUTY")},
      {Find<QComboBox>(*form_, "cboNATI_CODE"), Qt::Key_Return,
       Find<QComboBox>(*form_, "cboEDUC_GRADE")},
  };
  for (const auto& m : moves) {
    m.from->setFocus();
    // Without this check, a start widget that did not take focus would look like a wrong
    // destination. The name in the message tells which row failed.
    ASSERT_EQ(focused(), m.from) << m.from->objectName().toStdString();
    key(m.from, m.key);
    EXPECT_EQ(focused(), m.to) << m.from->objectName().toStdString();
  }

  // Enter in the remark moves on and types no line break.
  Find<MultiLineEdit>(*form_, "txtREMK")->setFocus();
  // Moving the cursor drops the selection made on entry. A Return that got through would then add
  // a break after 備註, which the text comparison below would catch.
  Find<MultiLineEdit>(*form_, "txtREMK")->moveCursor(QTextCursor::End);
  key(Find<MultiLineEdit>(*form_, "txtREMK"), Qt::Key_Return);
  EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtEMER_NAME_CHI"));
  EXPECT_EQ(Find<MultiLineEdit>(*form_, "txtREMK")->text(), QStringLiteral("備註"));
  // The moves above also leave the ID and date fields, whose stored values must pass their checks
  // without a box.
  EXPECT_TRUE(messages_.shown().empty());
}

// In a list, Up and Down change the entry and keep the focus, unlike in a text field; Enter is the
// key that moves on from a list.
TEST_F(FieldEntryTest, ArrowsStepThroughACodeList) {
  start();
  Find<QComboBox>(*form_, "cboBLOOD_TYPE")->setFocus();
  // An index of -1 means that no entry is chosen. Two Downs therefore go from -1 over 0 to 1, and
  // one Up goes back to 0.
  ASSERT_EQ(Find<QComboBox>(*form_, "cboBLOOD_TYPE")->currentIndex(), -1);
  // Taking focus is not an edit, so the change mark seen further down must come from the arrow
  // keys.
  ASSERT_EQ(form_->IsDirty(), 0);
  key(Find<QComboBox>(*form_, "cboBLOOD_TYPE"), Qt::Key_Down);
  key(Find<QComboBox>(*form_, "cboBLOOD_TYPE"), Qt::Key_Down);
  EXPECT_EQ(focused(), Find<QComboBox>(*form_, "cboBLOOD_TYPE"));
  EXPECT_EQ(Find<QComboBox>(*form_, "cboBLOOD_TYPE")->currentIndex(), 1);
  EXPECT_EQ(form_->IsDirty(), 1);
  key(Find<QComboBox>(*form_, "cboBLOOD_TYPE"), Qt::Key_Up);
  EXPECT_EQ(focused(), Find<QComboBox>(*form_, "cboBLOOD_TYPE"));
  EXPECT_EQ(Find<QComboBox>(*form_, "cboBLOOD_TYPE")->currentIndex(), 0);
}

TEST_F(FieldEntryTest, EnteringSelectsTheTextAndClearsTheStatusLine) {
  start();
  form_->ReportStatus(QStringLiteral("存檔完畢！"));
  Find<QLineEdit>(*form_, "txtNAME_CHI")->setFocus();
  key(Find<QLineEdit>(*form_, "txtNAME_CHI"), Qt::Key_Down);
  ASSERT_EQ(focused(), Find<QLineEdit>(*form_, "txtNAME_ENG"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_ENG")->selectedText(), QStringLiteral("David Wang"));
  EXPECT_EQ(form_->statusText(), QString());

  // The multi-line remark is selected as a whole as well.
  Find<MultiLineEdit>(*form_, "txtREMK_1")->setFocus();
  key(Find<MultiLineEdit>(*form_, "txtREMK_1"), Qt::Key_Down);
  ASSERT_EQ(focused(), Find<MultiLineEdit>(*form_, "txtREMK"));
  EXPECT_EQ(Find<MultiLineEdit>(*form_, "txtREMK")->textCursor().selectedText(),
            QStringLiteral("備註"));

  // Entering a zip field keeps the status line; Tab is no key typed into the field.
  Find<QLineEdit>(*form_, "txtADDR_DOMI")->setFocus();
  // Reported after the address has focus, because entering an ordinary text field clears the line,
  // as shown above for txtNAME_ENG.
  form_->ReportStatus(QStringLiteral("新增完請按[存檔]鈕"));
  key(Find<QLineEdit>(*form_, "txtADDR_DOMI"), Qt::Key_Tab);
  ASSERT_EQ(focused(), Find<QLineEdit>(*form_, "txtZIP_CODE_DOMI"));
  EXPECT_EQ(form_->statusText(), QStringLiteral("新增完請按[存檔]鈕"));
  // The record was given no zip. Leaving the address looked it up from 臺北市中正, and the selection
  // covers the result, so the zip is filled in before the field's text is selected.
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtZIP_CODE_DOMI")->selectedText(), QStringLiteral("100"));

  // Any key in a text field clears it, a zip field included.
  typeInto(Find<QLineEdit>(*form_, "txtZIP_CODE_DOMI"), QStringLiteral("1"));
  EXPECT_EQ(form_->statusText(), QString());
  form_->ReportStatus(QStringLiteral("x"));
  // Left changes no text, so it is the key press itself that clears the line and not an edit.
  key(Find<QLineEdit>(*form_, "txtZIP_CODE_DOMI"), Qt::Key_Left);
  EXPECT_EQ(form_->statusText(), QString());

  // Of the code lists only the job title clears it on a typed character (one that chooses an
  // entry is an edit, which clears it in any list).
  form_->ReportStatus(QStringLiteral("x"));
  typeInto(Find<QComboBox>(*form_, "cboEMP_TYPE"), QStringLiteral("Z"));
  EXPECT_EQ(form_->statusText(), QStringLiteral("x"));
  typeInto(Find<QComboBox>(*form_, "cboJOB_TITLE"), QStringLiteral("經"));
  EXPECT_EQ(form_->statusText(), QString());
}

// Goes through the inputs one at a time, with a freshly shown record for each, so that a single
// input that fails to report its edits is found and named.
TEST_F(FieldEntryTest, EveryEditableFieldAndListMarksTheRecordChanged) {
  start();
  const std::vector<QWidget*> texts = {
      Find<QLineEdit>(*form_, "txtNAME_CHI"),      Find<QLineEdit>(*form_, "txtNAME_ENG"),
      Find<QLineEdit>(*form_, "txtID_NO"),         Find<QLineEdit>(*form_, "txtBIRTH_DATE"),
      Find<QLineEdit>(*form_, "txtARRI_DATE"),     Find<QLineEdit>(*form_, "txtLAB_IN_DATE"),
      Find<QLineEdit>(*form_, "txtLAB_OUT_DATE"),  Find<QLineEdit>(*form_, "txtCONT_ST"),
      Find<QLineEdit>(*form_, "txtCONT_END"),      Find<QLineEdit>(*form_, "txtTRANS_ACNT_NO"),
      Find<QLineEdit>(*form_, "txtEDUC_DESC"),     Find<QLineEdit>(*form_, "txtADDR_DOMI"),
      Find<QLineEdit>(*form_, "txtZIP_CODE_DOMI"), Find<QLineEdit>(*form_, "txtADDR_CONT"),
      Find<QLineEdit>(*form_, "txtZIP_CODE_CONT"), Find<QLineEdit>(*form_, "txtTEL_CONT"),
      Find<QLineEdit>(*form_, "txtTEL_CONT_1"),    Find<QLineEdit>(*form_, "txtMOBILE_PHONE"),
      Find<QLineEdit>(*form_, "txtEMAIL"),         Find<MultiLineEdit>(*form_, "txtREMK_1"),
      Find<MultiLineEdit>(*form_, "txtREMK"),      Find<QLineEdit>(*form_, "txtEMER_NAME_CHI"),
      Find<QLineEdit>(*form_, "txtEMER_CELL"),     Find<QLineEdit>(*form_, "txtEMER_TEL_O"),
      Find<QLineEdit>(*form_, "txtEMER_TEL_H"),    Find<QLineEdit>(*form_, "txtEMER_RELA")};
  // Guards the list itself: a field dropped from it by mistake would otherwise go untested without
  // notice.
  ASSERT_EQ(texts.size(), 26u);
  for (QWidget* w : texts) {
    // Showing the record again resets the mark. Otherwise it would stay 1 from the field before
    // and prove nothing about this one. It also discards the lone "1" typed there, which some
    // fields would refuse on leaving.
    form_->ShowEmployee(QStringLiteral("010001"));
    ASSERT_EQ(form_->IsDirty(), 0);
    typeInto(w, QStringLiteral("1"));
    EXPECT_EQ(form_->IsDirty(), 1) << w->objectName().toStdString();
  }
  for (QComboBox* c : CodeCombos(*form_)) {
    form_->ShowEmployee(QStringLiteral("010001"));
    c->setFocus();
    // A key that runs against the end of the list changes nothing, so the direction depends on the
    // position. With three entries, index -1 or 1 goes Down, while index 2 gives 3 < 3, which is
    // false, and goes Up. The list needs a second entry if its last one is already chosen.
    key(c, c->currentIndex() + 1 < c->count() ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(form_->IsDirty(), 1) << c->objectName().toStdString();
  }
  // Choosing the entry already shown from the open list is a choice as well.
  form_->ShowEmployee(QStringLiteral("010001"));
  const int shown = Find<QComboBox>(*form_, "cboSEX_TYPE")->currentIndex();
  ASSERT_EQ(shown, 1);
  Find<QComboBox>(*form_, "cboSEX_TYPE")->showPopup();
  // The key goes to the open list and picks the highlighted entry, which is the current one. As
  // the index stays at 1, the mark cannot come from a change of index.
  QTest::keyClick(Find<QComboBox>(*form_, "cboSEX_TYPE")->view(), Qt::Key_Return);
  EXPECT_EQ(Find<QComboBox>(*form_, "cboSEX_TYPE")->currentIndex(), shown);
  EXPECT_EQ(form_->IsDirty(), 1);
}

// Years count from 1911, so 65 is 1976. Leaving the field either rewrites the date with slashes
// and moves on, or shows a box and keeps text and focus.
TEST_F(FieldEntryTest, DatesAreJudgedAndShownWithSlashes) {
  start();
  // Six digits are read as two for the year, seven as three: 650809 becomes 65/08/09 and 1000101
  // becomes 100/01/01. Three blanks fall in the refused group; they are not the same as an empty
  // field, which passes further down.
  const struct {
    QString typed;
    QString shown;  // empty: refused, kept as typed
  } cases[] = {
      {"650809", "65/08/09"}, {"98/01/15", "98/01/15"}, {"1000101", "100/01/01"}, {"   ", ""},
      {"0980115", ""},   // a year below 100 written with seven digits
      {"98/02/30", ""},  // no such day
      {"19760809", ""},  // Gregorian
      {"65089", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // expectOneBox() wants a single box per case, so those of the cases before must go first.
    messages_.clear();
    retype(Find<QLineEdit>(*form_, "txtBIRTH_DATE"), c.typed);
    key(Find<QLineEdit>(*form_, "txtBIRTH_DATE"), Qt::Key_Return);
    if (!c.shown.isEmpty()) {
      EXPECT_TRUE(messages_.shown().empty());
      EXPECT_EQ(Find<QLineEdit>(*form_, "txtBIRTH_DATE")->text(), c.shown);
      EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtARRI_DATE"));
    } else {
      expectOneBox(QStringLiteral("日期格式錯誤"), QStringLiteral("注意"));
      EXPECT_EQ(Find<QLineEdit>(*form_, "txtBIRTH_DATE")->text(), c.typed);
      EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtBIRTH_DATE"));
      // The refused text is selected as a whole, so the user can type straight over it.
      EXPECT_EQ(Find<QLineEdit>(*form_, "txtBIRTH_DATE")->selectedText(), c.typed);
    }
  }
  // An empty date passes unjudged; so does every other date field's.
  messages_.clear();
  for (QLineEdit* e :
       {Find<QLineEdit>(*form_, "txtBIRTH_DATE"), Find<QLineEdit>(*form_, "txtARRI_DATE"),
        Find<QLineEdit>(*form_, "txtLAB_IN_DATE"), Find<QLineEdit>(*form_, "txtLAB_OUT_DATE"),
        Find<QLineEdit>(*form_, "txtCONT_ST"), Find<QLineEdit>(*form_, "txtCONT_END")}) {
    retype(e, QString());
    key(e, Qt::Key_Return);
    EXPECT_NE(focused(), e) << e->objectName().toStdString();
    // Month 13, which no reading of six digits can accept.
    retype(e, QStringLiteral("981301"));
    key(e, Qt::Key_Return);
    EXPECT_EQ(focused(), e) << e->objectName().toStdString();
    // The refused date has to go before the next field takes focus, or leaving this one would
    // raise another box and spoil the count below.
    retype(e, QString());
  }
  // One box for the bad date in each of the six fields, and none for the empty ones.
  EXPECT_EQ(messages_.shown().size(), 6u);
}

TEST_F(FieldEntryTest, ContractLengthIsCountedWhenBothDatesAreThere) {
  start();
  // The label is hidden on the form, so the checks below read its text and not what a user sees.
  ASSERT_TRUE(Find<QLabel>(*form_, "labCONT_MON")->isHidden());
  // The expected counts fit the month of the day after the end minus the month of the start, with
  // the days ignored. From 98/01/31 to 98/02/28 the next day is 98/03/01, so 3 - 1 = 2. From
  // 98/01/31 to 98/01/30 the next day is still in January, so the count is 0. An end before the
  // start may give a negative count: 98/05/01 to 98/03/31 gives 4 - 5 = -1.
  const struct {
    QString start, end, months;
  } cases[] = {
      {"980101", "981231", "12"}, {"980115", "990114", "12"}, {"980115", "980131", "1"},
      {"980131", "980130", "0"},  {"980131", "980228", "2"},  {"980501", "980331", "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.start + " " + c.end).toStdString());
    retype(Find<QLineEdit>(*form_, "txtCONT_ST"), c.start);
    key(Find<QLineEdit>(*form_, "txtCONT_ST"), Qt::Key_Return);
    ASSERT_EQ(focused(), Find<QLineEdit>(*form_, "txtCONT_END"));
    retype(Find<QLineEdit>(*form_, "txtCONT_END"), c.end);
    key(Find<QLineEdit>(*form_, "txtCONT_END"), Qt::Key_Return);
    EXPECT_EQ(Find<QLabel>(*form_, "labCONT_MON")->text(), c.months);
  }
  // Leaving the start alone counts as well.
  retype(Find<QLineEdit>(*form_, "txtCONT_ST"), QStringLiteral("980331"));
  // The end is still 98/03/31 from the last case, and the day after it lies in April, so the count
  // is 4 - 3 = 1. The label held -1 before, so the change shows that leaving the start is enough.
  key(Find<QLineEdit>(*form_, "txtCONT_ST"), Qt::Key_Up);
  EXPECT_EQ(Find<QLabel>(*form_, "labCONT_MON")->text(), QStringLiteral("1"));

  // An empty end, or a refused date, leaves the count as it was.
  retype(Find<QLineEdit>(*form_, "txtCONT_END"), QString());
  key(Find<QLineEdit>(*form_, "txtCONT_END"), Qt::Key_Return);
  retype(Find<QLineEdit>(*form_, "txtCONT_ST"), QStringLiteral("970101"));
  key(Find<QLineEdit>(*form_, "txtCONT_ST"), Qt::Key_Return);
  EXPECT_EQ(Find<QLabel>(*form_, "labCONT_MON")->text(), QStringLiteral("1"));
  retype(Find<QLineEdit>(*form_, "txtCONT_END"), QStringLiteral("98/02/30"));
  key(Find<QLineEdit>(*form_, "txtCONT_END"), Qt::Key_Return);
  EXPECT_EQ(Find<QLabel>(*form_, "labCONT_MON")->text(), QStringLiteral("1"));
  // Nothing clears messages_ in this test, so the one box is the refusal of 98/02/30; the counted
  // cases and the empty end raised none.
  EXPECT_EQ(messages_.shown().size(), 1u);
  // Another record does not recount it.
  retype(Find<QLineEdit>(*form_, "txtCONT_END"), QString());
  form_->ShowEmployee(QStringLiteral("010002"));
  EXPECT_EQ(Find<QLabel>(*form_, "labCONT_MON")->text(), QStringLiteral("1"));
}

TEST_F(FieldEntryTest, NoChineseFieldsRefuseDoubleByteAndUnwritableCharacters) {
  start();
  // Only the kind of character is judged here, not the form of the number, which is why an e-mail
  // address passes in the ID field.
  const struct {
    QString typed;
    bool passes;
  } inputs[] = {
      {"A123456789", true},
      {"A12345678\uFF19", false},  // a full-width last digit
      {"A王3456789", false},
      {"jos\u00E9@example.com", false},  // no Big5 form at all
      {"david.wang@example.com", true},
      {"", true},
  };
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.typed.toStdString());
    messages_.clear();
    retype(Find<QLineEdit>(*form_, "txtID_NO"), in.typed);
    key(Find<QLineEdit>(*form_, "txtID_NO"), Qt::Key_Return);
    if (in.passes) {
      EXPECT_TRUE(messages_.shown().empty());
      EXPECT_EQ(focused(), Find<QComboBox>(*form_, "cboJOB_TITLE"));
    } else {
      expectOneBox(QStringLiteral("身份證/居留證 請勿輸入中文字"), QStringLiteral("檢查"));
      EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtID_NO"));
    }
    // Holds for both outcomes: the check neither trims nor corrects what was typed.
    EXPECT_EQ(Find<QLineEdit>(*form_, "txtID_NO")->text(), in.typed);
  }

  // Each field has its own message.
  const struct {
    QLineEdit* field;
    QString message;
  } fields[] = {
      {Find<QLineEdit>(*form_, "txtTRANS_ACNT_NO"), "帳號請勿輸入中文字"},
      {Find<QLineEdit>(*form_, "txtTEL_CONT"), "電話 請勿輸入中文字"},
      {Find<QLineEdit>(*form_, "txtTEL_CONT_1"), "電話 請勿輸入中文字"},
      {Find<QLineEdit>(*form_, "txtEMAIL"), "電子郵件 請勿輸入中文字"},
      {Find<QLineEdit>(*form_, "txtEMER_TEL_O"), "電話(公) 請勿輸入中文字"},
      {Find<QLineEdit>(*form_, "txtEMER_CELL"), "行動電話 請勿輸入中文字"},
      {Find<QLineEdit>(*form_, "txtEMER_TEL_H"), "電話(家) 請勿輸入中文字"},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.field->objectName().toStdString());
    messages_.clear();
    retype(f.field, QStringLiteral("02-1234五678"));
    key(f.field, Qt::Key_Down);
    expectOneBox(f.message, QStringLiteral("檢查"));
    EXPECT_EQ(focused(), f.field);
    // The good value shows that the field is let go once corrected, and it leaves nothing behind
    // that could be refused during the next row.
    retype(f.field, QStringLiteral("02-12345678"));
    key(f.field, Qt::Key_Down);
    EXPECT_NE(focused(), f.field);
    // Not cleared since the refusal, so a count of one means that the corrected text raised no box
    // of its own.
    EXPECT_EQ(messages_.shown().size(), 1u);
  }
}

TEST_F(FieldEntryTest, MobileNumberMustReadAsANumber) {
  start();
  // Blanks around the digits, or nothing but blanks, pass. A blank or hyphen between digits is
  // refused, and so is a full-width digit, although it is a digit to the eye.
  const struct {
    QString typed;
    bool passes;
  } inputs[] = {
      {"0912345678", true},    {" 0912345678 ", true},  {"   ", true},
      {"0912-345-678", false}, {"0912 345 678", false}, {"09１2345678", false},
  };
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.typed.toStdString());
    messages_.clear();
    retype(Find<QLineEdit>(*form_, "txtMOBILE_PHONE"), in.typed);
    key(Find<QLineEdit>(*form_, "txtMOBILE_PHONE"), Qt::Key_Return);
    if (in.passes) {
      EXPECT_TRUE(messages_.shown().empty());
      EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtEMAIL"));
    } else {
      expectOneBox(QStringLiteral("請輸入數字"), QStringLiteral("注意"));
      EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtMOBILE_PHONE"));
      EXPECT_EQ(Find<QLineEdit>(*form_, "txtMOBILE_PHONE")->text(), in.typed);
    }
  }
  // The contact's mobile number is held to the no-Chinese rule only.
  messages_.clear();
  retype(Find<QLineEdit>(*form_, "txtEMER_CELL"), QStringLiteral("0912-345-678"));
  key(Find<QLineEdit>(*form_, "txtEMER_CELL"), Qt::Key_Return);
  EXPECT_TRUE(messages_.shown().empty());
}

// A check digit that does not add up is a word in the status line, never a refusal.
TEST_F(FieldEntryTest, AnIdNumberWithAWrongCheckDigitIsToldButLetGo) {
  start();
  // A counts as 10, and its two digits are weighted 1 and 9, the next eight 8 down to 1, the last
  // one 1. A123456789 gives 1 + 0 + 8 + 14 + 18 + 20 + 20 + 18 + 14 + 8 + 9 = 130, a multiple of
  // ten, so it is valid. Ending in 0 instead of 9 it gives 121 and is not. A800000014 gives 1 + 64
  // + 1 + 4 = 70.
  const struct {
    QString typed;
    QString status;
  } inputs[] = {
      {"A123456789", QString()},  // a valid national ID
      {"A800000014", QString()},  // a valid resident number of the 2021 form
      {"A123456780", QStringLiteral("注意：身分證字號的檢查碼不符，請再確認（仍可存檔）")},
      {"X12", QStringLiteral("注意：不是身分證或居留證號碼的格式（一個英文字母與九碼，"
                             "或兩個英文字母與八位數字），請再確認（仍可存檔）")},
  };
  auto* id = Find<QLineEdit>(*form_, "txtID_NO");
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.typed.toStdString());
    messages_.clear();
    retype(id, in.typed);
    key(id, Qt::Key_Return);
    EXPECT_TRUE(messages_.shown().empty());
    EXPECT_NE(focused(), id);
    // Read after focus has moved on, so the note has to survive the step into the next field to be
    // of use.
    EXPECT_EQ(form_->statusText(), in.status);
  }
}

TEST_F(FieldEntryTest, LeavingAnAddressLooksUpItsZipCode) {
  start();
  // Five characters of the address are compared, so 臺北市中正區忠孝西路 finds its row by 臺北市中正 although it
  // is longer than the stored description.
  const struct {
    QString address, typedZip, zip;
  } cases[] = {
      {"新竹市東區光復路", "", "300"},
      {"嘉義市", "123", "600"},
      {"臺北市中正區忠孝西路", "123", "100"},  // a table match overwrites a typed zip
      {"臺北市大安", "", "106"},               // the first five characters do it
      {"火星市某區", "123", "123"},            // no match keeps it
      {"臺北'市中正區", "", "999"},            // the quote goes to the database doubled
      {"", "555", "555"},                      // nothing to look up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    // The zip is typed before the address, because the look-up runs when the address is left.
    // Typed afterwards, it would hide what the look-up did.
    retype(Find<QLineEdit>(*form_, "txtZIP_CODE_DOMI"), c.typedZip);
    retype(Find<QLineEdit>(*form_, "txtADDR_DOMI"), c.address);
    key(Find<QLineEdit>(*form_, "txtADDR_DOMI"), Qt::Key_Return);
    EXPECT_EQ(Find<QLineEdit>(*form_, "txtZIP_CODE_DOMI")->text(), c.zip);
    EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtZIP_CODE_DOMI"));
  }
  // The contact address fills its own zip, also when left by the mouse or Tab.
  retype(Find<QLineEdit>(*form_, "txtADDR_CONT"), QStringLiteral("新竹市"));
  key(Find<QLineEdit>(*form_, "txtADDR_CONT"), Qt::Key_Tab);
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtZIP_CODE_CONT")->text(), QStringLiteral("300"));
  retype(Find<QLineEdit>(*form_, "txtADDR_CONT"), QStringLiteral("嘉義市西區"));
  clickThroughWindow(Find<QLineEdit>(*form_, "txtTEL_CONT"));
  EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtTEL_CONT"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtZIP_CODE_CONT")->text(), QStringLiteral("600"));
  EXPECT_TRUE(messages_.shown().empty());

  // A zip put in by the look-up is a change of the record.
  form_->ShowEmployee(QStringLiteral("010001"));
  ASSERT_EQ(form_->IsDirty(), 0);
  Find<QLineEdit>(*form_, "txtADDR_DOMI")->setFocus();
  // The address is entered and left unedited, so the mark checked below can come only from the zip
  // that the look-up filled in.
  key(Find<QLineEdit>(*form_, "txtADDR_DOMI"), Qt::Key_Return);
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtZIP_CODE_DOMI")->text(), QStringLiteral("100"));
  EXPECT_EQ(form_->IsDirty(), 1);
}

TEST_F(FieldEntryTest, AFailedZipQueryIsShownAndKeepsTheZip) {
  start();
  // Dropped once the window is up, so that the failure falls on the look-up and not on opening the
  // window.
  install_.sql(QStringLiteral("DROP TABLE HXC11;"));
  retype(Find<QLineEdit>(*form_, "txtZIP_CODE_DOMI"), QStringLiteral("123"));
  // This address would give 100 if the query worked, so a zip that stays 123 shows that the
  // failure left the field alone.
  retype(Find<QLineEdit>(*form_, "txtADDR_DOMI"), QStringLiteral("臺北市中正區"));
  key(Find<QLineEdit>(*form_, "txtADDR_DOMI"), Qt::Key_Return);
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown().front().title, QStringLiteral("資料庫錯誤"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtZIP_CODE_DOMI")->text(), QStringLiteral("123"));
  EXPECT_EQ(focused(),
            Find<QLineEdit>(*form_, "txtZIP_CODE_DOMI"));  // the look-up never holds focus
}

TEST_F(FieldEntryTest, CaptionClickCopiesTheDomicileAddress) {
  start();
  // The caption is on the second page, which must be in front for a click through the window to
  // reach it.
  Find<QTabWidget>(*form_, "SSTab1")->setCurrentIndex(1);
  // A marker: the copied address would look up as 100, so 999 surviving shows that no look-up ran.
  Find<QLineEdit>(*form_, "txtZIP_CODE_CONT")->setText(QStringLiteral("999"));
  Find<QLineEdit>(*form_, "txtEMAIL")->setFocus();
  clickThroughWindow(Find<ClickLabel>(*form_, "labADDR_CONT"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtADDR_CONT")->text(),
            QStringLiteral("臺北市中正區忠孝西路一段"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtZIP_CODE_CONT")->text(),
            QStringLiteral("999"));  // no look-up
  EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtEMAIL"));
  EXPECT_EQ(form_->IsDirty(), 1);

  Find<QLineEdit>(*form_, "txtADDR_DOMI")->clear();
  // An empty domicile address is copied too and wipes the contact address, rather than being
  // skipped.
  clickThroughWindow(Find<ClickLabel>(*form_, "labADDR_CONT"));
  EXPECT_TRUE(Find<QLineEdit>(*form_, "txtADDR_CONT")->text().isEmpty());
}

TEST_F(FieldEntryTest, ARefusalShowsOneBoxPerAttemptToLeave) {
  start();
  const QString refused = QStringLiteral("98/02/30");
  retype(Find<QLineEdit>(*form_, "txtBIRTH_DATE"), refused);
  // A trap: if focus passed through this field and left it again, its own refusal would show up as
  // an extra box with another text.
  Find<QLineEdit>(*form_, "txtID_NO")
      ->setText(QStringLiteral("甲123"));  // would be refused too, if it were left

  // Keyboard: one box; focus staying and coming back raises nothing more.
  key(Find<QLineEdit>(*form_, "txtBIRTH_DATE"), Qt::Key_Down);
  // Lets checks that were put off until the event loop run now, so that a late second box is
  // counted.
  QCoreApplication::processEvents();
  expectOneBox(QStringLiteral("日期格式錯誤"), QStringLiteral("注意"));
  key(Find<QLineEdit>(*form_, "txtBIRTH_DATE"), Qt::Key_Tab);
  QCoreApplication::processEvents();
  EXPECT_EQ(messages_.shown().size(), 2u);  // a second attempt, a second box
  EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtBIRTH_DATE"));

  // A click on another field, a list, the grid or the other page: the press is refused
  // before it takes focus, so nothing else happens.
  const int row = gridCurrentRow();
  for (QWidget* target : std::initializer_list<QWidget*>{
           Find<QLineEdit>(*form_, "txtNAME_CHI"), Find<QLineEdit>(*form_, "txtID_NO"),
           Find<QComboBox>(*form_, "cboSEX_TYPE"), Find<QCheckBox>(*form_, "chkOFF_DUTY")}) {
    messages_.clear();
    clickThroughWindow(target);
    QCoreApplication::processEvents();
    expectOneBox(QStringLiteral("日期格式錯誤"), QStringLiteral("注意"));
    EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtBIRTH_DATE"))
        << target->objectName().toStdString();
  }
  // The press was held back altogether; had it reached the box, the tick would have been set
  // although focus stayed.
  EXPECT_FALSE(Find<QCheckBox>(*form_, "chkOFF_DUTY")->isChecked());
  messages_.clear();
  const QModelIndex second = grid()->model()->index(1, 0);
  // visualRect() is in viewport coordinates, so the click is mapped from the viewport and not from
  // the grid around it.
  clickThroughWindow(grid()->viewport(), grid()->visualRect(second).center());
  expectOneBox(QStringLiteral("日期格式錯誤"), QStringLiteral("注意"));  // no save question
  EXPECT_EQ(gridCurrentRow(), row);
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), QStringLiteral("王大明"));
  messages_.clear();
  QTabBar* tabs = Find<QTabWidget>(*form_, "SSTab1")->tabBar();
  clickThroughWindow(tabs, tabs->tabRect(1).center());
  QCoreApplication::processEvents();
  expectOneBox(QStringLiteral("日期格式錯誤"), QStringLiteral("注意"));
  EXPECT_EQ(Find<QTabWidget>(*form_, "SSTab1")->currentIndex(), 0);
  EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtBIRTH_DATE"));

  // A toolbar command: the check runs once and the command waits.
  messages_.clear();
  // The command is found by its position among the toolbar's actions, so an action or separator
  // inserted before it makes this click hit something else.
  QToolBar* bar = Find<QToolBar>(*form_, "Toolbar1");
  QTest::mouseClick(bar->widgetForAction(bar->actions().at(2)), Qt::LeftButton);  // New
  QCoreApplication::processEvents();
  expectOneBox(QStringLiteral("日期格式錯誤"), QStringLiteral("注意"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), QStringLiteral("王大明"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtBIRTH_DATE")->text(), refused);
  EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtBIRTH_DATE"));

  // Closing the window is the End command: it waits as well.
  messages_.clear();
  form_->close();
  expectOneBox(QStringLiteral("日期格式錯誤"), QStringLiteral("注意"));
  EXPECT_TRUE(ended_.empty());
  EXPECT_TRUE(form_->isVisible());

  // Once it passes, the press goes through.
  retype(Find<QLineEdit>(*form_, "txtBIRTH_DATE"), QStringLiteral("980228"));
  messages_.clear();
  clickThroughWindow(Find<QLineEdit>(*form_, "txtNAME_CHI"));
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtNAME_CHI"));
  // Leaving by mouse reformats an accepted date just as leaving by key does.
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtBIRTH_DATE")->text(), QStringLiteral("98/02/28"));
}

TEST_F(FieldEntryTest, FocusTakenAwayByTheProgramIsGivenBackOnce) {
  start();
  Find<QTabWidget>(*form_, "SSTab1")->setCurrentIndex(1);
  retype(Find<QLineEdit>(*form_, "txtEMAIL"), QStringLiteral("王@example.com"));
  Find<QLineEdit>(*form_, "txtID_NO")
      ->setText(QStringLiteral("甲123"));  // its own check must not run

  // The move happens unchecked; the check follows it, and brings focus and page back.
  Find<QLineEdit>(*form_, "txtID_NO")->setFocus();
  // Checked before events are processed: the page follows the focus at once, while the check of
  // the field that was left is still to come.
  EXPECT_EQ(Find<QTabWidget>(*form_, "SSTab1")->currentIndex(), 0);
  // The first pass runs the check that was put off, and the second whatever the first left queued,
  // so a repeated box or another focus move would show.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  expectOneBox(QStringLiteral("電子郵件 請勿輸入中文字"), QStringLiteral("檢查"));
  EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtEMAIL"));
  EXPECT_EQ(Find<QTabWidget>(*form_, "SSTab1")->currentIndex(), 1);
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMAIL")->selectedText(), QStringLiteral("王@example.com"));

  // A record shown meanwhile leaves nothing of the typed text to judge.
  retype(Find<QLineEdit>(*form_, "txtEMAIL"), QStringLiteral("王@example.com"));
  messages_.clear();
  Find<QLineEdit>(*form_, "txtNAME_CHI")->setFocus();
  // Comes before the event loop runs, while the check of the e-mail is still pending. By the time
  // it runs, the refused text has been replaced by the new record's.
  form_->ShowEmployee(QStringLiteral("010002"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtNAME_CHI"));
}

TEST_F(FieldEntryTest, RefusedSaveBringsItsFieldsPageToTheFront) {
  start();
  Find<QLineEdit>(*form_, "txtNAME_CHI")->clear();
  // The save starts from the other page, so a return to page 0 can be due only to the refusal.
  Find<QTabWidget>(*form_, "SSTab1")->setCurrentIndex(1);
  Find<QLineEdit>(*form_, "txtTEL_CONT")->setFocus();
  form_->mnuSave_Click();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtNAME_CHI"));
  EXPECT_EQ(Find<QTabWidget>(*form_, "SSTab1")->currentIndex(), 0);
  EXPECT_TRUE(Find<QLineEdit>(*form_, "txtNAME_CHI")->isVisible());
}

TEST_F(FieldEntryTest, SwitchingToAnotherWindowIsNoAttemptToLeave) {
  start();
  retype(Find<QLineEdit>(*form_, "txtBIRTH_DATE"), QStringLiteral("981301"));
  // A second top-level window of the same application: the date field loses focus, but to no other
  // field of the form. The text would be refused by any real attempt to leave.
  QWidget other;
  other.resize(200, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  // Gives a check that was put off the time to run, so that the empty message list below means
  // something. The same wait follows the way back.
  QTest::qWait(20);
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  QTest::qWait(20);
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtBIRTH_DATE"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtBIRTH_DATE")->text(), QStringLiteral("981301"));
}

// A real modal box takes focus from the window while it is open; that is no attempt to leave.
class CountedQtMessages : public QtMessageService {
 public:
  // Registered for exactly its own lifetime, so that no pointer to a destroyed object stays
  // behind. While it is registered, boxes are counted in shown and not in messages_.
  CountedQtMessages() { SetMessageService(this); }
  ~CountedQtMessages() override { SetMessageService(nullptr); }
  MessageAnswer show(const QString& text, const QString& title, MessageIcon icon,
                     MessageButtons buttons, MessageAnswer defaultAnswer) override {
    // Counted before the call that blocks, so a box opened while another one is still up is
    // counted too.
    ++shown;
    // Close the box once it is up and has focus.
    QTimer closer;
    // The base show() blocks in the box's own event loop, and that loop is what fires this timer.
    // The timer can be a local caught by reference because it is destroyed only after show() has
    // returned.
    QObject::connect(&closer, &QTimer::timeout, [&closer] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        // The box is left open until it is the active window. Closed earlier, it might never take
        // focus from the form, and the test would pass without trying the case it is for.
        if (QApplication::activeWindow() == box) {
          closer.stop();
          box->accept();
        }
      }
    });
    // Repeats every 20 ms until the box is active, since a single shot could come too early and
    // leave the box open for good.
    closer.start(20);
    return QtMessageService::show(text, title, icon, buttons, defaultAnswer);
  }
  int shown = 0;
};

TEST_F(FieldEntryTest, TheFocusAMessageBoxTakesRaisesNoSecondCheck) {
  start();
  // Created after the window has started and destroyed at the end of the test body, before the
  // fixture is torn down.
  CountedQtMessages boxes;
  retype(Find<QLineEdit>(*form_, "txtBIRTH_DATE"), QStringLiteral("981301"));
  Find<QLineEdit>(*form_, "txtID_NO")->setText(QStringLiteral("甲123"));
  key(Find<QLineEdit>(*form_, "txtBIRTH_DATE"), Qt::Key_Return);
  EXPECT_EQ(boxes.shown, 1);
  // The window system gives the window back its activation.
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  // Time for any check set off by the loss or return of activation; the count must still be one
  // after it.
  QTest::qWait(50);
  EXPECT_EQ(boxes.shown, 1);
  EXPECT_EQ(focused(), Find<QLineEdit>(*form_, "txtBIRTH_DATE"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtBIRTH_DATE")->text(), QStringLiteral("981301"));
}

}  // namespace
}  // namespace hx::test
