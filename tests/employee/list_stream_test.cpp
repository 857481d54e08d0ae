// The maintenance window's list read in batches: the grid starts with the first rows and
// grows from the event loop; what it ends with is the list read whole, and the window's
// highlight rules hold while the rows come.

#include "data/odbc.h"
#include "employee/employee_store.h"
#include "support/employee_fixture.h"
#include "ui/grid_stream.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

// More employees than the first batch holds: serials 1001 to 8999, every seventh left.
constexpr int kFirst = 1001;
constexpr int kLast = 8999;

class ListStream : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    // The ODBC layers hand a result whole: there is no stream to watch.
    if (dynamic_cast<odbc::Connection*>(OpenConnection(install_.connectionString()).get())) {
      GTEST_SKIP() << "the ODBC layer reads whole results";
    }
    install_.sql(
        QStringLiteral(
            "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI, NAME_ENG, JOB_TITLE, STATUS_CODE, ID_NO) "
            "WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
            "SELECT '01', '01' || CAST(i AS VARCHAR(10)), '員工' || CAST(i AS VARCHAR(10)), "
            "'E' || CAST(i AS VARCHAR(10)), '01', CASE WHEN i % 7 = 0 THEN '2' ELSE '1' END, "
            "'X' || CAST(i AS VARCHAR(10)) FROM n")
            .arg(kFirst)
            .arg(kLast));
  }

  // The program's start without running the event loop: the grid holds the first batch.
  void startStreaming() {
    ASSERT_TRUE(RunStartup(session_, QStringLiteral("A001 X 01 Y")));
    form_ = std::make_unique<frmHX40210>(session_);
    form_->setPauseMs(0);
    form_->Form_Load();
    ASSERT_FALSE(form_->ListComplete()) << "the whole list came with the first batch";
    ASSERT_LT(gridRows(), Listed(true, false));
    form_->show();
  }

  // Runs the event loop until the list is whole.
  void untilWhole() {
    QElapsedTimer timer;
    timer.start();
    while (!form_->ListComplete() && timer.elapsed() < 30000) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_TRUE(form_->ListComplete());
  }

  int Listed(bool onDuty, bool offDuty) {
    employee::EmployeeStore store(session_.gateway, QStringLiteral("01"), QStringLiteral("A001"));
    return static_cast<int>(store.LoadList(onDuty, offDuty).size());
  }

  // The grid holds exactly the list read whole, in order.
  void expectWholeList(bool onDuty, bool offDuty) {
    employee::EmployeeStore store(session_.gateway, QStringLiteral("01"), QStringLiteral("A001"));
    const std::vector<employee::ListedEmployee> whole = store.LoadList(onDuty, offDuty);
    ASSERT_GT(whole.size(), GridStream::kFirstRows);
    ASSERT_EQ(gridRows(), static_cast<int>(whole.size()));
    for (size_t i = 0; i < whole.size(); ++i) {
      const int row = static_cast<int>(i) + 1;
      ASSERT_EQ(cell(row, 0), whole[i].name) << "row " << row;
      ASSERT_EQ(cell(row, 1), whole[i].jobTitle) << "row " << row;
      ASSERT_EQ(cell(row, 2), whole[i].storedEmpNo) << "row " << row;
    }
    EXPECT_EQ(countPanel(), QStringLiteral("共 %1 筆").arg(whole.size()));
  }

  QString countPanel() const { return Find<QLabel>(*form_, "stbListCount")->text(); }
  QString shown() const { return Find<QLineEdit>(*form_, "txtEMP_NO")->text(); }
  // The rows highlighted, 1-based.
  std::vector<int> selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : grid()->selectionModel()->selectedRows())
      rows.push_back(i.row() + 1);
    return rows;
  }
  void key(Qt::Key k) { QTest::keyClick(grid(), k); }
};

TEST_F(ListStream, TheFirstRowIsShownAtOnceAndTheListEndsWhole) {
  startStreaming();
  EXPECT_EQ(countPanel(), QStringLiteral("讀取中 %1 筆").arg(gridRows()));
  const QString first = cell(1, 2).mid(2);
  EXPECT_EQ(shown(), first);
  EXPECT_EQ(gridCurrentRow(), 0);
  EXPECT_EQ(selectedRows(), std::vector<int>{1});
  untilWhole();
  expectWholeList(true, false);
  // The rows that came later moved neither the highlight nor the record.
  EXPECT_EQ(shown(), first);
  EXPECT_EQ(gridCurrentRow(), 0);
  EXPECT_EQ(selectedRows(), std::vector<int>{1});
}

TEST_F(ListStream, ARowClickedWhileRowsComeStaysShownAndHighlighted) {
  startStreaming();
  clickRow(10);
  const QString clicked = cell(10, 2).mid(2);
  EXPECT_EQ(shown(), clicked);
  untilWhole();
  EXPECT_EQ(shown(), clicked);
  EXPECT_EQ(gridCurrentRow(), 9);
  EXPECT_EQ(selectedRows(), std::vector<int>{10});
  expectWholeList(true, false);
}

TEST_F(ListStream, EndAndNextWhileRowsComeGoByTheWholeList) {
  startStreaming();
  key(Qt::Key_End);  // the last employee of the whole list, not of the rows come so far
  const int rows = Listed(true, false);
  ASSERT_TRUE(form_->ListComplete());
  EXPECT_EQ(gridRows(), rows);
  EXPECT_EQ(shown(), QStringLiteral("8999"));
  EXPECT_EQ(selectedRows(), std::vector<int>{rows});
  Find<QAction>(*form_, "mnuNext")->trigger();
  EXPECT_EQ(form_->statusText(), QStringLiteral("已是最後一筆"));
  EXPECT_EQ(shown(), QStringLiteral("8999"));
}

TEST_F(ListStream, AStatusBoxTickedWhileRowsComeReadsTheNewListWhole) {
  startStreaming();
  Find<QCheckBox>(*form_, "chkOFF_DUTY")->click();
  untilWhole();
  expectWholeList(true, true);
  EXPECT_EQ(shown(), cell(1, 2).mid(2));
  EXPECT_EQ(selectedRows(), std::vector<int>{1});
}

TEST_F(ListStream, ASaveWhileRowsComeLandsOnTheSavedRow) {
  startStreaming();
  Find<QAction>(*form_, "mnuClear")->trigger();
  typeInto(Find<QLineEdit>(*form_, "txtNAME_CHI"), QStringLiteral("新進員工"));
  typeInto(Find<QLineEdit>(*form_, "txtID_NO"), QStringLiteral("A123456789"));
  Find<QAction>(*form_, "mnuSave")->trigger();
  ASSERT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
  // The new employee has the next number: the list's last row, which the save waited for.
  EXPECT_EQ(shown(), QStringLiteral("9000"));
  const int row = gridCurrentRow() + 1;
  ASSERT_GT(row, static_cast<int>(GridStream::kFirstRows));
  EXPECT_EQ(cell(row, 2), QStringLiteral("019000"));
  EXPECT_EQ(selectedRows(), std::vector<int>{row});
  untilWhole();
  EXPECT_EQ(gridCurrentRow() + 1, row);
  EXPECT_EQ(selectedRows(), std::vector<int>{row});
  expectWholeList(true, false);
}

}  // namespace
}  // namespace hx::test
