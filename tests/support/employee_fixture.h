#pragma once

#include "app/startup.h"
#include "employee/frm_hx40210.h"
#include "support/find_control.h"
#include "support/scripted_messages.h"
#include "support/test_db.h"
#include "ui/click_label.h"
#include "ui/multi_line_edit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QString>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace hx::test {

// A branch "01" with code tables, purposes and two granted users: A001, who may reveal the
// masked fields, and A003, who sees them masked; employees are added with AddEmployee.
void LoadEmployeeFixture(const TempInstall& install);

// Inserts an employee row with the columns given as "COL=value" pairs, the rest empty.
void AddEmployee(const TempInstall& install, const QString& branch, const QString& empNo,
                 const QString& name, const QString& status,
                 const std::vector<std::pair<QString, QString>>& columns = {});

// One column of one stored employee; nullopt for NULL or no such row.
std::optional<QString> StoredValue(const TempInstall& install, const QString& empNo,
                                   const QString& column, const QString& branch = "01");
int CountRows(const TempInstall& install, const QString& sqlCount);

// Every cell of the visible columns of `grid` shows whole (its column at least as wide as the
// cell's text needs), and the columns in `hidden` have width 0.
void ExpectCellsFit(const QTableView* grid, const std::vector<int>& hidden);

// The name a screen reader gives the control.
QString AccessibleName(QWidget* w);

// Every input, list and button of `window` has an accessible name (inputs each their own),
// its grids name themselves and their columns, and its tabs have names.
void ExpectAccessibleNames(const QWidget& window);

// The seven code lists of the maintenance window, in the order of employee::CodeTables().
std::vector<QComboBox*> CodeCombos(const QObject& window);

// The maintenance window started as the suite starts it, against the fixture database.
class MaintenanceWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the program: start-up checks, then the window's load; shows the window.
  void startWindow(const QString& args = QStringLiteral("A001 X 01 Y"));
  // Clicks a data row (1-based) of the grid as a user does.
  void clickRow(int row);
  void typeInto(QWidget* w, const QString& text);
  QString cell(int row, int column) const;
  int gridRows() const;
  // The list grid, and its current row (0-based, -1 for none) as the view holds it.
  QTableView* grid() const;
  int gridCurrentRow() const;

  ScriptedMessages messages_;
  TempInstall install_;
  AppSession session_;
  std::vector<int> ended_;
  std::unique_ptr<frmHX40210> form_;
};

}  // namespace hx::test
