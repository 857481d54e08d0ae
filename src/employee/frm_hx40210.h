#pragma once

#include "app/startup.h"
#include "employee/code_list.h"
#include "employee/employee_logic.h"

#include <QMainWindow>

#include <array>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QTableWidget;
class QToolBar;

namespace hx {

class ClickLabel;
class FieldEntry;
class MultiLineEdit;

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
  void buildWindow();
  void buildMenus();
  void buildToolbars();
  void buildStatusBar();
  void buildPage1(QWidget* frame);
  void buildPage2(QWidget* frame);
  QLineEdit* addLineEdit(QWidget* parent, const char* name, int maxLength, double left, double top,
                         double width);
  QLabel* addCaption(QWidget* parent, const QString& text, double left, double top, double width);
  QComboBox* addCombo(QWidget* parent, int table, double left, double top, double width);
  void addCodeCaption(QWidget* parent, int table, double left, double top, double width);
  void setFocusOrder();
  void setupFieldEntry();
  // The leaving check of the focus field, run before a command; false when it refused.
  bool LeaveFocusedField();

  // Field rules: false refuses to let focus go.
  bool DateField_LostFocus(QLineEdit* field);
  void UpdateContractMonths();
  bool NoChineseField_LostFocus(QLineEdit* field, const QString& message);
  bool txtMOBILE_PHONE_LostFocus();
  void AddressField_Validate(QLineEdit* address, QLineEdit* zip);
  void labADDR_CONT_Click();

  // Fits and shows the picture named in txtPIC_PATH; false when it cannot be read.
  bool ShowPhoto();
  // Loads the picture into picTemp, sized to its natural size; false when unreadable.
  bool MeasurePhoto();
  // Loads the picture into imgPhoto and shows it; false when unreadable.
  bool DisplayPhoto();
  void LoadCodeList(int table);
  void CaptionClick(int table);
  employee::EmployeeFields ReadFields() const;
  bool SaveEmployee();
  bool InsertEmployee(const employee::EmployeeFields& fields);
  bool EmployeeNumberTaken(const QString& storedEmpNo);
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

  AppSession& session_;
  FieldEntry* fieldEntry_ = nullptr;
  int isDirty_ = 0;
  int pauseMs_ = 1000;
  bool fillingGrid_ = false;
  bool loadingCodes_ = false;
  bool ignoreNextClick_ = false;
  int shownRow_ = 1;
  QueryWindow queryWindow_;
  std::array<employee::CodeList, employee::kCodeTableCount> codeLists_;

 public:
  // Controls, named as the form names them.
  QToolBar* Toolbar1 = nullptr;
  QToolBar* Toolbar2 = nullptr;
  QCheckBox* chkON_DUTY = nullptr;
  QCheckBox* chkOFF_DUTY = nullptr;
  QTableWidget* grdHX40210 = nullptr;
  QTabWidget* SSTab1 = nullptr;
  QGroupBox* Frame1 = nullptr;
  QGroupBox* Frame2 = nullptr;
  QGroupBox* Frame3 = nullptr;
  QLabel* stbPanel[4] = {};

  QLineEdit *txtEMP_NO = nullptr, *txtNAME_CHI = nullptr, *txtNAME_ENG = nullptr,
            *txtID_NO = nullptr, *txtBIRTH_DATE = nullptr, *txtARRI_DATE = nullptr,
            *txtLAB_IN_DATE = nullptr, *txtLAB_OUT_DATE = nullptr, *txtOFF_DATE = nullptr,
            *txtSTATUS_CODE = nullptr, *txtCONT_ST = nullptr, *txtCONT_END = nullptr,
            *txtTRANS_ACNT_NO = nullptr, *txtEMP_CARD_NO = nullptr, *txtEDUC_DESC = nullptr,
            *txtADDR_DOMI = nullptr, *txtZIP_CODE_DOMI = nullptr, *txtADDR_CONT = nullptr,
            *txtZIP_CODE_CONT = nullptr, *txtTEL_CONT = nullptr, *txtTEL_CONT_1 = nullptr,
            *txtMOBILE_PHONE = nullptr, *txtEMAIL = nullptr, *txtEMER_NAME_CHI = nullptr,
            *txtEMER_CELL = nullptr, *txtEMER_TEL_O = nullptr, *txtEMER_TEL_H = nullptr,
            *txtEMER_RELA = nullptr, *txtPIC_PATH = nullptr;
  MultiLineEdit *txtREMK_1 = nullptr, *txtREMK = nullptr;
  QComboBox *cboNATI_CODE = nullptr, *cboMARR_TYPE = nullptr, *cboEDUC_GRADE = nullptr,
            *cboEMP_TYPE = nullptr, *cboJOB_TITLE = nullptr, *cboBLOOD_TYPE = nullptr,
            *cboSEX_TYPE = nullptr;
  std::array<QComboBox*, employee::kCodeTableCount> codeCombos{};
  std::array<ClickLabel*, employee::kCodeTableCount> codeLabels{};
  QLabel* labSTATUS_CODE = nullptr;
  QLabel* labCONT_MON = nullptr;
  ClickLabel* labADDR_CONT = nullptr;
  QWidget* picBase = nullptr;
  QLabel* imgPhoto = nullptr;
  QLabel* picTemp = nullptr;
  QWidget* cmdSel_Photo = nullptr;
  QWidget* cmdClear_Photo = nullptr;
  QAction *mnuHome = nullptr, *mnuEnd = nullptr, *mnuSave = nullptr, *mnuClear = nullptr,
          *mnuDelete = nullptr, *mnuQuery = nullptr, *mnuPrint = nullptr, *mnuHelp = nullptr;
  QMenu* mnuHelpx = nullptr;
};

}  // namespace hx
