#pragma once

#include "app/startup.h"
#include "employee/code_list.h"
#include "employee/employee_logic.h"
#include "employee/employee_store.h"

#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;

namespace hx {

class DatabaseWaitFeedback;
class FieldEntry;
struct MaintenanceForm;
class PhotoView;

// The employee maintenance window: the branch's employee list and one employee's record.
class frmHX40210 : public QMainWindow {
  Q_OBJECT

 public:
  explicit frmHX40210(AppSession& session, QWidget* parent = nullptr);
  ~frmHX40210() override;

  // The opening steps; the start-up checks have passed before.
  void Form_Load();

  // Panel 1 of the status bar.
  void ReportStatus(const QString& text);
  QString statusText() const;

  // Commands.
  bool mnuSave_Click();  // true when the record was saved
  void mnuClear_Click();
  void mnuDelete_Click();
  void mnuQuery_Click();
  void mnuPrint_Click();
  void mnuHome_Click();
  void mnuEnd_Click();
  void OpenHelpDocument();

  void LoadEmployeeList();
  void ShowEmployee(const QString& empNo);
  // Asks to save a changed record. False when the user chose to save and the save did not
  // happen, so the caller must not move away from the record.
  bool OfferSaveChanges();

  int IsDirty() const { return isDirty_; }

  // Postal code of an address: the two fixed cities, else the first HXC11 match of its
  // first five characters; empty when none. Throws DatabaseError.
  QString LookupZipCode(const QString& address);

  // Photo commands.
  void cmdSel_Photo_Click();
  void cmdClear_Photo_Click();
  // The file-type list of the photo dialog.
  static QString PhotoFilter();

  // The pause after a save or a delete, in milliseconds.
  int pauseMs() const { return pauseMs_; }
  void setPauseMs(int ms) { pauseMs_ = ms; }

  // Opens the query window modally and returns the stored number chosen there, or an empty
  // text. Without one, the Query command only offers to save.
  using QueryWindow = std::function<QString(frmHX40210&)>;
  void setQueryWindow(QueryWindow window) { queryWindow_ = std::move(window); }
  QString SelectedEmpNo;

  AppSession& session() { return session_; }
  const employee::CodeList& codeList(int table) const { return codeLists_.at(table); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Tab and Shift+Tab follow the one focus order over both pages.
  bool focusNextPrevChild(bool next) override;

 private:
  void wireControls();
  void setupFieldEntry();
  // The leaving check of the focus field, run before a command; false when it refused.
  bool LeaveFocusedField();
  employee::EmployeeStore store() const;

  // Field rules: false refuses to let focus go.
  bool DateField_LostFocus(QLineEdit* field);
  void UpdateContractMonths();
  bool NoChineseField_LostFocus(QLineEdit* field, const QString& message);
  bool txtMOBILE_PHONE_LostFocus();
  void AddressField_Validate(QLineEdit* address, QLineEdit* zip);
  void labADDR_CONT_Click();

  void LoadCodeList(int table);
  void CaptionClick(int table);
  employee::EmployeeFields ReadFields() const;
  bool SaveEmployee();
  void Toolbar1_ButtonClick(const QString& key);
  void Toolbar2_ButtonClick(const QString& key);
  void grdHX40210_RowColChange();
  void grdHX40210_Click();
  void chkStatus_Click(QCheckBox* box);
  void Pause();
  // Data row (1-based) of the grid, and the stored number it names.
  int currentRow() const;
  void setCurrentRow(int row);
  QString rowEmpNo(int row) const;
  void scrollToRow(int row);
  void selectCurrentRowAcross();
  void endRun(int status);
  // True when the companion program or document at `path` exists; otherwise the status line
  // says which file is missing.
  bool CompanionReady(const QString& path, const QString& what);

  AppSession& session_;
  std::unique_ptr<MaintenanceForm> ui_;
  std::unique_ptr<PhotoView> photo_;
  std::unique_ptr<DatabaseWaitFeedback> waitFeedback_;
  FieldEntry* fieldEntry_ = nullptr;
  int isDirty_ = 0;
  int pauseMs_ = 1000;
  bool fillingGrid_ = false;
  bool loadingCodes_ = false;
  bool ignoreNextClick_ = false;
  int shownRow_ = 1;
  QueryWindow queryWindow_;
  std::array<employee::CodeList, employee::kCodeTableCount> codeLists_;
};

}  // namespace hx
