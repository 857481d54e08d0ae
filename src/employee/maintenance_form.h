#pragma once

#include "employee/code_list.h"
#include "employee/employee_record.h"

#include <array>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QTabWidget;
class QTableView;
class QToolBar;
class QWidget;

namespace hx {

class ClickLabel;
class MultiLineEdit;
class ResultGridModel;

// The controls of the maintenance window, named as the form names them, built and placed in
// twips; what they do is the window's business. Private to the window.
struct MaintenanceForm {
  // Builds every control of `window`: menus, toolbars, status bar, list, both pages.
  explicit MaintenanceForm(QMainWindow* window);

  // The control of a record field (its index in employee::RecordFields()).
  QWidget* control(size_t field) const { return fields.at(field); }
  // The focus order of the window, head first.
  std::vector<QWidget*> focusOrder() const;

  QToolBar* Toolbar1 = nullptr;
  QToolBar* Toolbar2 = nullptr;
  QCheckBox* chkON_DUTY = nullptr;
  QCheckBox* chkOFF_DUTY = nullptr;
  QTableView* grdHX40210 = nullptr;
  ResultGridModel* listModel = nullptr;  // the grid's rows: the list query's result
  QTabWidget* SSTab1 = nullptr;
  QGroupBox* Frame1 = nullptr;
  QGroupBox* Frame2 = nullptr;
  QGroupBox* Frame3 = nullptr;
  std::array<QLabel*, 4> stbPanel{};

  QLineEdit* txtEMP_NO = nullptr;  // the key, shown without the branch
  // One control per record field, in the order of employee::RecordFields().
  std::vector<QWidget*> fields;
  // The fields the window's rules name.
  QLineEdit *txtNAME_CHI = nullptr, *txtID_NO = nullptr, *txtBIRTH_DATE = nullptr,
            *txtARRI_DATE = nullptr, *txtLAB_IN_DATE = nullptr, *txtLAB_OUT_DATE = nullptr,
            *txtCONT_ST = nullptr, *txtCONT_END = nullptr, *txtTRANS_ACNT_NO = nullptr,
            *txtSTATUS_CODE = nullptr, *txtADDR_DOMI = nullptr, *txtZIP_CODE_DOMI = nullptr,
            *txtADDR_CONT = nullptr, *txtZIP_CODE_CONT = nullptr, *txtTEL_CONT = nullptr,
            *txtTEL_CONT_1 = nullptr, *txtMOBILE_PHONE = nullptr, *txtEMAIL = nullptr,
            *txtEMER_CELL = nullptr, *txtEMER_TEL_O = nullptr, *txtEMER_TEL_H = nullptr,
            *txtPIC_PATH = nullptr;
  // The code lists and their clickable captions, in the order of employee::CodeTables().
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
  // Entries beyond the design's: the export, the help document, previous and next.
  QAction *mnuExport = nullptr, *mnuOpenHelp = nullptr, *mnuPrevious = nullptr, *mnuNext = nullptr;

 private:
  void buildMenus(QMainWindow* window);
  // Keys of the commands, shown in the menus and the toolbars' tooltips.
  void setShortcuts();
  void buildPages();
  // Every input gets its caption as its accessible name, the caption label as its buddy.
  void nameForScreenReaders();
  QWidget* named(const char* column) const;
};

}  // namespace hx
