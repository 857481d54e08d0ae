#include "support/employee_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace hx::test {
namespace {

// What the clerk does, one event (or one gesture) at a time.
enum class Act {
  ClearName,        // empties 姓名(中文): a save will be refused
  EditName,         // retypes 姓名(中文) as "改名"
  New,              // the New command
  RefuseUpdates,    // the database refuses every UPDATE of HXM01 from now on
  Press,            // mouse press on a row, through the window
  Release,          // mouse release on a row, through the window
  Click,            // press and release on a row
  Pause,            // the event loop runs (a slow click's pause)
  BackTabIntoGrid,  // Shift+Tab from 姓名(中文) into the grid
  Key,              // a key pressed in the grid
};

struct Step {
  Act act;
  int row = 0;  // Press, Release, Click
  Qt::Key key = Qt::Key_unknown;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// How the message boxes stay up.
enum class Boxes {
  Scripted,             // answered at once
  Modal,                // a real modal box runs its own event loop meanwhile
  ModalReleaseWhileUp,  // and the mouse button is let go while the first box is up
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
  std::vector<MessageAnswer> answers;
  Boxes boxes;
  const char* shownAtEnd;  // txtEMP_NO after the last step
  int questions;           // "是否變更儲存??" asked
  const char* storedName;  // NAME_CHI of 010001 afterwards
};

class GridHighlight : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    const char* const names[] = {"王大明", "李小華", "張志強", "陳美玲", "林小美"};
    for (int i = 1; i <= 5; ++i) {
      AddEmployee(install_, "01", QStringLiteral("01000%1").arg(i), QString::fromUtf8(names[i - 1]),
                  "1", {{"ID_NO", QStringLiteral("A10000000%1").arg(i)}});
    }
  }

  QAbstractItemView* grid() const { return Find<QAbstractItemView>(*form_, "grdHX40210"); }
  QLineEdit* name() const { return Find<QLineEdit>(*form_, "txtNAME_CHI"); }

  QPoint rowInWindow(int row) const {
    const QRect r = grid()->visualRect(grid()->model()->index(row - 1, 0));
    return grid()->viewport()->mapTo(form_.get(), r.center());
  }
  void press(int row) {
    QTest::mousePress(form_->windowHandle(), Qt::LeftButton, Qt::NoModifier, rowInWindow(row));
  }
  void release(int row) {
    QTest::mouseRelease(form_->windowHandle(), Qt::LeftButton, Qt::NoModifier, rowInWindow(row));
  }

  void run(const Step& s) {
    switch (s.act) {
      case Act::ClearName:
        name()->setFocus();
        name()->selectAll();
        QTest::keyClick(name(), Qt::Key_Backspace);
        break;
      case Act::EditName:
        name()->setFocus();
        name()->selectAll();
        typeInto(name(), QStringLiteral("改名"));
        break;
      case Act::New:
        form_->mnuClear_Click();
        break;
      case Act::RefuseUpdates:
        RefuseStatements(install_, "HXM01", "UPDATE", QStringLiteral("不准修改"));
        break;
      case Act::Press:
        press(s.row);
        break;
      case Act::Release:
        release(s.row);
        break;
      case Act::Click:
        press(s.row);
        release(s.row);
        break;
      case Act::Pause:
        QTest::qWait(50);
        break;
      case Act::BackTabIntoGrid:
        name()->setFocus();
        QTest::keyClick(name(), Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), grid());
        break;
      case Act::Key:
        QTest::keyClick(grid(), s.key, s.modifiers);
        break;
    }
  }

  // The grid's current and selected row is the row of the employee in the form; no row for
  // a new record.
  void expectHighlightOnShownEmployee() {
    const QString shown = Find<QLineEdit>(*form_, "txtEMP_NO")->text();
    const QModelIndex current = grid()->currentIndex();
    std::set<int> selected;
    for (const QModelIndex& i : grid()->selectionModel()->selectedIndexes())
      selected.insert(i.row());
    if (shown.isEmpty()) {
      EXPECT_FALSE(current.isValid()) << "current row " << current.row() << " for a new record";
      EXPECT_TRUE(selected.empty()) << "a row selected for a new record";
      return;
    }
    ASSERT_TRUE(current.isValid()) << "no current row while " << shown.toStdString() << " is shown";
    EXPECT_EQ(grid()->model()->index(current.row(), 2).data().toString(),
              QStringLiteral("01") + shown);
    EXPECT_EQ(selected, std::set<int>{current.row()});
  }

  int questions() const {
    int n = 0;
    for (const auto& m : messages_.shown()) n += m.text == QStringLiteral("是否變更儲存??");
    return n;
  }

  void useBoxes(Boxes boxes, int releaseRow) {
    if (boxes == Boxes::Scripted) return;
    messages_.whileShown([this, boxes, releaseRow, first = true]() mutable {
      QMessageBox box(QMessageBox::NoIcon, QStringLiteral("box"), QStringLiteral("box"),
                      QMessageBox::Ok, form_.get());
      const bool releaseNow = boxes == Boxes::ModalReleaseWhileUp && std::exchange(first, false);
      QTimer::singleShot(0, &box, [&] {
        if (releaseNow) release(releaseRow);  // blocked by the box, as the window system does
        box.accept();
      });
      box.exec();
    });
  }
};

