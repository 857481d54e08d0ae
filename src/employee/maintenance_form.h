#pragma once

#include "record/code_list.h"
#include "record/employee_record.h"

#include <array>
#include <string_view>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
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

  // The control of a record field: by its index in employee::RecordFields(), by its column.
  QWidget* control(size_t field) const { return fields_.at(field); }
  QWidget* control(std::string_view column) const;
  // The line edit of a text or date field.
  QLineEdit* edit(std::string_view column) const;
  // The focus order of the window, head first.
  std::vector<QWidget*> focusOrder() const;
  // The 顯示 button of a masked field (employee::kMasked); nullptr for another field.
  QPushButton* revealButton(size_t field) const { return revealButtons_.at(field); }
  // Shows a masked field masked (read-only, its 顯示 button over its end) or plain.
  void setMasked(size_t field, bool masked);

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
  QAction *mnuExport = nullptr, *mnuImport = nullptr, *mnuOpenHelp = nullptr,
          *mnuPrevious = nullptr, *mnuNext = nullptr;
  // The shown employee's field history.
  QAction* mnuHistory = nullptr;
  QAction* mnuActions = nullptr;  // 人事異動, the personnel-actions program

 private:
  void buildMenus(QMainWindow* window);
  // Keys of the commands, shown in the menus and the toolbars' tooltips.
  void setShortcuts();
  void buildPages();
  // Every input gets its name from the record table, its caption label as its buddy.
  void nameForScreenReaders();

  // One control per record field, in the order of employee::RecordFields(), and the caption
  // beside each (nullptr when it has none).
  std::vector<QWidget*> fields_;
  std::vector<QLabel*> captions_;
  // Per field its 顯示 button; masked fields only.
  std::vector<QPushButton*> revealButtons_;
  QLabel* keyCaption_ = nullptr;
};

}  // namespace hx
