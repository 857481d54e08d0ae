/*
 * Drives the employee query window through its own widgets and checks what a user would see: grid
 * cells, statement text, message boxes, focus and the number picked. One fixture seeds a small set
 * of employees and opens frmHX40211 alone; a second, derived from it, opens the window through the
 * maintenance window's Query command and follows the pick back into that form. Tests share the
 * install, session, recorded messages and end list of the base fixture. Employees have to be added
 * before the window is opened if its first listing is to show them, and a window that has closed
 * is replaced by a new one before the next step.
 */
#include "data/error_text.h"
#include "layout/form_layout.h"
#include "layout/twips.h"
#include "query/frm_hx40211.h"
#include "support/employee_fixture.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>

namespace hx::test {
namespace {

// Ends inside the open quote of the branch literal, so a test completes it with the branch and the
// rest: kHead + "01'  AND ..." gives BRANCH = '01'. The comparison is exact, down to the doubled
// blanks.
const QString kHead = QStringLiteral(
    "select BRANCH,'',EMP_NO,NAME_CHI+' '+COALESCE(NAME_ENG,''),(select JOB_TITLE_DESC FROM HXC08 "
    "WHERE "
    "JOB_TITLE=HXM01.JOB_TITLE),ARRI_DATE,OFF_DATE,STATUS_CODE,OFF_TYPE  from HXM01 where 1=1 "
    "AND BRANCH = '");
const QString kHint = QStringLiteral("在員工姓名上點選二下,即可開啟員工基本資料");

// Finds an action by the key stored in its data, not by its caption, so the lookup does not depend
// on the displayed text. Gives nullptr when no action of the bar has the key.
QAction* ActionKeyed(QToolBar* bar, const QString& key) {
  for (QAction* a : bar->actions()) {
    if (a->data().toString() == key) return a;
  }
  return nullptr;
}

// Presses and releases, then double-clicks, at the middle of a cell as a user does.
void DoubleClickCell(QTableView* grid, int row, int column) {
  // Rows count from 1 here and model rows from 0, while columns count from 0 in both. visualRect
  // answers in viewport coordinates, which is why the events go to the viewport and not to the
  // view.
  const QPoint at = grid->visualRect(grid->model()->index(row - 1, column)).center();
  QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Opens the query window without the maintenance window. Branch 01 starts with six employees, two
// of them on duty, and branch 02 with one who must stay out of the listings of branch 01.
class QueryWindow : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    // The base comes first because the employees are written into the install_ it prepares.
    MaintenanceWindowTest::SetUp();
    // Stored out of number order: the listing order comes from the statement.
    AddEmployee(install_, "01", "010002", "李小華", "1",
                {{"NAME_ENG", "Lily Lee"}, {"JOB_TITLE", "02"}, {"ARRI_DATE", "20110101"}});
    AddEmployee(install_, "01", "010001", "王大明", "1",
                {{"NAME_ENG", "David Wang"}, {"JOB_TITLE", "01"}, {"ARRI_DATE", "20090520"}});
    AddEmployee(install_, "01", "010003", "張志強", "2",
                {{"NAME_ENG", "Chris Chang"},
                 {"ARRI_DATE", "20050301"},
                 {"OFF_DATE", "20200131"},
                 {"OFF_TYPE", "1"}});
    AddEmployee(install_, "01", "010004", "陳美玲", "3", {{"NAME_ENG", "Mei Chen"}});
    // An empty status and the status 9 belong to neither check box: these two employees are listed
    // only when both boxes are checked or both are clear.
    AddEmployee(install_, "01", "010005", "林無碼", "", {{"NAME_ENG", "Lin"}});
    AddEmployee(install_, "01", "010006", "吳未知", "9", {{"NAME_ENG", "Wu"}});
    AddEmployee(install_, "02", "020001", "趙分店", "1", {{"NAME_ENG", "Chao"}});
  }
  void TearDown() override {
    // The window was built on session_, so it is destroyed before the base fixture takes its own
    // parts down.
    query_.reset();
    MaintenanceWindowTest::TearDown();
  }

  // Starts the program and opens the query window on its own, loaded and shown.
  void openQuery(const QString& args = QStringLiteral("A001 X 01 Y")) {
    // The third word of args is the branch that ends up in the statement: "A001 X 01 Y" queries
    // 01, and "A001 X" leaves the branch empty. ASSERT macros return from the function they stand
    // in, so this helper has to return void.
    ASSERT_TRUE(RunStartup(session_, args));
    query_ = std::make_unique<frmHX40211>(session_);
    ASSERT_TRUE(query_->Form_Load());
    query_->show();
    // Focus and key tests need an active window, since hasFocus() is false in a window that is not
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(query_.get()));
  }

  // Data rows count from 1.
  QString qcell(int row, int column) const { return query_->cellText(row, column); }
  int qrows() const { return query_->gridRows(); }
  // Reads one column from top to bottom. An empty result still has one blank row, so it gives a
  // list with one empty string, {""}, and not an empty list.
  QStringList listed(int column = query::kColEmpNo) const {
    QStringList out;
    for (int r = 1; r <= qrows(); ++r) out << qcell(r, column);
    return out;
  }
  // The empty state is exactly one row whose cells are all blank, the row number included; a grid
  // with no row at all does not count as empty here.
  bool emptyGrid() const {
    if (qrows() != 1) return false;
    for (int c = 0; c < query::kResultColumns; ++c) {
      if (!qcell(1, c).isEmpty()) return false;
    }
    return true;
  }
  void clickQuery() { QTest::mouseClick(query_->cmdQuery, Qt::LeftButton); }
  // Replaces the text of both boxes, so an empty QString clears what an earlier step left there.
  // The grid does not change until a query is run.
  void setBoxes(const QString& number, const QString& name) {
    query_->txtEMP_NO->setText(number);
    query_->txtNAME_CHI->setText(name);
  }

  // Owned by the fixture. Tests that need a second window assign a new one, which destroys the one
  // before it.
  std::unique_ptr<frmHX40211> query_;
};

