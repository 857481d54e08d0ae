/*
 * Fills a temporary installation's database with the code tables, users and rights the maintenance
 * window needs, then drives that window and checks what it shows. A test's SetUp loads the data
 * and writes the connect file, the test adds its employees, and startWindow() runs the start-up
 * checks before it creates and shows the form. The cell, grid and click helpers work on that form,
 * so they need startWindow() to have succeeded. StoredValue and CountRows look past the window
 * into the database, to confirm what was really saved.
 */
#include "support/employee_fixture.h"

#include "record/code_list.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QHash>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QToolButton>

#include <QTableView>
#include <QTest>
#include <algorithm>

namespace hx::test {
namespace {

// Makes an SQL string literal by doubling each quote inside: O'Neil becomes 'O''Neil'.
QString Quoted(const QString& v) {
  QString d = v;
  d.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + d + QLatin1Char('\'');
}

}  // namespace

// Inserts no employees, so each test adds just the rows it needs.
void LoadEmployeeFixture(const TempInstall& install) {
  install.sql(QStringLiteral(
      "INSERT INTO HXM00 (BRANCH, BRANCH_NAME) VALUES ('01', '台北總公司'), ('02', '台中分公司');"
      "INSERT INTO PMC01 (USER_ID) VALUES ('A001'), ('A003');"
      "INSERT INTO PMT03 (GROUP_ID, USER_ID) VALUES ('G1', 'A001'), ('G1', 'A003');"
      // A001 may reveal the masked fields; A003 sees them masked.
      "INSERT INTO PMT04 (GP_ID, USER_ID) VALUES ('F1', 'A001'), ('F2', 'A003');"
      "INSERT INTO PMT05 (GP_ID, PROG_ID, AUTHORITY) VALUES ('F1', 'HX40210', 'YYYYYY'),"
      " ('F2', 'HX40210', 'YYNYY');"
      "INSERT INTO HXC12 VALUES ('01', '人事作業'), ('04', '稽核查核');"
      "INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'HX40210');"
      "INSERT INTO HXC01 VALUES ('1', '中華民國'), ('2', '美國');"
      "INSERT INTO HXC03 VALUES ('1', '未婚'), ('2', '已婚');"
      "INSERT INTO HXC04 VALUES ('1', '大學'), ('2', '碩士');"
      "INSERT INTO HXC06 VALUES ('1', '正職'), ('2', '兼職');"
      "INSERT INTO HXC08 VALUES ('01', '經理'), ('02', '專員'), ('03', '助理');"
      "INSERT INTO HXC09 VALUES ('A', 'A型'), ('B', 'B型'), ('O', 'O型'), ('AB', 'AB型');"
      "INSERT INTO HXC10 VALUES ('1', '男'), ('2', '女');"));
  MapTestAccount(install, {QStringLiteral("A001"), QStringLiteral("A003")});
}

// The values are quoted, but the column names go into the statement as they are, so they must be
// plain identifiers. Names and values grow in step, which keeps each value under its column.
void AddEmployee(const TempInstall& install, const QString& branch, const QString& empNo,
                 const QString& name, const QString& status,
                 const std::vector<std::pair<QString, QString>>& columns) {
  QString names = QStringLiteral("BRANCH, EMP_NO, NAME_CHI, STATUS_CODE");
  QString values =
      Quoted(branch) + ", " + Quoted(empNo) + ", " + Quoted(name) + ", " + Quoted(status);
  for (const auto& [column, value] : columns) {
    names += QStringLiteral(", ") + column;
    values += QStringLiteral(", ") + Quoted(value);
  }
  install.sql(QStringLiteral("INSERT INTO HXM01 (%1) VALUES (%2);").arg(names, values));
}

std::optional<QString> StoredValue(const TempInstall& install, const QString& empNo,
                                   const QString& column, const QString& branch) {
  const QueryRows rows =
      install.query(QStringLiteral("SELECT %1 FROM HXM01 WHERE BRANCH=%2 AND EMP_NO=%3")
                        .arg(column, Quoted(branch), Quoted(empNo)));
  // Covers the missing row; a NULL column comes back as nullopt through the return below. An empty
  // string in the column stays an empty string, so tests can tell it from NULL.
  if (rows.empty() || rows[0].empty()) return std::nullopt;
  return rows[0][0];
}

// Returns -1 when there is no row, a NULL or something that is not an integer, so a query that
// went wrong cannot pass for a count of 0.
int CountRows(const TempInstall& install, const QString& sqlCount) {
  const QueryRows rows = install.query(sqlCount);
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return -1;
  bool ok = false;
  const int n = rows[0][0]->toInt(&ok);
  return ok ? n : -1;
}

void MaintenanceWindowTest::SetUp() {
  LoadEmployeeFixture(install_);
  install_.writeConnect((install_.connectionString() + QStringLiteral("\r\n")).toUtf8());
  session_.installFolder = install_.binDir();
  // Collects the status of each ended run, so that a test can check both whether and how often the
  // program ended.
  session_.onRunEnded = [this](int status) { ended_.push_back(status); };
}

void MaintenanceWindowTest::TearDown() {
  // The form was built on session_, so it goes first and the gateway's result is released when no
  // window is left.
  form_.reset();
  session_.gateway.ReleaseResult();
}

// A failed assertion leaves only this method, not the test that called it. Form_Load runs before
// show(), so the window appears with its data already loaded.
void MaintenanceWindowTest::startWindow(const QString& args) {
  ASSERT_TRUE(RunStartup(session_, args));
  form_ = std::make_unique<frmHX40210>(session_);
  form_->setPauseMs(0);
  form_->Form_Load();
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
}

void MaintenanceWindowTest::clickRow(int row) {
  QTableView* g = grid();
  const QModelIndex index = g->model()->index(row - 1, 0);
  ASSERT_TRUE(index.isValid()) << "row " << row;
  // visualRect() is in viewport coordinates, so a row scrolled out of view would put the click
  // outside the viewport. The row is therefore brought into view first.
  g->scrollTo(index);
  const QPoint at = g->visualRect(index).center();
  QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Sends one key click per character, with the character as the event's text, so the control's own
// input handling sees each one. Nothing is cleared beforehand.
void MaintenanceWindowTest::typeInto(QWidget* w, const QString& text) {
  w->setFocus();
  for (const QChar ch : text) {
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
  }
}

// Rows count from 1 and columns from 0. A position outside the grid gives an empty string, just
// like an empty cell.
QString MaintenanceWindowTest::cell(int row, int column) const {
  const QModelIndex index = grid()->model()->index(row - 1, column);
  return index.isValid() ? index.data().toString() : QString();
}

int MaintenanceWindowTest::gridRows() const { return grid()->model()->rowCount(); }

QTableView* MaintenanceWindowTest::grid() const { return Find<QTableView>(*form_, "grdHX40210"); }

int MaintenanceWindowTest::gridCurrentRow() const { return grid()->currentIndex().row(); }

void ExpectCellsFit(const QTableView* grid, const std::vector<int>& hidden) {
  const QAbstractItemModel* m = grid->model();
  // The grid line takes one pixel of the column's width, so in an 80 pixel column with lines shown
  // a cell may need 79 at most.
  const int gridLine = grid->showGrid() ? 1 : 0;
  for (int c = 0; c < m->columnCount(); ++c) {
    if (std::find(hidden.begin(), hidden.end(), c) != hidden.end()) {
      EXPECT_EQ(grid->columnWidth(c), 0) << "column " << c;
      continue;
    }
    for (int r = 0; r < m->rowCount(); ++r) {
      const QModelIndex index = m->index(r, c);
      EXPECT_LE(grid->sizeHintForIndex(index).width(), grid->columnWidth(c) - gridLine)
          << "row " << r + 1 << " column " << c << ": " << qPrintable(index.data().toString());
    }
  }
}

// A widget without an accessible interface gives an empty name, which the checks below report like
// a missing one.
QString AccessibleName(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name) : QString();
}

void ExpectAccessibleNames(const QWidget& window) {
  auto nameOf = [](QWidget* w) { return AccessibleName(w); };
  QHash<QString, QString> inputNames;  // name -> control
  for (QWidget* w : window.findChildren<QWidget*>()) {
    // The line edit inside an editable combo box is left out, because the combo box itself already
    // counts as the input.
    const bool input = (qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parent())) ||
                       qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w);
    auto* tool = qobject_cast<QToolButton*>(w);
    // The grid's own corner button is part of the grid.
    const bool part = qobject_cast<QAbstractItemView*>(w->parentWidget());
    // A tool button counts only when its default action carries data; others are not checked.
    const bool button = (qobject_cast<QAbstractButton*>(w) && !tool && !part) ||
                        (tool && tool->defaultAction() && tool->defaultAction()->data().isValid());
    if (auto* grid = qobject_cast<QTableView*>(w)) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(grid);
      ASSERT_NE(a, nullptr);
      EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << qPrintable(grid->objectName());
      QAccessibleTableInterface* table = a->tableInterface();
      ASSERT_NE(table, nullptr);
      // The table holds the columns shown, no hidden or zero-width one.
      std::vector<int> shown;
      for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (!grid->isColumnHidden(c) && grid->columnWidth(c) > 0) shown.push_back(c);
      }
      // Ends the check on a mismatch, since the loop below uses the table's column numbers as
      // indexes into `shown`.
      ASSERT_EQ(table->columnCount(), static_cast<int>(shown.size()));
      for (int c = 0; c < table->columnCount(); ++c) {
        EXPECT_EQ(
            table->columnDescription(c),
            grid->model()->headerData(shown[static_cast<size_t>(c)], Qt::Horizontal).toString())
            << c;
        EXPECT_FALSE(table->columnDescription(c).isEmpty()) << c;
      }
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tabs);
      ASSERT_NE(a, nullptr);
      for (int i = 0; i < a->childCount(); ++i) {
        // A tab bar can have accessible children that are not tabs, such as its scroll buttons.
        if (a->child(i)->role() != QAccessible::PageTab) continue;
        EXPECT_FALSE(a->child(i)->text(QAccessible::Name).isEmpty()) << "tab " << i;
      }
    } else if (input || button) {
      const QString name = nameOf(w);
      EXPECT_FALSE(name.isEmpty())
          << qPrintable(w->objectName()) << " " << w->metaObject()->className();
      // Two inputs with one name could not be told apart by ear, so the second is reported
      // together with the first. Unnamed ones have failed already and would only clash with each
      // other.
      if (input && !name.isEmpty()) {
        EXPECT_FALSE(inputNames.contains(name))
            << qPrintable(name) << ": " << qPrintable(inputNames.value(name)) << " and "
            << qPrintable(w->objectName());
        inputNames.insert(name, w->objectName());
      }
    }
  }
}

std::vector<QComboBox*> CodeCombos(const QObject& window) {
  std::vector<QComboBox*> combos;
  for (int t = 0; t < employee::kCodeTableCount; ++t) {
    // Each list is found by its control name, "cbo" followed by the table's column, so the result
    // follows the table order.
    const QString name = QStringLiteral("cbo") + QLatin1String(employee::CodeTables()[t].column);
    combos.push_back(Find<QComboBox>(window, qPrintable(name)));
  }
  return combos;
}

}  // namespace hx::test
