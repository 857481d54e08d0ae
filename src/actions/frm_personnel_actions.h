#pragma once

#include "actions/personnel_actions.h"

#include <QDate>
#include <QMainWindow>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QToolBar;

namespace hx {
class Gateway;

// 人事異動: one employee's actions in a grid, and the entry of a new one below it. 執行
// records the action (in effect at once when dated today or earlier), 撤銷 cancels the
// chosen one, 離開 closes the window.
class frmPersonnelActions : public QMainWindow {
  Q_OBJECT

 public:
  frmPersonnelActions(Gateway& gateway, const actions::Clerk& clerk, QWidget* parent = nullptr);

  void setConnectionString(const QString& text) { connectionString_ = text; }
  // Today's date for the actions; the clock by default.
  void setToday(std::function<QDate()> today) { today_ = std::move(today); }

  // Loads the code lists, and the employee by the number the screens show (without the
  // branch), when given.
  void Form_Load(const QString& shownEmpNo = QString());
  void ReportStatus(const QString& text);

  // Commands, each inside the database-error boundary.
  void cmdFind_Click();
  void cmdApply_Click();
  void cmdCancel_Click();

  // The action chosen in the grid; nullopt for none.
  std::optional<qint64> chosenSeq() const;

  QToolBar* Toolbar1 = nullptr;
  QLineEdit* txtEMP_NO = nullptr;
  QLabel* labEMPLOYEE = nullptr;
  QTableWidget* grdActions = nullptr;
  QComboBox* cboKIND = nullptr;
  QLineEdit* txtDATE = nullptr;
  QLineEdit* txtEND_DATE = nullptr;
  QComboBox* cboOFF_TYPE = nullptr;
  QComboBox* cboJOB_TITLE = nullptr;
  QComboBox* cboEMP_TYPE = nullptr;
  QLineEdit* txtREMK = nullptr;
  QLabel* status_ = nullptr;

 private:
  void loadCodes(QComboBox* box, const QString& sql, bool withBlank);
  void showEmployee();
  void kindChanged();
  QString fullEmpNo() const;

  Gateway& gateway_;
  actions::Clerk clerk_;
  std::function<QDate()> today_;
  std::optional<actions::Employee> employee_;
  std::vector<actions::Action> actions_;
  QString connectionString_;
};

}  // namespace hx