TEST_F(QueryWindow, BuiltAsDesigned) {
  openQuery();
  frmHX40211& w = *query_;
  EXPECT_EQ(w.objectName(), "frmHX40211");
  EXPECT_EQ(w.windowTitle(), "員工基本資料查詢");
  EXPECT_TRUE(w.isModal());
  // The design size is in twips and is turned into pixels with the screen's own factor: at 15
  // twips a pixel, 10560 by 8010 becomes 704 by 534.
  EXPECT_EQ(w.width(), qRound(10560 / TwipsPerPixelX(&w)));
  EXPECT_EQ(w.height(), qRound(8010 / TwipsPerPixelY(&w)));

  EXPECT_TRUE(w.Toolbar1->isVisible());
  EXPECT_FALSE(w.Toolbar2->isVisible());
  const struct {
    QToolBar* bar;
    const char* key;
    const char* caption;
    const char* tooltip;
  } buttons[] = {{w.Toolbar1, "Home", "回前頁", "aaaa"},
                 {w.Toolbar1, "Clear", "清畫面", "清畫面"},
                 {w.Toolbar2, "Example", "範例", "範例"},
                 {w.Toolbar2, "Help", "說明", "說明"},
                 {w.Toolbar2, "End", "離開", "離開"}};
  for (const auto& b : buttons) {
    QAction* a = ActionKeyed(b.bar, QString::fromLatin1(b.key));
    ASSERT_NE(a, nullptr) << b.key;
    EXPECT_EQ(a->text(), QString::fromUtf8(b.caption)) << b.key;
    EXPECT_EQ(a->toolTip(), QString::fromUtf8(b.tooltip)) << b.key;
    EXPECT_FALSE(a->icon().isNull()) << b.key;
  }
  // The table above only proves that the listed buttons exist; the two counts prove that there are
  // no others.
  EXPECT_EQ(w.Toolbar1->actions().size(), 2);
  EXPECT_EQ(w.Toolbar2->actions().size(), 3);

  EXPECT_EQ(w.Frame1->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(w.Frame2->title(), "查詢條件..");
  EXPECT_EQ(w.lblSTUD_NO->text(), "員工編號：");
  EXPECT_EQ(w.lblNAME_CHI->text(), "姓名：");
  for (QLineEdit* box : {w.txtEMP_NO, w.txtNAME_CHI}) {
    EXPECT_EQ(box->maxLength(), 20) << box->objectName().toStdString();
    EXPECT_TRUE(box->text().isEmpty());
  }
  EXPECT_EQ(w.chkON_DUTY->text(), "在籍");
  EXPECT_TRUE(w.chkON_DUTY->isChecked());
  EXPECT_EQ(w.chkOFF_DUTY->text(), "未在籍");
  EXPECT_FALSE(w.chkOFF_DUTY->isChecked());
  EXPECT_EQ(w.cmdQuery->text(), "查詢");
  EXPECT_EQ(w.cmdSel_All->text(), "全選");
  EXPECT_EQ(w.cmdSel_None->text(), "全不選");
  EXPECT_FALSE(w.cmdSel_All->isVisible());
  EXPECT_FALSE(w.cmdSel_None->isVisible());
  // findChild goes by object name, so this checks that each widget carries its name as objectName
  // and is a descendant of the window, apart from the member pointers used above.
  for (const char* name : {"txtEMP_NO", "txtNAME_CHI", "chkON_DUTY", "chkOFF_DUTY", "cmdQuery",
                           "grdHX40210", "cmdSel_All", "cmdSel_None", "stbStatus", "Frame1",
                           "Frame2", "Toolbar1", "Toolbar2", "lblSTUD_NO", "lblNAME_CHI"}) {
    EXPECT_NE(w.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
  }

  // Focus order of the criteria.
  EXPECT_EQ(w.statusText(), kHint);  // until a key is pressed in a box
  w.txtEMP_NO->setFocus();
  ASSERT_TRUE(w.txtEMP_NO->hasFocus());
  // Tab is sent to whichever widget has the focus, so each step depends on the one before. The
  // order goes from the button to the "off duty" box first and then to the "on duty" box.
  for (QWidget* next :
       std::initializer_list<QWidget*>{w.txtNAME_CHI, w.cmdQuery, w.chkOFF_DUTY, w.chkON_DUTY}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }

  // Menus.
  const QList<QAction*> menus = w.findChild<QMenuBar*>()->actions();
  ASSERT_EQ(menus.size(), 3);
  // The first entry of each list is the menu's title and the rest are its items, which is why
  // mid(1) is compared below. The empty string stands for the separator, an action without text.
  const QStringList titles[3] = {{"檔案(&F)", "匯出…", "", "首頁", "離開"},
                                 {"資料(&D)", "清畫面"},
                                 {"說明(&H)", "範例", "說明"}};
  for (int m = 0; m < 3; ++m) {
    EXPECT_EQ(menus[m]->text(), titles[m][0]);
    QStringList items;
    for (QAction* a : menus[m]->menu()->actions()) items << a->text();
    EXPECT_EQ(items, titles[m].mid(1));
  }

  // Status bar: the hint, the date, Caps Lock and Num Lock.
  EXPECT_EQ(w.stbStatus->objectName(), "stbStatus");
  EXPECT_EQ(w.stbPanel[1]->text(), QDate::currentDate().toString("yyyy/MM/dd"));

  // Ten columns from the header format; columns 1 to 3 out of sight.
  QTableView* g = w.grdHX40210;
  const QAbstractItemModel* m = g->model();
  const QStringList headers = {"序號",     "選擇", "分校",     "分校名稱", "員工編號",
                               "員工姓名", "職稱", "到職日期", "離職日期", "狀態"};
  ASSERT_EQ(m->columnCount(), 10);
  for (int c = 0; c < 10; ++c) {
    EXPECT_EQ(m->headerData(c, Qt::Horizontal).toString(), headers[c]) << c;
    if (c >= 1 && c <= 3) {
      EXPECT_EQ(ColumnTwips(g, c), 0) << c;
    } else {
      EXPECT_GT(ColumnTwips(g, c), 0) << c;
    }
  }
  // The stored value may also carry vertical flags; the mask leaves only the horizontal part to
  // compare.
  auto alignment = [m](int c, int role) {
    return m->headerData(c, Qt::Horizontal, role).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask;
  };
  EXPECT_EQ(alignment(0, Qt::TextAlignmentRole), Qt::AlignHCenter);
  EXPECT_EQ(alignment(4, Qt::TextAlignmentRole), Qt::AlignLeft);
  // Cells align as their column's header.
  EXPECT_EQ(
      m->index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
      Qt::AlignHCenter);
  // Trailing blanks widen a column: 員工姓名 has more of them than 員工編號.
  EXPECT_GT(ColumnMinimumTwips(g, query::kColName), ColumnMinimumTwips(g, query::kColEmpNo));

  // The hidden buttons still mark and unmark column 1 of every row.
  w.cmdSel_All->click();
  EXPECT_EQ(listed(query::kColMark), QStringList({"v", "v"}));
  w.cmdSel_None->click();
  EXPECT_EQ(listed(query::kColMark), QStringList({"", ""}));
}

TEST_F(QueryWindow, EveryInputListAndButtonHasAnAccessibleName) {
  openQuery();
  ExpectAccessibleNames(*query_);
  // The accessible name is the label's caption without its closing colon: the label reads "姓名："
  // and the box is announced as "姓名".
  EXPECT_EQ(QAccessible::queryAccessibleInterface(query_->txtNAME_CHI)->text(QAccessible::Name),
            "姓名");
  EXPECT_EQ(query_->lblSTUD_NO->buddy(), query_->txtEMP_NO);
}

// The grid's table holds the columns the user sees: the mark, 分校 and 分校名稱, kept at width
// 0, are in none of its columns, cells or selections; a cell found by the number the view's
// focus events use is the current cell.
TEST_F(QueryWindow, TheGridsHiddenColumnsAreNoPartOfItsTable) {
  openQuery();
  QTableView* g = query_->grdHX40210;
  // The steps at the end use the second data row, so at least two rows must be there.
  ASSERT_GE(query_->gridRows(), 2);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(g);
  ASSERT_NE(a, nullptr);
  QAccessibleTableInterface* t = a->tableInterface();
  ASSERT_NE(t, nullptr);
  QStringList columns;
  for (int c = 0; c < t->columnCount(); ++c) columns << t->columnDescription(c);
  EXPECT_EQ(columns,
            QStringList({"序號", "員工編號", "員工姓名", "職稱", "到職日期", "離職日期", "狀態"}));
  EXPECT_EQ(t->rowCount(), query_->gridRows());
  // Cell by cell, the texts of the visible columns.
  const int visible[] = {query::kColRowNumber, query::kColEmpNo,    query::kColName,
                         query::kColJobTitle,  query::kColArriDate, query::kColOffDate,
                         query::kColStatus};
  for (int r = 0; r < t->rowCount(); ++r) {
    for (int c = 0; c < t->columnCount(); ++c) {
      QAccessibleInterface* cell = t->cellAt(r, c);
      ASSERT_NE(cell, nullptr) << r << "," << c;
      EXPECT_EQ(cell->text(QAccessible::Name), query_->cellText(r + 1, visible[c]));
      QAccessibleTableCellInterface* ci = cell->tableCellInterface();
      ASSERT_NE(ci, nullptr);
      EXPECT_EQ(ci->columnIndex(), c);
      EXPECT_EQ(ci->rowIndex(), r);
      ASSERT_EQ(ci->columnHeaderCells().size(), 1);
      EXPECT_EQ(ci->columnHeaderCells()[0]->text(QAccessible::Name), columns[c]);
    }
  }
  // One past the last visible column has to give no cell; otherwise a hidden column would have
  // slipped into the table.
  EXPECT_EQ(t->cellAt(0, t->columnCount()), nullptr);
  // Nothing the walk of its children meets is a hidden column.
  for (int i = 0; i < a->childCount(); ++i) {
    // A child index may have no interface behind it, so null is passed over. Where there is one,
    // indexOfChild must lead back to the same index.
    if (QAccessibleInterface* child = a->child(i)) {
      EXPECT_FALSE(child->text(QAccessible::Name) == "分校" ||
                   child->text(QAccessible::Name) == "分校名稱")
          << i;
      EXPECT_EQ(a->indexOfChild(child), i);
    }
  }
  // The view's focus event names the current cell by Qt's number: header row first, then
  // every model column of each row.
  g->setCurrentIndex(g->model()->index(1, query::kColName));
  // Model row 1 comes after the header row, hence 1 + 1. With ten model columns and the name in
  // column 5 the number is 2 * 10 + 5 = 25; hidden columns count here, although the table itself
  // leaves them out.
  const int number = (1 + 1) * g->model()->columnCount() + query::kColName;
  QAccessibleInterface* focused = a->child(number);
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->text(QAccessible::Name), query_->cellText(2, query::kColName));
  // Whole rows are selected: the table says so, in its own columns.
  g->selectRow(1);
  EXPECT_EQ(t->selectedRows(), QList<int>({1}));
  // The selected row has ten model cells, but the table may report only its seven visible ones.
  EXPECT_EQ(t->selectedCellCount(), t->columnCount());
}

TEST_F(QueryWindow, OpensListingTheBranchsEmployeesOnDuty) {
  openQuery();
  EXPECT_EQ(query_->QueryStatement(),
            kHead + "01'  AND (STATUS_CODE = '1' )  order by BRANCH,  EMP_NO");
  ASSERT_EQ(listed(), QStringList({"010001", "010002"}));
  // The job title is the description looked up for code 01, not the code. Dates are shown with the
  // year less 1911: 20090520 becomes 98/05/20, and 20110101 in the next row becomes 100/01/01.
  const QStringList row1 = {"1",    "",         "01", "",      "010001", "王大明 David Wang",
                            "經理", "98/05/20", "",   "1-在籍"};
  for (int c = 0; c < 10; ++c) EXPECT_EQ(qcell(1, c), row1[c]) << "column " << c;
  EXPECT_EQ(qcell(2, 0), "2");
  EXPECT_EQ(qcell(2, 6), "專員");
  EXPECT_EQ(qcell(2, 7), "100/01/01");
  // The first row is current and highlighted across its width.
  QTableView* g = query_->grdHX40210;
  EXPECT_EQ(query_->currentRow(), 1);
  EXPECT_EQ(g->currentIndex().column(), 0);
  // One row times ten columns: the selection covers the hidden columns too.
  EXPECT_EQ(g->selectionModel()->selectedIndexes().size(), 10);
  for (const QModelIndex& i : g->selectionModel()->selectedIndexes()) EXPECT_EQ(i.row(), 0);
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_TRUE(ended_.empty());
}

TEST_F(QueryWindow, NumberMatchesTheWholeNumberOrTheSequenceAfterTheBranch) {
  // B10000 is there to be found by input whose number counts as 0, and B10013 to show that a near
  // number is not listed.
  for (const char* n : {"B10012", "12", "B10000", "B112345", "A12", "B10013"}) {
    AddEmployee(install_, "B1", QString::fromLatin1(n), QStringLiteral("員工") + n, "1",
                {{"NAME_ENG", "E"}});
  }
  openQuery(QStringLiteral("A001 X B1 Y"));
  // The second number is the branch followed by the numeric value of the trimmed input, padded to
  // four digits: "12" gives B1 + 0012 = B10012. Input that starts with a letter has the value 0,
  // so "A12" and "B10012" give B10000. Five digits are not cut: "12345" gives B112345.
  const struct {
    const char* typed;
    const char* condition;
    QStringList listed;
  } cases[] = {
      {"12", " and (EMP_NO='12' OR EMP_NO = 'B10012') ", {"12", "B10012"}},
      {"B10012", " and (EMP_NO='B10012' OR EMP_NO = 'B10000') ", {"B10000", "B10012"}},
      {" 12 ", " and (EMP_NO='12' OR EMP_NO = 'B10012') ", {"12", "B10012"}},
      {"A12", " and (EMP_NO='A12' OR EMP_NO = 'B10000') ", {"A12", "B10000"}},
      {"12345", " and (EMP_NO='12345' OR EMP_NO = 'B112345') ", {"B112345"}},
  };
  // All cases run in the same window, so each query must replace the rows of the one before and
  // number them from 1 again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    setBoxes(QString::fromLatin1(c.typed), QString());
    clickQuery();
    EXPECT_EQ(query_->QueryStatement(), kHead + "B1' " + QString::fromLatin1(c.condition) +
                                            " AND (STATUS_CODE = '1' )  order by BRANCH,  EMP_NO");
    EXPECT_EQ(listed(), c.listed);
    EXPECT_EQ(listed(0).size(), c.listed.size());
    EXPECT_EQ(qcell(1, 0), "1");
  }
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(QueryWindow, NameIsSplicedWithItsQuotesDoubled) {
  // The two names differ only in the quote, so finding 010007 alone shows that the doubled quote
  // is matched as one real quote.
  AddEmployee(install_, "01", "010007", "O'Neil", "1", {{"NAME_ENG", "Pat"}});
  AddEmployee(install_, "01", "010008", "ONeil", "1", {{"NAME_ENG", "Sam"}});
  openQuery();
  setBoxes(QString(), QStringLiteral("'N"));
  clickQuery();
  EXPECT_EQ(query_->QueryStatement(), kHead +
                                          "01'  and NAME_CHI LIKE '%''N%'  AND (STATUS_CODE = "
                                          "'1' )  order by BRANCH,  EMP_NO");
  EXPECT_EQ(listed(), QStringList({"010007"}));
  EXPECT_EQ(qcell(1, query::kColName), "O'Neil Pat");
  EXPECT_TRUE(messages_.shown().empty());

  // The name is not trimmed: a blank in front matches no name.
  setBoxes(QString(), QStringLiteral(" 大"));
  clickQuery();
  EXPECT_TRUE(emptyGrid());
  // The same character without the blank is found inside 王大明, so the empty result before came from
  // the blank alone.
  setBoxes(QString(), QStringLiteral("大"));
  clickQuery();
  EXPECT_EQ(listed(), QStringList({"010001"}));
}

TEST_F(QueryWindow, StatusBoxesSelectTheStatusesListed) {
  openQuery();
  const QStringList all = {"010001", "010002", "010003", "010004", "010005", "010006"};
  // Statuses 1 to 3 are shown with their description. A code without one is shown as it is, like
  // 9, and an empty status leaves the cell empty.
  const QStringList allShown = {"1-在籍", "1-在籍", "2-未在籍", "3-留職停薪", "", "9"};
  const struct {
    bool on, off;
    QStringList listed, shown;
  } cases[] = {
      {true, false, {"010001", "010002"}, {"1-在籍", "1-在籍"}},
      {false, true, {"010003", "010004"}, {"2-未在籍", "3-留職停薪"}},
      {true, true, all, allShown},
      {false, false, all, allShown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "on " << c.on << " off " << c.off);
    const QStringList before = listed();
    // The boxes keep their state from the case before, and a click toggles. Only a box that
    // differs from the wanted state is clicked.
    if (query_->chkON_DUTY->isChecked() != c.on)
      QTest::mouseClick(query_->chkON_DUTY, Qt::LeftButton);
    if (query_->chkOFF_DUTY->isChecked() != c.off)
      QTest::mouseClick(query_->chkOFF_DUTY, Qt::LeftButton);
    ASSERT_EQ(query_->chkON_DUTY->isChecked(), c.on);
    ASSERT_EQ(query_->chkOFF_DUTY->isChecked(), c.off);
    EXPECT_EQ(listed(), before);  // a click on a box alone does not query
    clickQuery();
    EXPECT_EQ(listed(), c.listed);
    EXPECT_EQ(listed(query::kColStatus), c.shown);
  }
  // Dates of a former employee, and the branch of every row.
  EXPECT_EQ(qcell(3, query::kColArriDate), "94/03/01");
  EXPECT_EQ(qcell(3, query::kColOffDate), "109/01/31");
  EXPECT_EQ(listed(query::kColBranch), QStringList(6, "01"));
}

TEST_F(QueryWindow, ColumnsWidenToTheirWidestCellAfterEachFill) {
  // The long English name makes the name column wider than its header needs. With status 3 this
  // employee is not in the opening listing and comes in only once the second box is checked.
  AddEmployee(install_, "01", "010007", "歐陽娜娜", "3",
              {{"NAME_ENG", "Nana Ouyang-Featherstonehaugh"},
               {"JOB_TITLE", "01"},
               {"ARRI_DATE", "20120203"},
               {"OFF_DATE", "20230415"}});
  openQuery();
  QTableView* g = query_->grdHX40210;
  const std::vector<int> hidden = {query::kColMark, query::kColBranch, query::kColBranchName};
  query_->chkOFF_DUTY->setChecked(true);
  clickQuery();
  ASSERT_EQ(qrows(), 7);
  EXPECT_EQ(qcell(7, query::kColArriDate), "101/02/03");
  EXPECT_EQ(qcell(7, query::kColStatus), "3-留職停薪");
  ExpectCellsFit(g, hidden);
  const double longName = ColumnTwips(g, query::kColName);
  // Without this the later check that the column shrinks would prove nothing, as it might have
  // stood at its minimum all along.
  EXPECT_GT(longName, ColumnMinimumTwips(g, query::kColName));

  // A shorter result gives the room back, down to the header's width.
  setBoxes(QStringLiteral("1"), QString());
  clickQuery();
  ASSERT_EQ(listed(), QStringList({"010001"}));
  ExpectCellsFit(g, hidden);
  EXPECT_LT(ColumnTwips(g, query::kColName), longName);
  // In this one-row result these cells are no wider than their headers, so the columns must be
  // back at exactly the minimum and not merely narrower.
  for (int c : {query::kColRowNumber, query::kColStatus, query::kColOffDate}) {
    EXPECT_DOUBLE_EQ(ColumnTwips(g, c), ColumnMinimumTwips(g, c)) << c;
  }
}

TEST_F(QueryWindow, NullFieldsLeaveTheirCellsEmpty) {
  // No English name (a legacy NULL): the Chinese name still shows; no job title, no dates.
  install_.sql(
      "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI, STATUS_CODE) "
      "VALUES ('01', '010009', '孫無名', '1');");
  openQuery();
  ASSERT_EQ(listed(), QStringList({"010001", "010002", "010009"}));
  // COALESCE in the statement keeps a NULL English name from making the whole joined name NULL.
  // The statement still puts a blank after the Chinese name, and the cell is expected without it.
  EXPECT_EQ(qcell(3, query::kColName), "孫無名");
  for (int c : {query::kColJobTitle, query::kColArriDate, query::kColOffDate}) {
    EXPECT_EQ(qcell(3, c), "") << c;
  }
  EXPECT_EQ(qcell(3, query::kColRowNumber), "3");
  EXPECT_EQ(qcell(3, query::kColStatus), "1-在籍");
}

TEST_F(QueryWindow, EmptyResultKeepsOneEmptyRowWhoseDoubleClickPicksNothing) {
  openQuery();
  setBoxes(QStringLiteral("999"), QString());
  clickQuery();
  EXPECT_TRUE(emptyGrid());
  EXPECT_EQ(query_->currentRow(), 1);
  EXPECT_TRUE(messages_.shown().empty());

  DoubleClickCell(query_->grdHX40210, 1, 4);
  EXPECT_FALSE(query_->isVisible());
  // The dialog is accepted although nothing was picked. Acceptance alone therefore does not mean
  // there is an employee; SelectedEmpNo has to be looked at.
  EXPECT_EQ(query_->result(), QDialog::Accepted);
  EXPECT_TRUE(query_->SelectedEmpNo.isEmpty());
}

TEST_F(QueryWindow, DoubleClickPicksTheStoredNumberOfTheRow) {
  openQuery();
  DoubleClickCell(query_->grdHX40210, 2, query::kColName);
  EXPECT_FALSE(query_->isVisible());
  EXPECT_EQ(query_->SelectedEmpNo, "010002");
}

TEST_F(QueryWindow, EnterOnAResultRowPicksIt) {
  openQuery();
  QTableView* grid = query_->grdHX40210;
  grid->setFocus();
  // The first row is current after opening, so one Down leads to row 2.
  QTest::keyClick(grid, Qt::Key_Down);
  ASSERT_EQ(query_->currentRow(), 2);
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_FALSE(query_->isVisible());
  EXPECT_EQ(query_->result(), QDialog::Accepted);
  EXPECT_EQ(query_->SelectedEmpNo, "010002");

  // On an empty result the window closes with nothing picked, as a double-click does.
  query_ = std::make_unique<frmHX40211>(session_);
  ASSERT_TRUE(query_->Form_Load());
  query_->show();
  setBoxes(QStringLiteral("999"), QString());
  clickQuery();
  query_->grdHX40210->setFocus();
  // Key_Enter is the keypad's key and Key_Return the main one; between them the two halves of this
  // test cover both.
  QTest::keyClick(query_->grdHX40210, Qt::Key_Enter);
  EXPECT_FALSE(query_->isVisible());
  EXPECT_TRUE(query_->SelectedEmpNo.isEmpty());
}

TEST_F(QueryWindow, ClearEmptiesTheBoxesAndTheGridWithoutQuerying) {
  openQuery();
  // The second round starts with the "off duty" box as the first left it, so the click checks it
  // in one round and clears it in the other. Clear is thus seen to keep the box in both states.
  for (int via = 0; via < 2; ++via) {
    SCOPED_TRACE(via == 0 ? "toolbar" : "menu");
    setBoxes(QStringLiteral("1"), QStringLiteral("王"));
    QTest::mouseClick(query_->chkOFF_DUTY, Qt::LeftButton);
    const bool off = query_->chkOFF_DUTY->isChecked();
    clickQuery();
    ASSERT_EQ(listed(), QStringList({"010001"}));
    // A text of the test's own in the status bar shows that Clear leaves the status bar alone.
    query_->ReportStatus(QStringLiteral("狀態"));

    if (via == 0) {
      ActionKeyed(query_->Toolbar1, "Clear")->trigger();
    } else {
      query_->mnuClear->trigger();
    }
    EXPECT_TRUE(query_->txtEMP_NO->text().isEmpty());
    EXPECT_TRUE(query_->txtNAME_CHI->text().isEmpty());
    EXPECT_TRUE(emptyGrid());
    EXPECT_TRUE(query_->chkON_DUTY->isChecked());
    EXPECT_EQ(query_->chkOFF_DUTY->isChecked(), off);
    EXPECT_EQ(query_->statusText(), "狀態");
    EXPECT_TRUE(query_->isVisible());
  }
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(QueryWindow, KeysInTheBoxesMoveThroughTheCriteria) {
  openQuery();
  frmHX40211& w = *query_;
  w.txtEMP_NO->setFocus();
  ASSERT_TRUE(w.txtEMP_NO->hasFocus());
  EXPECT_EQ(w.statusText(), kHint);

  // The first key empties the hint; typing goes on normally.
  QTest::keyClicks(w.txtEMP_NO, "12");
  EXPECT_EQ(w.txtEMP_NO->text(), "12");
  EXPECT_EQ(w.statusText(), "");

  // Down moves on, Up moves back; focus selects the whole text.
  w.txtNAME_CHI->setText(QStringLiteral("不存在"));
  QTest::keyClick(w.txtEMP_NO, Qt::Key_Down);
  EXPECT_TRUE(w.txtNAME_CHI->hasFocus());
  EXPECT_EQ(w.txtNAME_CHI->selectedText(), "不存在");
  QTest::keyClick(w.txtNAME_CHI, Qt::Key_Up);
  EXPECT_TRUE(w.txtEMP_NO->hasFocus());
  EXPECT_EQ(w.txtEMP_NO->selectedText(), "12");
  EXPECT_EQ(w.txtEMP_NO->text(), "12");
  QTest::keyClick(w.txtEMP_NO, Qt::Key_Down);
  EXPECT_TRUE(w.txtNAME_CHI->hasFocus());
  QTest::keyClick(w.txtNAME_CHI, Qt::Key_Down);
  EXPECT_TRUE(w.cmdQuery->hasFocus());
  EXPECT_EQ(listed(), QStringList({"010001", "010002"}));

  // Enter on a check box does not close the window.
  QTest::keyClick(w.chkOFF_DUTY, Qt::Key_Return);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(listed(), QStringList({"010001", "010002"}));
  // On the button, Enter runs the query.
  QTest::keyClick(w.cmdQuery, Qt::Key_Return);
  EXPECT_TRUE(emptyGrid());
  EXPECT_TRUE(messages_.shown().empty());
}

// Enter in either box runs the query, where it stays; the text is not moved on.
TEST_F(QueryWindow, EnterInACriteriaBoxRunsTheQuery) {
  openQuery();
  frmHX40211& w = *query_;
  const struct {
    QLineEdit* box;
    Qt::Key key;
    const char* number;
    const char* name;
    QStringList listed;
  } cases[] = {
      {w.txtEMP_NO, Qt::Key_Return, "2", "", {"010002"}},
      {w.txtNAME_CHI, Qt::Key_Enter, "", "王", {"010001"}},
      {w.txtNAME_CHI, Qt::Key_Return, "", "不存在", {""}},
  };
  // setBoxes fills both boxes in each round, so a criterion from the case before does not narrow
  // the next one. The {""} of the last case is the single blank row of an empty result.
  for (const auto& c : cases) {
    setBoxes(QString::fromUtf8(c.number), QString::fromUtf8(c.name));
    c.box->setFocus();
    QTest::keyClick(c.box, c.key);
    EXPECT_EQ(listed(), c.listed) << c.number << c.name;
    EXPECT_TRUE(c.box->hasFocus());
    EXPECT_TRUE(w.isVisible());
  }
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(QueryWindow, AllThreeCriteriaEmptyAsksForOne) {
  // An employee stored under an empty branch, so that a query without a branch has something to
  // find.
  AddEmployee(install_, "", "0007", "無分校", "1", {{"NAME_ENG", "N"}});
  openQuery(QStringLiteral("A001 X"));  // no branch
  // The first query already runs on opening, and with branch, number and name all empty it asks
  // for a criterion instead of listing employees.
  ASSERT_EQ(messages_.shown().size(), 1u);
  const RecordedMessage& m = messages_.shown().back();
  EXPECT_EQ(m.text, "請先輸入查詢條件！");
  EXPECT_EQ(m.title, "員工基本資料查詢");
  EXPECT_EQ(m.icon, MessageIcon::Warning);
  EXPECT_EQ(m.buttons, MessageButtons::Ok);
  EXPECT_TRUE(emptyGrid());

  // The grid keeps its rows when asked again.
  setBoxes(QStringLiteral("7"), QString());
  clickQuery();
  ASSERT_EQ(listed(), QStringList({"0007"}));
  setBoxes(QString(), QString());
  clickQuery();
  EXPECT_EQ(messages_.shown().size(), 2u);
  EXPECT_EQ(listed(), QStringList({"0007"}));
  EXPECT_TRUE(query_->isVisible());
}

TEST_F(QueryWindow, ClosingCommandsCloseWithoutAPick) {
  using Close = std::function<void(frmHX40211&)>;
  // Each entry is a name for the trace and the action that should close the window. Every action
  // gets a newly loaded window, because the one before it is closed.
  const std::pair<const char*, Close> ways[] = {
      {"Home", [](frmHX40211& w) { ActionKeyed(w.Toolbar1, "Home")->trigger(); }},
      {"End", [](frmHX40211& w) { ActionKeyed(w.Toolbar2, "End")->trigger(); }},
      {"首頁", [](frmHX40211& w) { w.mnuHome->trigger(); }},
      {"離開", [](frmHX40211& w) { w.mnuEnd->trigger(); }},
      {"close box", [](frmHX40211& w) { w.close(); }},
      // Escape from wherever focus is.
      {"Escape in a box", [](frmHX40211& w) { QTest::keyClick(w.txtNAME_CHI, Qt::Key_Escape); }},
      {"Escape on the grid",
       [](frmHX40211& w) {
         w.grdHX40210->setFocus();
         QTest::keyClick(w.grdHX40210, Qt::Key_Escape);
       }},
  };
  // Start-up is needed once; the windows made in the loop use the same session.
  openQuery();
  for (const auto& [name, close] : ways) {
    SCOPED_TRACE(name);
    query_ = std::make_unique<frmHX40211>(session_);
    ASSERT_TRUE(query_->Form_Load());
    query_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(query_.get()));
    close(*query_);
    EXPECT_FALSE(query_->isVisible());
    // Rejected sets these ways of closing apart from a double-click or Enter on a blank row, which
    // accept the dialog with an equally empty SelectedEmpNo.
    EXPECT_EQ(query_->result(), QDialog::Rejected);
    EXPECT_TRUE(query_->SelectedEmpNo.isEmpty());
  }
  // "Example" and the Help menu's items do nothing.
  query_ = std::make_unique<frmHX40211>(session_);
  ASSERT_TRUE(query_->Form_Load());
  query_->show();
  ActionKeyed(query_->Toolbar2, "Example")->trigger();
  query_->mnuExample->trigger();
  query_->mnuHelp->trigger();
  EXPECT_TRUE(query_->isVisible());
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_TRUE(ended_.empty());
}

TEST_F(QueryWindow, ToolbarsAndGridScaleWithTheWindow) {
  openQuery();
  frmHX40211& w = *query_;
  const auto state = GetLayoutState(&w);
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->ScaleToolbars);
  QTableView* g = w.grdHX40210;
  // The columns are fitted once the whole result is in: measured before that, a later fit
  // would look like the scaling's doing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.ResultComplete(); }, 30000));
  QCoreApplication::processEvents();
  const QRectF bar = TwipsGeometry(w.Toolbar1);
  const QRectF grid = TwipsGeometry(g);
  const double nameColumn = ColumnTwips(g, query::kColName);

  // The two directions get different factors, 2 and 1.5, so a width scaled by the height's factor,
  // or the other way round, would show.
  w.resize(w.width() * 2, w.height() * 3 / 2);
  QCoreApplication::processEvents();
  EXPECT_NEAR(TwipsGeometry(w.Toolbar1).width(), bar.width() * 2, 1);
  EXPECT_NEAR(TwipsGeometry(w.Toolbar1).height(), bar.height() * 1.5, 1);
  EXPECT_NEAR(TwipsGeometry(g).width(), grid.width() * 2, 1);
  EXPECT_NEAR(ColumnTwips(g, query::kColName), nameColumn * 2, 1);
  // Hidden columns must remain at 0 after scaling, or they would come into view when the window
  // grows.
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(ColumnTwips(g, c), 0) << c;
}

TEST_F(QueryWindow, HelpPlaysTheExampleOnlyWhenItsFileExists) {
  openQuery();
  const QString record = install_.root() + "/played.txt";
  // A shell script takes the player's place and appends one line for each start: the number of
  // arguments and then the first two. The record shows both how often it was started and with
  // what.
  install_.writeFile(
      "bin/scplayer.exe",
      ("#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" \"$2\" >> '" + record + "'\n").toUtf8());
  // A file needs the execute permission before it can be started as a program.
  QFile::setPermissions(install_.binDir() + "/scplayer.exe",
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QAction* help = ActionKeyed(query_->Toolbar2, "Help");

  // Nothing should be started here. If something were, the record would end up with more than the
  // one line expected below.
  help->trigger();  // no example recording yet
  ASSERT_TRUE(QDir().mkpath(install_.root() + "/EXE/語音"));
  install_.writeFile("EXE/語音/QUES9A0.Exe", "recording");
  help->trigger();
  // Gives an empty list while the record does not exist, which lets the loop below wait for the
  // player without treating a missing file as an error.
  auto lines = [&] {
    QFile f(record);
    if (!f.open(QIODevice::ReadOnly)) return QStringList();
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  };
  QElapsedTimer waited;
  waited.start();
  while (lines().isEmpty() && waited.elapsed() < 10000) QTest::qWait(20);
  QTest::qWait(200);  // time for a second player, had one been started
  // One line means one start, with two arguments: the recording's path and /sc. The path is passed
  // with its "../" left in, so the expected text is built the same way.
  EXPECT_EQ(lines(), QStringList({"2|" + install_.appFolder() + "../EXE/語音/QUES9A0.Exe|/sc"}));
  EXPECT_TRUE(messages_.shown().empty());
}

// A failed reconnection keeps the query window from opening, says why, and the run goes on.
TEST_F(QueryWindow, FailedReconnectionSaysWhyAndTheRunGoesOn) {
  // Start-up has to succeed with a good setting first; only then is the setting removed or
  // replaced, so that the failure falls on the query window's own connection.
  ASSERT_TRUE(RunStartup(session_, QStringLiteral("A001 X 01 Y")));
  const struct {
    const char* name;
    QByteArray connect;  // nothing: no connect.TXT
    const char* text;
    const char* title;
    const char* firstLine = nullptr;  // the failing step, as start-up names it
  } cases[] = {
      {"no setting file", {}, "連線失敗！", "檢查"},
      {"driver refuses", "DRIVER={No Such Driver};PWD=s3cr3tPw\r\n", nullptr, "資料庫錯誤",
       "無法開啟資料庫連線，查詢視窗無法開啟。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    ended_.clear();
    if (c.connect.isEmpty()) {
      QFile::remove(install_.appFolder() + "connect.TXT");
    } else {
      install_.writeConnect(c.connect);
    }
    frmHX40211 w(session_);
    EXPECT_FALSE(w.Form_Load());
    EXPECT_TRUE(ended_.empty());
    EXPECT_FALSE(session_.endStatus.has_value());
    ASSERT_EQ(messages_.shown().size(), 1u);
    const RecordedMessage& m = messages_.shown().back();
    if (c.text) {
      EXPECT_TRUE(m.text.startsWith(QString::fromUtf8(c.text))) << qPrintable(m.text);
    }
    if (c.firstLine) {
      EXPECT_EQ(m.text.section(u'\n', 0, 0), QString::fromUtf8(c.firstLine));
    }
    EXPECT_FALSE(m.text.isEmpty());
    // The setting that failed contains a password, and the message shown to the user must not
    // repeat it.
    EXPECT_FALSE(m.text.contains("s3cr3tPw"));
    EXPECT_EQ(m.title, QString::fromUtf8(c.title));
    EXPECT_EQ(w.gridRows(), 1);
    // A filled row would have its number in column 0, so a blank there shows that the single row
    // is the empty one.
    EXPECT_EQ(w.cellText(1, 0), QString());  // nothing was queried
    EXPECT_FALSE(GetLayoutState(&w).has_value());
    // The caller of RunQueryWindow gets an empty number when the window cannot open, just as when
    // nothing is picked. It comes last because the count of messages is checked for the Form_Load
    // above alone.
    EXPECT_TRUE(RunQueryWindow(session_, nullptr).isEmpty());
  }
}

// The maintenance window's Query command with the query window installed.
class QueryFromMaintenance : public QueryWindow {
 protected:
  void SetUp() override {
    // The employees must be stored before startWindow, so that the maintenance window can list
    // them.
    QueryWindow::SetUp();
    startWindow();
    // Passing the form as the parent makes the query window its child, which is how query() finds
    // it with findChild.
    form_->setQueryWindow([](frmHX40210& f) { return RunQueryWindow(f.session(), &f); });
  }
  // Runs the Query command; `act` works in the query window while it is open.
  void query(std::function<void(frmHX40211&)> act) {
    bool acted = false;
    // mnuQuery_Click does not return while the query window is open, so the work is queued first
    // and runs in that window's event loop. The locals captured by reference are still alive then,
    // because this function is waiting in the call below.
    QTimer::singleShot(0, form_.get(), [&] {
      auto* w = form_->findChild<frmHX40211*>();
      if (!w) {
        ADD_FAILURE() << "no query window";
        return;
      }
      acted = true;
      EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
      EXPECT_TRUE(w->isModal());
      act(*w);
      // A window left open would keep mnuQuery_Click from returning and hang the run, so it is
      // reported as a failure and closed.
      if (w->isVisible()) {
        ADD_FAILURE() << "the query window stayed open";
        w->reject();
      }
    });
    form_->mnuQuery_Click();
    // Without this a query window that did not open would let the test pass with none of its
    // checks run.
    EXPECT_TRUE(acted);
    EXPECT_EQ(form_->findChild<frmHX40211*>(), nullptr);  // gone once closed
  }
};

// The Query command while the database cannot be reached: the query window does not open,
// one box says why, the maintenance window stays as it was and reconnects by itself later.
TEST_F(QueryFromMaintenance, DatabaseDownKeepsTheMaintenanceWindow) {
  if (test::OnPostgreSql())
    GTEST_SKIP() << "moves the SQLite file away; PostgreSQL has its own test";
  clickRow(2);
  ASSERT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), "李小華");
  const QString aside = install_.root() + "/aside.db";
  // Renaming the file makes the database unreachable while its contents are kept for the second
  // half of the test.
  ASSERT_TRUE(QFile::rename(install_.dbPath(), aside));
  form_->mnuQuery_Click();
  EXPECT_EQ(form_->findChild<frmHX40211*>(), nullptr);
  EXPECT_TRUE(ended_.empty());
  EXPECT_FALSE(session_.endStatus.has_value());
  ASSERT_EQ(messages_.shown().size(), 1u);
  const RecordedMessage& m = messages_.shown()[0];
  EXPECT_EQ(m.text.section(u'\n', 0, 0), "無法開啟資料庫連線，查詢視窗無法開啟。");
  // The first line names the step that failed and the second gives the reason, here the text for
  // an unreachable database.
  EXPECT_EQ(m.text.section(u'\n', 1, 1), FirstLine(FailureKind::Unreachable));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), "李小華");
  // This index counts from 0, while clickRow counts from 1: the row clicked as 2 is still current
  // as 1.
  EXPECT_EQ(gridCurrentRow(), 1);
  EXPECT_TRUE(form_->isVisible());

  // The database back: the window's next action reconnects without being asked.
  ASSERT_TRUE(QFile::rename(aside, install_.dbPath()));
  messages_.clear();
  clickRow(1);
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), "王大明");
}

