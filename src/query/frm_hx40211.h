#pragma once

#include "app/startup.h"
#include "query/query_logic.h"
#include "ui/result_grid.h"

#include <QDialog>

#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTableView;
class QToolBar;

namespace hx {

class RemoteWaitLine;
class DatabaseWaitFeedback;
class GridStream;
class ResultGridModel;

// The employee query window: finds the branch's employees by number, name and status and
// hands the one double-clicked back to its caller in SelectedEmpNo.
class frmHX40211 : public QDialog {
  Q_OBJECT

 public:
  explicit frmHX40211(AppSession& session, QWidget* parent = nullptr);
  ~frmHX40211() override;

  // The opening steps: reconnects, lays out and runs the query with the default criteria.
  // False when the reconnection failed: its message has been shown, nothing was queried,
  // and the run goes on.
  bool Form_Load();

  // Panel 1 of the status bar; repainted at once when the text changes.
  void ReportStatus(const QString& text);
  QString statusText() const;

  // Commands.
  void cmdQuery_Click();
  void Clear();
  void Pick();
  void cmdSel_All_Click();
  void cmdSel_None_Click();
  // Writes the employees the result lists to a file the user chooses.
  void mnuExport_Click();
  void Toolbar1_ButtonClick(const QString& key);
  void Toolbar2_ButtonClick(const QString& key);

  // The criteria as the boxes hold them, and the statement the query runs for them.
  query::QueryCriteria Criteria() const;
  QString QueryStatement() const;

  // The stored employee number picked by a double-click; empty otherwise.
  QString SelectedEmpNo;

  // The result grid: rows count from 1, as the form counts them; the text as shown.
  int gridRows() const;
  QString cellText(int row, int column) const;
  int currentRow() const;  // 0 when none
  // True once every row of the last query is in the grid.
  bool ResultComplete() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildMenus(QMenuBar* bar);
  void buildToolbars(QWidget* parent);
  void buildStatusBar();
  void buildCriteria(QWidget* frame);
  void buildGrid(QWidget* frame);
  void RunQuery();
  bool criteriaKey(QWidget* box, QKeyEvent* event);

  AppSession& session_;
  std::unique_ptr<RemoteWaitLine> remoteWait_;
  std::unique_ptr<DatabaseWaitFeedback> waitFeedback_;
  std::unique_ptr<GridStream> resultStream_;

 public:
  // Controls, named as the form names them.
  QToolBar* Toolbar1 = nullptr;
  QToolBar* Toolbar2 = nullptr;
  QFrame* Frame1 = nullptr;
  QGroupBox* Frame2 = nullptr;
  QLabel* lblSTUD_NO = nullptr;
  QLineEdit* txtEMP_NO = nullptr;
  QLabel* lblNAME_CHI = nullptr;
  QLineEdit* txtNAME_CHI = nullptr;
  QCheckBox* chkON_DUTY = nullptr;
  QCheckBox* chkOFF_DUTY = nullptr;
  QPushButton* cmdQuery = nullptr;
  QTableView* grdHX40210 = nullptr;
  ResultGridModel* resultModel = nullptr;  // the grid's rows: the query's result
  QPushButton* cmdSel_All = nullptr;
  QPushButton* cmdSel_None = nullptr;
  QStatusBar* stbStatus = nullptr;
  QLabel* stbPanel[4] = {};
  QAction *mnuHome = nullptr, *mnuEnd = nullptr, *mnuClear = nullptr, *mnuExample = nullptr,
          *mnuHelp = nullptr;
  QAction* mnuExport = nullptr;
  QMenu *mnuFile = nullptr, *mnuData = nullptr, *mnuHelpx = nullptr;
};

// Opens a new query window modally over `parent` and returns the stored number picked in it,
// or an empty text when the window was closed otherwise (or could not load).
// Where each column of the result grid takes its text from.
std::vector<GridColumnSource> QueryResultColumns();

QString RunQueryWindow(AppSession& session, QWidget* parent);

}  // namespace hx