const Sequence kSequences[] = {
    {"click, Yes, the save refused",
     {{Act::ClearName}, {Act::Click, 4}},
     {MessageAnswer::Yes},
     Boxes::Scripted,
     "0001",
     1,
     "王大明"},
    {"press and release with a modal box between",
     {{Act::ClearName}, {Act::Press, 4}, {Act::Release, 4}},
     {MessageAnswer::Yes},
     Boxes::Modal,
     "0001",
     1,
     "王大明"},
    {"button let go while the box is up, then another row with No",
     {{Act::ClearName}, {Act::Press, 4}, {Act::Click, 2}},
     {MessageAnswer::Yes, MessageAnswer::No},
     Boxes::ModalReleaseWhileUp,
     "0002",
     2,
     "王大明"},
    {"slow click",
     {{Act::ClearName}, {Act::Press, 4}, {Act::Pause}, {Act::Release, 4}},
     {MessageAnswer::Yes},
     Boxes::Scripted,
     "0001",
     1,
     "王大明"},
    {"keyboard: Shift+Tab into the grid, Down with Yes, Down with No, Down",
     {{Act::ClearName},
      {Act::BackTabIntoGrid},
      {Act::Key, 0, Qt::Key_Down},
      {Act::Key, 0, Qt::Key_Down},
      {Act::Key, 0, Qt::Key_Down}},
     {MessageAnswer::Yes, MessageAnswer::No},
     Boxes::Scripted,
     "0003",
     2,
     "王大明"},
    {"keyboard with modal boxes",
     {{Act::ClearName}, {Act::BackTabIntoGrid}, {Act::Key, 0, Qt::Key_Down}},
     {MessageAnswer::Yes},
     Boxes::Modal,
     "0001",
     1,
     "王大明"},
    {"click, Yes, the database refuses the save",
     {{Act::EditName}, {Act::RefuseUpdates}, {Act::Click, 4}},
     {MessageAnswer::Yes},
     Boxes::Modal,
     "0001",
     1,
     "王大明"},
    {"keyboard, Yes, the database refuses the save",
     {{Act::EditName}, {Act::RefuseUpdates}, {Act::BackTabIntoGrid}, {Act::Key, 0, Qt::Key_Down}},
     {MessageAnswer::Yes},
     Boxes::Scripted,
     "0001",
     1,
     "王大明"},
    {"click, No",
     {{Act::EditName}, {Act::Click, 4}},
     {MessageAnswer::No},
     Boxes::Scripted,
     "0004",
     1,
     "王大明"},
    {"click, Yes, saved",
     {{Act::EditName}, {Act::Click, 4}},
     {MessageAnswer::Yes},
     Boxes::Modal,
     "0004",
     1,
     "改名"},
    {"keyboard, Yes, saved",
     {{Act::EditName}, {Act::BackTabIntoGrid}, {Act::Key, 0, Qt::Key_Down}},
     {MessageAnswer::Yes},
     Boxes::Scripted,
     "0002",
     1,
     "改名"},
    {"the shown row clicked, No: the stored record again",
     {{Act::EditName}, {Act::Click, 1}},
     {MessageAnswer::No},
     Boxes::Scripted,
     "0001",
     1,
     "王大明"},
    {"the shown row clicked, Yes, the save refused",
     {{Act::ClearName}, {Act::Click, 1}, {Act::Key, 0, Qt::Key_Up}},
     {MessageAnswer::Yes},
     Boxes::Scripted,
     "0001",
     1,
     "王大明"},
    {"a new record, then a row with No",
     {{Act::New}, {Act::Click, 3}},
     {MessageAnswer::No},
     Boxes::Scripted,
     "0003",
     1,
     "王大明"},
    {"a new record, Yes refused, then the keyboard with No",
     {{Act::New},
      {Act::Click, 3},
      {Act::BackTabIntoGrid},
      // From no current row a key goes to the first row, then to the last.
      {Act::Key, 0, Qt::Key_End, Qt::ControlModifier},
      {Act::Key, 0, Qt::Key_End, Qt::ControlModifier}},
     {MessageAnswer::Yes, MessageAnswer::No},
     Boxes::Scripted,
     "0005",
     2,
     "王大明"},
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

class GridHighlightSequence : public GridHighlight,
                              public ::testing::WithParamInterface<Sequence> {};

TEST_P(GridHighlightSequence, TheHighlightedRowIsTheShownEmployeeAfterEveryEvent) {
  const Sequence& seq = GetParam();
  startWindow();
  expectHighlightOnShownEmployee();
  for (MessageAnswer a : seq.answers) messages_.answerNext(a);
  int releaseRow = 0;
  for (const Step& s : seq.steps) {
    if (s.act == Act::Press) releaseRow = s.row;
  }
  useBoxes(seq.boxes, releaseRow);
  for (size_t i = 0; i < seq.steps.size(); ++i) {
    SCOPED_TRACE("after step " + std::to_string(i + 1));
    run(seq.steps[i]);
    expectHighlightOnShownEmployee();
  }
  messages_.whileShown({});
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), QString::fromUtf8(seq.shownAtEnd));
  EXPECT_EQ(questions(), seq.questions);
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), QString::fromUtf8(seq.storedName));

  // What Delete removes is the highlighted employee.
  const QString highlighted =
      grid()->model()->index(grid()->currentIndex().row(), 2).data().toString();
  ASSERT_EQ(highlighted, QStringLiteral("01") + QString::fromUtf8(seq.shownAtEnd));
  messages_.answerNext(MessageAnswer::Yes);
  form_->mnuDelete_Click();
  EXPECT_FALSE(StoredValue(install_, highlighted, "EMP_NO").has_value());
  EXPECT_EQ(CountRows(install_, QStringLiteral("SELECT COUNT(*) FROM HXM01")), 4);
}

INSTANTIATE_TEST_SUITE_P(Sequences, GridHighlightSequence, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) {
                           return "sequence" + std::to_string(info.index);
                         });

// The employee chosen in the query window is highlighted in the list, or nothing is when the
// list does not hold that employee.
TEST_F(GridHighlight, TheQueryWindowsChoiceIsHighlighted) {
  AddEmployee(install_, "01", "010006", "離職者", "2", {{"ID_NO", "A100000006"}});
  startWindow();
  QString chosen;
  form_->setQueryWindow([&chosen](frmHX40210&) { return chosen; });
  for (const char* number : {"010004", "010006", "010002"}) {
    SCOPED_TRACE(number);
    chosen = QString::fromLatin1(number);
    Find<QAction>(*form_, "mnuQuery")->trigger();
    EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), chosen.mid(2));
    if (chosen == QStringLiteral("010006")) {
      EXPECT_FALSE(grid()->currentIndex().isValid());
      EXPECT_TRUE(grid()->selectionModel()->selectedIndexes().isEmpty());
    } else {
      expectHighlightOnShownEmployee();
    }
  }
}

}  // namespace
}  // namespace hx::test