TEST_F(QueryFromMaintenance, PickedEmployeeIsShownAndTheListStays) {
  ASSERT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), "王大明");
  const int row = Find<QTableView>(*form_, "grdHX40210")->currentIndex().row();
  query([](frmHX40211& w) {
    // The query window lists the two employees on duty, so row 2 is 010002.
    EXPECT_EQ(w.gridRows(), 2);
    DoubleClickCell(w.grdHX40210, 2, query::kColName);
  });
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), "李小華");
  // The form shows the number without its branch: 010002 is 01 followed by 0002. SelectedEmpNo
  // below keeps the whole number.
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), "0002");
  EXPECT_EQ(Find<QTableView>(*form_, "grdHX40210")->currentIndex().row(), row + 1);  // its row
  EXPECT_EQ(form_->SelectedEmpNo, "010002");

  // Each opening starts afresh; an empty result picks nothing and the record stays.
  query([](frmHX40211& w) {
    EXPECT_TRUE(w.txtEMP_NO->text().isEmpty());
    w.txtEMP_NO->setText("999");
    w.cmdQuery->click();
    DoubleClickCell(w.grdHX40210, 1, 4);
  });
  // The 010002 picked before must be gone: an empty pick overwrites the old one, while the record
  // on show does not change.
  EXPECT_TRUE(form_->SelectedEmpNo.isEmpty());
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), "李小華");

  // Closing otherwise picks nothing either, even after choosing a row.
  query([](frmHX40211& w) {
    // Making a row current is not a pick. Only a double-click or Enter on it would hand its number
    // over, and Home does neither.
    w.grdHX40210->setCurrentIndex(w.grdHX40210->model()->index(0, 0));
    ActionKeyed(w.Toolbar1, "Home")->trigger();
  });
  EXPECT_TRUE(form_->SelectedEmpNo.isEmpty());
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), "李小華");
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_TRUE(ended_.empty());
}

}  // namespace
}  // namespace hx::test
