/*
 * Builds the widgets of the employee maintenance window and places them in twips from constant
 * tables. The constructor makes menus, toolbars, list and tab pages first, then fills the pages,
 * attaches the shortcuts and gives the inputs their accessible names; each step uses pointers the
 * earlier ones stored. The record's controls come from employee::RecordFields(): a field's control
 * name finds its place in the table, and its index finds its widget in `fields`. Captions are tied
 * to inputs afterwards by comparing label texts, so the tables here must agree with one another in
 * spelling.
 */
#include "employee/maintenance_form.h"

#include "layout/twips.h"
#include "ui/click_label.h"
#include "ui/form_parts.h"
#include "ui/icons.h"
#include "ui/multi_line_edit.h"
#include "ui/shortcuts.h"
#include "ui/whole_characters.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace hx {
namespace {

using employee::CodeTables;
using employee::FieldKind;
using employee::RecordFields;

// Three segments divided by '|', one for each of the three result columns handed to
// MakeFormatGrid; the two must stay equal in number.
const char kListFormat[] = "<員工姓名       |<職稱    |<編號                 ";

// Where a control stands: the frame holding it and its place there, in twips.
enum Frame { kPage1, kPage2, kEmergency };

// Rows of the pages and the columns of captions and fields.
constexpr double Row(int i) { return 180.0 + 450.0 * i; }
// Captions end just short of their field: 60 + 1650 = 1710 against a field at 1740 on the left,
// 4050 + 1400 = 5450 against 5500 on the right. Rows are 450 apart and a control is 330 high,
// which leaves a gap of 120.
constexpr double kCapL = 60, kCapW = 1650, kFieldL = 1740, kCapR = 4050, kCapRW = 1400,
                 kFieldR = 5500;
// Page 2 leaves room under the contact address for "(同上)", and for the emergency contact
// group under the remarks.
constexpr double kR4 = Row(4) + 150, kR7 = kR4 + 1350, kR8 = kR7 + 660, kEmergencyTop = kR8 + 600;
// The emergency contact group: two rows under its title, and three columns of a caption wide
// enough for its text at 120 DPI (where the layout keeps 96 DPI's pixels but the font grows
// by a quarter) and a field.
constexpr double kEmA = 370, kEmB = 740, kEmCap1 = 60, kEmField1 = 1200, kEmCap2 = 2630,
                 kEmField2 = 4040, kEmCap3 = 5470, kEmField3 = 6610, kEmFieldW = 1400;

// One row per record field, joined to RecordFields() by the control name. The position is relative
// to the frame, not to the window.
struct Place {
  const char* control;
  Frame frame;
  double left, top, width, height = 330;
};

// The record's controls.
const Place kPlaces[] = {
    {"txtNAME_CHI", kPage1, kFieldL, Row(1), 2200},
    {"txtNAME_ENG", kPage1, kFieldR, Row(1), 2550},
    {"txtID_NO", kPage1, kFieldL, Row(2), 2200},
    {"cboJOB_TITLE", kPage1, kFieldR, Row(2), 2550},
    {"txtBIRTH_DATE", kPage1, kFieldL, Row(3), 1400},
    {"txtARRI_DATE", kPage1, kFieldL, Row(4), 1400},
    {"cboEMP_TYPE", kPage1, kFieldR, Row(4), 2550},
    {"cboMARR_TYPE", kPage1, kFieldL, Row(5), 2200},
    {"cboSEX_TYPE", kPage1, kFieldR, Row(5), 2550},
    {"cboBLOOD_TYPE", kPage1, kFieldL, Row(6), 2200},
    {"txtLAB_IN_DATE", kPage1, kFieldL, Row(7), 1400},
    {"txtLAB_OUT_DATE", kPage1, kFieldR, Row(7), 1400},
    {"txtOFF_DATE", kPage1, kFieldL, Row(8), 1400},
    {"txtSTATUS_CODE", kPage1, kFieldR, Row(8), 1400},
    {"txtCONT_ST", kPage1, kFieldL, Row(9), 1400},
    {"txtCONT_END", kPage1, 3480, Row(9), 1400},
    {"txtTRANS_ACNT_NO", kPage1, kFieldL, Row(10), 4000},
    {"txtPIC_PATH", kPage1, kFieldR, Row(10), 10},
    {"txtEMP_CARD_NO", kPage2, 5500, Row(0), 1400},
    {"cboNATI_CODE", kPage2, kFieldL, Row(0), 2200},
    {"cboEDUC_GRADE", kPage2, kFieldL, Row(1), 1700},
    {"txtEDUC_DESC", kPage2, 3500, Row(1), 4600},
    {"txtADDR_DOMI", kPage2, kFieldL, Row(2), 5300},
    {"txtZIP_CODE_DOMI", kPage2, 7100, Row(2), 1000},
    {"txtADDR_CONT", kPage2, kFieldL, Row(3), 5300},
    {"txtZIP_CODE_CONT", kPage2, 7100, Row(3), 1000},
    {"txtTEL_CONT", kPage2, kFieldL, kR4, 2200},
    {"txtTEL_CONT_1", kPage2, 4000, kR4, 2200},
    {"txtMOBILE_PHONE", kPage2, kFieldL, kR4 + 450, 2200},
    {"txtEMAIL", kPage2, kFieldL, kR4 + 900, 4460},
    {"txtREMK_1", kPage2, kFieldL, kR7, 6360, 600},
    {"txtREMK", kPage2, kFieldL, kR8, 6360, 570},
    {"txtEMER_NAME_CHI", kEmergency, kEmField1, kEmA, kEmFieldW},
    {"txtEMER_CELL", kEmergency, kEmField2, kEmA, kEmFieldW},
    {"txtEMER_TEL_O", kEmergency, kEmField3, kEmA, kEmFieldW},
    {"txtEMER_TEL_H", kEmergency, kEmField1, kEmB, kEmFieldW},
    {"txtEMER_RELA", kEmergency, kEmField2, kEmB, kEmFieldW},
};

// Controls the form shows but never lets the user change, and those it keeps out of sight.
const char* const kReadOnly[] = {"txtEMP_NO", "txtOFF_DATE"};
// These are built and placed like the other fields, because `fields` must hold a widget for each
// record field; buildPages() hides them afterwards.
const char* const kHidden[] = {"txtSTATUS_CODE", "txtPIC_PATH", "txtEMP_CARD_NO"};

// Texts beside the fields: captions (right-aligned), notes under a caption (right-aligned
// at the top) and hints (left-aligned).
enum class Look { Caption, Note, Hint, Centred };
// A fixed label. One marked hidden is still created, so a search through the frame's labels finds
// it too.
struct Text {
  Frame frame;
  const char* text;
  double left, top, width;
  Look look = Look::Caption;
  bool hidden = false;
};

// The texts double as lookup keys: nameForScreenReaders() compares them with kCaptions character
// by character. A caption reworded here alone no longer matches, and its input silently loses its
// name and buddy. The contract line reads from left to right without overlap: start date 1740 to
// 3140, "～" 3160 to 3460, end date 3480 to 4880, then the hidden month total from 5000.
const Text kTexts[] = {
    {kPage1, "員工編號：", kCapL, Row(0), kCapW},
    {kPage1, "員工狀態：", kCapR, Row(0), kCapRW},
    {kPage1, "姓名(中文)：", kCapL, Row(1), kCapW},
    {kPage1, "姓名(英文)：", kCapR, Row(1), kCapRW},
    {kPage1, "身份證/居留證：", kCapL, Row(2), kCapW},
    {kPage1, "出生日期：", kCapL, Row(3), kCapW},
    {kPage1, "(65年8月9日,輸入650809)", 3200, Row(3), 3000, Look::Hint},
    {kPage1, "到職日期：", kCapL, Row(4), kCapW},
    {kPage1, "勞健保加保日期：", kCapL, Row(7), kCapW},
    {kPage1, "勞健保退保日期：", kCapR - 300, Row(7), kCapRW + 300},
    {kPage1, "離職日期：", kCapL, Row(8), kCapW},
    {kPage1, "合約起迄日期：", kCapL, Row(9), kCapW},
    {kPage1, "～", 3160, Row(9), 300, Look::Centred},
    {kPage1, "合計：", 5000, Row(9), 700, Look::Caption, true},
    {kPage1, "個月", 6340, Row(9), 600, Look::Hint, true},
    {kPage1, "帳號：", kCapL, Row(10), kCapW},
    {kPage2, "員工卡號：", 4050, Row(0), 1400, Look::Caption, true},
    {kPage2, "戶籍地址：", kCapL, Row(2), kCapW},
    {kPage2, "(同上)", kCapL, Row(3) + 300, kCapW, Look::Note},
    {kPage2, "電話：", kCapL, kR4, kCapW},
    {kPage2, "行動電話：", kCapL, kR4 + 450, kCapW},
    {kPage2, "(只能輸入數字)", 4000, kR4 + 450, 2200, Look::Hint},
    {kPage2, "電子郵件：", kCapL, kR4 + 900, kCapW},
    {kPage2, "學經歷/專長：", kCapL, kR7, kCapW},
    {kPage2, "(限輸入100個字)", kCapL, kR7 + 300, kCapW, Look::Note},
    {kPage2, "備註：", kCapL, kR8, kCapW},
    {kPage2, "(限輸入70個字)", kCapL, kR8 + 300, kCapW, Look::Note},
    {kEmergency, "姓名：", kEmCap1, kEmA, kEmField1 - 30 - kEmCap1},
    {kEmergency, "行動電話：", kEmCap2, kEmA, kEmField2 - 30 - kEmCap2},
    {kEmergency, "電話(公)：", kEmCap3, kEmA, kEmField3 - 30 - kEmCap3},
    {kEmergency, "電話(家)：", kEmCap1, kEmB, kEmField1 - 30 - kEmCap1},
    {kEmergency, "與員工關係：", kEmCap2, kEmB, kEmField2 - 30 - kEmCap2},
};

// Captions of the code lists, by code table.
struct CodeCaption {
  // Index into CodeTables(), and into codeLabels once a clickable caption is built.
  int table;
  Frame frame;
  double left, top, width;
};
// Each entry must name the frame and row in which kPlaces puts the table's combo box. The frame
// matters beyond looks: a plain caption is later searched for in the combo box's own parent.
const CodeCaption kCodeCaptions[] = {
    {4, kPage1, kCapR, Row(2), kCapRW}, {3, kPage1, kCapR, Row(4), kCapRW},
    {1, kPage1, kCapL, Row(5), kCapW},  {6, kPage1, kCapR, Row(5), kCapRW},
    {5, kPage1, kCapL, Row(6), kCapW},  {0, kPage2, kCapL, Row(0), kCapW},
    {2, kPage2, kCapL, Row(1), kCapW},
};

// The caption that names each field to a screen reader (and is made its buddy); a name is
// given where the caption alone would be ambiguous. Fields without a caption of their own
// only get a name.
struct Caption {
  Frame frame;
  const char* text;
  // Either a record field's control name or "txtEMP_NO", which is not a record field and is
  // resolved separately.
  const char* control;
  const char* name = nullptr;
};
// The pair of frame and text picks the label. The frame is needed because "行動電話：" stands both on
// page 2 and in the emergency contact group.
const Caption kCaptions[] = {
    {kPage1, "員工編號：", "txtEMP_NO"},
    {kPage1, "姓名(中文)：", "txtNAME_CHI"},
    {kPage1, "姓名(英文)：", "txtNAME_ENG"},
    {kPage1, "身份證/居留證：", "txtID_NO"},
    {kPage1, "出生日期：", "txtBIRTH_DATE"},
    {kPage1, "到職日期：", "txtARRI_DATE"},
    {kPage1, "勞健保加保日期：", "txtLAB_IN_DATE"},
    {kPage1, "勞健保退保日期：", "txtLAB_OUT_DATE"},
    {kPage1, "離職日期：", "txtOFF_DATE"},
    {kPage1, "合約起迄日期：", "txtCONT_ST", "合約起日"},
    {kPage1, "～", "txtCONT_END", "合約迄日"},
    {kPage1, "帳號：", "txtTRANS_ACNT_NO"},
    {kPage2, "員工卡號：", "txtEMP_CARD_NO"},
    {kPage2, "戶籍地址：", "txtADDR_DOMI"},
    {kPage2, "電話：", "txtTEL_CONT"},
    {kPage2, "行動電話：", "txtMOBILE_PHONE"},
    {kPage2, "電子郵件：", "txtEMAIL"},
    {kPage2, "學經歷/專長：", "txtREMK_1"},
    {kPage2, "備註：", "txtREMK"},
    {kEmergency, "姓名：", "txtEMER_NAME_CHI", "緊急聯絡人姓名"},
    {kEmergency, "行動電話：", "txtEMER_CELL", "緊急聯絡人行動電話"},
    {kEmergency, "電話(公)：", "txtEMER_TEL_O", "緊急聯絡人電話(公)"},
    {kEmergency, "電話(家)：", "txtEMER_TEL_H", "緊急聯絡人電話(家)"},
    {kEmergency, "與員工關係：", "txtEMER_RELA", "緊急聯絡人與員工關係"},
};
const std::pair<const char*, const char*> kNamesOnly[] = {
    {"txtTEL_CONT_1", "電話二"},
    {"txtZIP_CODE_DOMI", "戶籍地址郵遞區號"},
    {"txtZIP_CODE_CONT", "通訊地址郵遞區號"},
    {"txtEDUC_DESC", "學歷說明"},
    {"txtSTATUS_CODE", "員工狀態代碼"},
    {"txtPIC_PATH", "照片路徑"},
};

// Compares names by content and returns a pointer into the constant table, so the result stays
// valid for the program's life. It is null for a name without a row, which buildPages() asserts
// against: a new record field needs a row in kPlaces as well.
const Place* PlaceOf(const char* control) {
  for (const Place& p : kPlaces) {
    if (std::strcmp(p.control, control) == 0) return &p;
  }
  return nullptr;
}

// The parent frame owns the label, so callers may drop the returned pointer. A Hint keeps QLabel's
// default alignment, left and vertically centred. A Note is 280 high instead of 330: "(同上)" starts
// at 1530 + 300 = 1830 and ends at 2110, just above the telephone row at 2130.
QLabel* AddText(QWidget* parent, const Text& t) {
  auto* l = new QLabel(QString::fromUtf8(t.text), parent);
  double height = 330;
  switch (t.look) {
    case Look::Caption:
      l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      break;
    case Look::Note:
      l->setAlignment(Qt::AlignRight | Qt::AlignTop);
      height = 280;
      break;
    case Look::Centred:
      l->setAlignment(Qt::AlignCenter);
      break;
    case Look::Hint:
      break;
  }
  SetTwipsGeometry(l, t.left, t.top, t.width, height);
  if (t.hidden) l->hide();
  return l;
}

// Only builds the caption; what a click does is left to whoever holds the returned pointer. The
// hand cursor and tooltip are what set it apart from a plain caption on screen.
ClickLabel* AddClickCaption(QWidget* parent, const char* name, const QString& text,
                            const QString& tooltip, double left, double top, double width) {
  auto* l = new ClickLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setToolTip(tooltip);
  l->setCursor(Qt::PointingHandCursor);
  SetTwipsGeometry(l, left, top, width, 330);
  return l;
}

// Takes only the geometry from `at`; the object name comes from `name`. The length limit is
// QLineEdit's, which counts UTF-16 units, so a character outside the Basic Multilingual Plane uses
// up two.
QLineEdit* AddLineEdit(QWidget* parent, const char* name, int maxLength, const Place& at) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setMaxLength(maxLength);
  e->setValidator(new WholeCharacters(e));
  SetTwipsGeometry(e, at.left, at.top, at.width, at.height);
  return e;
}

// The field's kind decides the widget class, and buildPages() later casts without a runtime check
// on the strength of it: a field with a code table must be of kind Code, and one fetched as a
// QLineEdit must be Text or RocDate. Both of those kinds leave the switch for the shared line edit
// at the end. The maximum length is not used for a combo box, where entries are chosen and not
// typed.
QWidget* AddFieldControl(QWidget* parent, const employee::RecordField& field, const Place& at) {
  switch (field.kind) {
    case FieldKind::Code: {
      auto* c = new QComboBox(parent);
      c->setObjectName(QString::fromLatin1(field.control));
      // Choose-only: typing jumps to a matching entry, so what the list shows is what is
      // stored.
      c->setEditable(false);
      SetTwipsGeometry(c, at.left, at.top, at.width, at.height);
      return c;
    }
    case FieldKind::MultiLine: {
      auto* m = new MultiLineEdit(parent);
      m->setObjectName(QString::fromLatin1(field.control));
      m->setMaxLength(field.maxLength);
      SetTwipsGeometry(m, at.left, at.top, at.width, at.height);
      return m;
    }
    case FieldKind::Text:
    case FieldKind::RocDate:
      break;
  }
  return AddLineEdit(parent, field.control, field.maxLength, at);
}

}  // namespace

// The order of steps matters. setShortcuts() needs the menu actions and both toolbars,
// buildPages() needs the three group boxes as parents, and nameForScreenReaders() needs the
// finished captions and inputs. The widgets are owned by `window` through Qt's parent chain; this
// object only keeps pointers to them, which are valid no longer than the window's widgets.
MaintenanceForm::MaintenanceForm(QMainWindow* window) {
  buildMenus(window);
  auto* central = new QWidget(window);
  central->setObjectName(QStringLiteral("central"));
  window->setCentralWidget(central);

  // The first string of each button is the key by which setShortcuts() refers to it, such as
  // "Save" or "Previous", so it must be spelled the same in both places.
  static const ToolbarButton buttons1[] = {
      {"Home", "回前頁", "回首頁"},
      {"Save", "存檔", "存檔"},
      {"Clear", "新增", "新增一筆資料"},
      {"Delete", "刪除", "刪除"},
      {"Previous", "上一筆", "查詢上一筆資料"},
      {"Next", "下一筆", "查詢下一筆資料"},
      {"Query", "查詢", "查詢"},
      {"Print", "列印", "列印員工資料卡"},
  };
  static const ToolbarButton buttons2[] = {
      {"Example", "範例", "範例"}, {"Help", "說明", "說明"}, {"End", "離開", "離開"}};
  Toolbar1 = MakeToolbar(central, "Toolbar1", buttons1);
  SetTwipsGeometry(Toolbar1, 0, 0, 8900, kToolbarHeight);
  Toolbar2 = MakeToolbar(central, "Toolbar2", buttons2);
  SetTwipsGeometry(Toolbar2, 9000, 0, 2700, kToolbarHeight);
  stbPanel = FillStatusBar(window->statusBar(), QStringLiteral("修改完成請按[存檔]鈕."));

  chkON_DUTY = new QCheckBox(QStringLiteral("在籍"), central);
  chkON_DUTY->setObjectName(QStringLiteral("chkON_DUTY"));
  chkON_DUTY->setChecked(true);
  SetTwipsGeometry(chkON_DUTY, 120, 900, 1000, 300);
  chkOFF_DUTY = new QCheckBox(QStringLiteral("未在籍"), central);
  chkOFF_DUTY->setObjectName(QStringLiteral("chkOFF_DUTY"));
  SetTwipsGeometry(chkOFF_DUTY, 1200, 900, 1200, 300);

  using Kind = GridColumnSource::Kind;
  grdHX40210 = MakeFormatGrid(central, QString::fromUtf8(kListFormat),
                              {{Kind::Result, 0}, {Kind::Result, 1}, {Kind::Result, 2}});
  // The cast is unchecked and relies on MakeFormatGrid having installed a ResultGridModel.
  listModel = static_cast<ResultGridModel*>(grdHX40210->model());
  // Tab leaves the grid for the next control of the focus order instead of walking its cells.
  grdHX40210->setTabKeyNavigation(false);
  SetTwipsGeometry(grdHX40210, 60, 1260, 3300, 6240);
  // Column 2, the employee number, gets no width: the user sees name and title, while the number
  // remains a column of the model.
  SetColumnTwips(grdHX40210, 2, 0);

  SSTab1 = new QTabWidget(central);
  SSTab1->setObjectName(QStringLiteral("SSTab1"));
  // The tabs start 60 to the right of the list, which ends at 60 + 3300 = 3360, and both end at
  // the same height: 840 + 6660 and 1260 + 6240 are each 7500.
  SetTwipsGeometry(SSTab1, 3420, 840, 8400, 6660);
  SSTab1->setIconSize(QSize(24, 24));
  // The pages are created without a parent; addTab() hands them to the tab widget, which then owns
  // them.
  auto* page1 = new QWidget;
  page1->setObjectName(QStringLiteral("SSTab1Page1"));
  auto* page2 = new QWidget;
  page2->setObjectName(QStringLiteral("SSTab1Page2"));
  SSTab1->addTab(page1, TabIcon(0), QStringLiteral("基本資料"));
  SSTab1->addTab(page2, TabIcon(1), QStringLiteral("聯絡資料"));
  SSTab1->setTabToolTip(0, QStringLiteral("基本資料"));
  SSTab1->setTabToolTip(1, QStringLiteral("聯絡資料"));

  Frame2 = new QGroupBox(page1);
  Frame2->setObjectName(QStringLiteral("Frame2"));
  SetTwipsGeometry(Frame2, 60, 60, 8220, 5940);
  Frame1 = new QGroupBox(page2);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  SetTwipsGeometry(Frame1, 60, 60, 8220, 5940);
  // A child of Frame1, not of the page, so its position counts from Frame1. It ends at 4740 + 1140
  // = 5880, inside Frame1's height of 5940.
  Frame3 = new QGroupBox(QStringLiteral("緊急聯絡人"), Frame1);
  Frame3->setObjectName(QStringLiteral("Frame3"));
  SetTwipsGeometry(Frame3, 60, kEmergencyTop, 8100, 1140);
  buildPages();
  setShortcuts();
  nameForScreenReaders();
}

// Entries are first appended in order, then the extra ones are inserted before mnuHome. The file
// menu ends up as export, help, separator, home, exit; the data menu has previous and next after a
// separator at its end.
void MaintenanceForm::buildMenus(QMainWindow* window) {
  auto* bar = window->menuBar();
  bar->setObjectName(QStringLiteral("menuBar"));
  auto add = [](QMenu* menu, const char* name, const QString& caption) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  QMenu* mnuFile = bar->addMenu(QStringLiteral("檔案(&F)"));
  mnuFile->setObjectName(QStringLiteral("mnuFile"));
  mnuHome = add(mnuFile, "mnuHome", QStringLiteral("首頁"));
  mnuEnd = add(mnuFile, "mnuEnd", QStringLiteral("離開"));
  QMenu* mnuData = bar->addMenu(QStringLiteral("資料(&D)"));
  mnuData->setObjectName(QStringLiteral("mnuData"));
  mnuSave = add(mnuData, "mnuSave", QStringLiteral("存檔"));
  mnuClear = add(mnuData, "mnuClear", QStringLiteral("新增"));
  mnuDelete = add(mnuData, "mnuDelete", QStringLiteral("刪除員工資料"));
  mnuQuery = add(mnuData, "mnuQuery", QStringLiteral("查詢"));
  mnuPrint = add(mnuData, "mnuPrint", QStringLiteral("列印"));
  mnuHelpx = bar->addMenu(QStringLiteral("說明(&H)"));
  mnuHelpx->setObjectName(QStringLiteral("mnuHelpx"));
  mnuHelp = add(mnuHelpx, "mnuHelp", QStringLiteral("說明"));
  // Acting on the menu's own action takes the whole title off the menu bar, while mnuHelpx and
  // mnuHelp stay valid pointers.
  mnuHelpx->menuAction()->setVisible(false);
  mnuHelpx->menuAction()->setEnabled(false);

  // The design's help menu stays hidden: the help document is opened from the file menu.
  auto insert = [](QMenu* menu, QAction* before, const char* name, const QString& caption) {
    // insertAction() does not take ownership, so the menu is given as parent to have the action
    // deleted with it.
    auto* a = new QAction(caption, menu);
    a->setObjectName(QString::fromLatin1(name));
    menu->insertAction(before, a);
    return a;
  };
  mnuExport = insert(mnuFile, mnuHome, "mnuExport", QStringLiteral("匯出…"));
  mnuOpenHelp = insert(mnuFile, mnuHome, "mnuOpenHelp", QStringLiteral("說明"));
  mnuFile->insertSeparator(mnuHome);
  mnuData->addSeparator();
  mnuPrevious = add(mnuData, "mnuPrevious", QStringLiteral("上一筆"));
  mnuNext = add(mnuData, "mnuNext", QStringLiteral("下一筆"));
}

// Each call ties a menu action to the toolbar button of the same command through the button's key,
// so menu, button and keys are kept together in one place.
void MaintenanceForm::setShortcuts() {
  using K = QKeySequence;
  SetCommandShortcuts(mnuSave, Toolbar1, "Save", {K(Qt::CTRL | Qt::Key_S)});
  SetCommandShortcuts(mnuClear, Toolbar1, "Clear", {K(Qt::CTRL | Qt::Key_N)});
  SetCommandShortcuts(mnuQuery, Toolbar1, "Query", {K(Qt::CTRL | Qt::Key_F)});
  SetCommandShortcuts(mnuPrint, Toolbar1, "Print", {K(Qt::CTRL | Qt::Key_P)});
  SetCommandShortcuts(mnuPrevious, Toolbar1, "Previous",
                      {K(Qt::ALT | Qt::Key_Up), K(Qt::CTRL | Qt::Key_PageUp)});
  SetCommandShortcuts(mnuNext, Toolbar1, "Next",
                      {K(Qt::ALT | Qt::Key_Down), K(Qt::CTRL | Qt::Key_PageDown)});
  // F1 belongs to mnuOpenHelp in the visible file menu, not to mnuHelp, whose menu is hidden and
  // disabled.
  SetCommandShortcuts(mnuOpenHelp, Toolbar2, "Help", {K(Qt::Key_F1)});
  SetCommandShortcuts(mnuEnd, Toolbar2, "End", {K(Qt::CTRL | Qt::Key_Q)});
  // Delete has no key: it is too destructive to be a keystroke away.
}

// Works in a fixed order: texts and the employee number first, then the code captions, then one
// control per record field. Only when that loop has filled `fields` can named() find anything, so
// the read-only, hidden and named-pointer steps have to follow it.
void MaintenanceForm::buildPages() {
  // Indexed by the Frame enum, so the order must be that of kPage1, kPage2, kEmergency. Page 1 is
  // Frame2 and page 2 is Frame1, which is easily swapped by mistake.
  QWidget* frames[] = {Frame2, Frame1, Frame3};
  for (const Text& t : kTexts) AddText(frames[t.frame], t);

  txtEMP_NO = AddLineEdit(Frame2, "txtEMP_NO", 10, {"txtEMP_NO", kPage1, kFieldL, Row(0), 1400});
  labSTATUS_CODE = new QLabel(Frame2);
  labSTATUS_CODE->setObjectName(QStringLiteral("labSTATUS_CODE"));
  labSTATUS_CODE->setFrameShape(QFrame::Box);
  labSTATUS_CODE->setAlignment(Qt::AlignCenter);
  SetTwipsGeometry(labSTATUS_CODE, kFieldR, Row(0), 1400, 330);
  labCONT_MON = new QLabel(Frame2);
  labCONT_MON->setObjectName(QStringLiteral("labCONT_MON"));
  labCONT_MON->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  labCONT_MON->setFrameShape(QFrame::Box);
  SetTwipsGeometry(labCONT_MON, 5720, Row(9), 600, 330);
  labCONT_MON->hide();

  for (const CodeCaption& c : kCodeCaptions) {
    const employee::CodeTable& t = CodeTables()[c.table];
    // Without a label name the caption is not clickable and codeLabels keeps its null for this
    // table; nameForScreenReaders() takes that null as the sign to look for the label by its text.
    if (!t.label) {  // a plain caption
      AddText(frames[c.frame], {c.frame, t.caption, c.left, c.top, c.width});
      continue;
    }
    codeLabels[c.table] = AddClickCaption(frames[c.frame], t.label, QString::fromUtf8(t.caption),
                                          QString::fromUtf8(t.tooltip), c.left, c.top, c.width);
  }
  labADDR_CONT = AddClickCaption(Frame1, "labADDR_CONT", QStringLiteral("通訊地址："),
                                 QStringLiteral("複製戶籍地址"), kCapL, Row(3), kCapW);

  for (const employee::RecordField& field : RecordFields()) {
    const Place* at = PlaceOf(field.control);
    Q_ASSERT(at);
    QWidget* w = AddFieldControl(frames[at->frame], field, *at);
    // Pushed once per field, in the loop's order, which keeps index i of `fields` equal to index i
    // of RecordFields(). control() and named() both depend on this.
    fields.push_back(w);
    // A negative table number marks a field without a code list.
    if (field.codeTable >= 0) codeCombos[field.codeTable] = static_cast<QComboBox*>(w);
  }
  for (const char* name : kReadOnly) {
    auto* e =
        name == std::string_view("txtEMP_NO") ? txtEMP_NO : static_cast<QLineEdit*>(named(name));
    e->setEnabled(false);
    // Disabling already blocks typing; read-only keeps the text fixed even if the field is enabled
    // later.
    e->setReadOnly(true);
    // Out of the focus order as a disabled field, but its text as dark as any field's, on the
    // window's own grey instead of an input's white.
    QPalette pal = e->palette();
    // Copies colours from the Active group into the Disabled one, so they follow the user's theme
    // and are not fixed values.
    pal.setColor(QPalette::Disabled, QPalette::Text, pal.color(QPalette::Active, QPalette::Text));
    pal.setColor(QPalette::Disabled, QPalette::Base, pal.color(QPalette::Active, QPalette::Window));
    e->setPalette(pal);
  }
  for (const char* name : kHidden) named(name)->hide();

  // Shorthand for fields known to be line edits. The cast is not checked, so a name whose field is
  // of another kind must not be passed here.
  auto edit = [this](const char* name) { return static_cast<QLineEdit*>(named(name)); };
  txtNAME_CHI = edit("txtNAME_CHI");
  txtID_NO = edit("txtID_NO");
  txtBIRTH_DATE = edit("txtBIRTH_DATE");
  txtARRI_DATE = edit("txtARRI_DATE");
  txtLAB_IN_DATE = edit("txtLAB_IN_DATE");
  txtLAB_OUT_DATE = edit("txtLAB_OUT_DATE");
  txtCONT_ST = edit("txtCONT_ST");
  txtCONT_END = edit("txtCONT_END");
  txtTRANS_ACNT_NO = edit("txtTRANS_ACNT_NO");
  txtSTATUS_CODE = edit("txtSTATUS_CODE");
  txtADDR_DOMI = edit("txtADDR_DOMI");
  txtZIP_CODE_DOMI = edit("txtZIP_CODE_DOMI");
  txtADDR_CONT = edit("txtADDR_CONT");
  txtZIP_CODE_CONT = edit("txtZIP_CODE_CONT");
  txtTEL_CONT = edit("txtTEL_CONT");
  txtTEL_CONT_1 = edit("txtTEL_CONT_1");
  txtMOBILE_PHONE = edit("txtMOBILE_PHONE");
  txtEMAIL = edit("txtEMAIL");
  txtEMER_CELL = edit("txtEMER_CELL");
  txtEMER_TEL_O = edit("txtEMER_TEL_O");
  txtEMER_TEL_H = edit("txtEMER_TEL_H");
  txtPIC_PATH = edit("txtPIC_PATH");

  // The photo frame, its caption and buttons stay hidden; the path lives with the record.
  auto* photoCaption = new QLabel(QStringLiteral("員工照片"), Frame2);
  SetTwipsGeometry(photoCaption, 6300, Row(6) - 330, 1710, 300);
  photoCaption->hide();
  auto* base = new QFrame(Frame2);
  base->setObjectName(QStringLiteral("picBase"));
  base->setFrameShape(QFrame::Box);
  // A plain child widget does not paint its own background; without this the white set in the
  // palette would not show.
  base->setAutoFillBackground(true);
  QPalette pal = base->palette();
  pal.setColor(QPalette::Window, Qt::white);
  base->setPalette(pal);
  SetTwipsGeometry(base, 6300, Row(6), 1710, 1830);
  base->hide();
  picBase = base;
  // As a child of picBase it is out of sight while the frame is hidden, without a hide() of its
  // own.
  imgPhoto = new QLabel(picBase);
  imgPhoto->setObjectName(QStringLiteral("imgPhoto"));
  // Stretches the pixmap to the label, so PhotoView scales a picture just by setting this label's
  // geometry. The 600 by 600 below is only a starting size, replaced when a photo is shown.
  imgPhoto->setScaledContents(true);
  SetTwipsGeometry(imgPhoto, 0, 0, 600, 600);
  // Gets no geometry here, since PhotoView::Show() sizes it from the picture it measures.
  picTemp = new QLabel(Frame2);
  picTemp->setObjectName(QStringLiteral("picTemp"));
  picTemp->hide();
  auto* sel = new QPushButton(QStringLiteral("插入照片"), Frame2);
  sel->setObjectName(QStringLiteral("cmdSel_Photo"));
  SetTwipsGeometry(sel, 6300, Row(10) + 60, 840, 330);
  sel->hide();
  cmdSel_Photo = sel;
  auto* clr = new QPushButton(QStringLiteral("清除照片"), Frame2);
  clr->setObjectName(QStringLiteral("cmdClear_Photo"));
  // The two buttons span the photo frame's width: 6300 to 7140 and 7170 to 8010, where the frame
  // also ends at 6300 + 1710 = 8010.
  SetTwipsGeometry(clr, 7170, Row(10) + 60, 840, 330);
  clr->hide();
  cmdClear_Photo = clr;
}

// Runs in three passes: captions matched by text, fields that only get a name, and the code lists.
// It must come after buildPages(), as it looks up existing labels and uses the stored control
// pointers.
void MaintenanceForm::nameForScreenReaders() {
  QWidget* frames[] = {Frame2, Frame1, Frame3};
  auto field = [this](const char* control) {
    return std::string_view(control) == "txtEMP_NO" ? txtEMP_NO : named(control);
  };
  for (const Caption& c : kCaptions) {
    const QString text = QString::fromUtf8(c.text);
    // Direct children only, because Frame3 lies inside Frame1: a deeper search for page 2's
    // "行動電話：" would also hit the emergency contact's label and tie it to txtMOBILE_PHONE.
    for (QLabel* l : frames[c.frame]->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
      if (l->text() == text) NameByCaption(l, field(c.control), c.name);
    }
  }
  for (const auto& [control, name] : kNamesOnly)
    field(control)->setAccessibleName(QString::fromUtf8(name));
  // Expects a combo box for each table, stored by buildPages() from the record fields, since the
  // loop uses the pointer without a test.
  for (int t = 0; t < employee::kCodeTableCount; ++t) {
    const QString caption = QString::fromUtf8(CodeTables()[t].caption);
    QLabel* label = codeLabels[t];
    if (!label) {
      for (QLabel* l : codeCombos[t]->parentWidget()->findChildren<QLabel*>()) {
        // There is no early exit, so the last label with this text wins; a code caption should
        // therefore be unique within its frame.
        if (l->text() == caption) label = l;
      }
    }
    if (label) NameByCaption(label, codeCombos[t]);
  }
  NameByCaption(labADDR_CONT, txtADDR_CONT);
  grdHX40210->setAccessibleName(QStringLiteral("員工清單"));
  SSTab1->tabBar()->setAccessibleTabName(0, QStringLiteral("基本資料"));
  SSTab1->tabBar()->setAccessibleTabName(1, QStringLiteral("聯絡資料"));
}

// Finds the field's index by name and returns the widget at the same index. An unknown name stops
// a debug build with that name as the message; with assertions off the result is null, and the
// callers here do not test for it.
QWidget* MaintenanceForm::named(const char* control) const {
  const auto all = RecordFields();
  for (size_t i = 0; i < all.size(); ++i) {
    if (std::strcmp(all[i].control, control) == 0) return fields[i];
  }
  Q_ASSERT_X(false, "MaintenanceForm", control);
  return nullptr;
}

// Only returns the list; applying it is up to the caller. Disabled and hidden controls are listed
// too, as Qt passes over them when Tab is pressed. Of the fields placed by kPlaces, only the
// hidden txtPIC_PATH is left out, so a new visible field has to be added by hand.
std::vector<QWidget*> MaintenanceForm::focusOrder() const {
  std::vector<QWidget*> order{grdHX40210, txtEMP_NO};
  const char* const fieldOrder[] = {
      "txtNAME_CHI",      "txtNAME_ENG",    "txtID_NO",         "cboJOB_TITLE",
      "txtBIRTH_DATE",    "txtARRI_DATE",   "cboEMP_TYPE",      "cboMARR_TYPE",
      "cboSEX_TYPE",      "cboBLOOD_TYPE",  "txtLAB_IN_DATE",   "txtLAB_OUT_DATE",
      "txtOFF_DATE",      "txtSTATUS_CODE", "txtCONT_ST",       "txtCONT_END",
      "txtTRANS_ACNT_NO", "txtEMP_CARD_NO", "cboNATI_CODE",     "cboEDUC_GRADE",
      "txtEDUC_DESC",     "txtADDR_DOMI",   "txtZIP_CODE_DOMI", "txtADDR_CONT",
      "txtZIP_CODE_CONT", "txtTEL_CONT",    "txtTEL_CONT_1",    "txtMOBILE_PHONE",
      "txtEMAIL",         "txtREMK_1",      "txtREMK",          "txtEMER_NAME_CHI",
      "txtEMER_CELL",     "txtEMER_TEL_O",  "txtEMER_TEL_H",    "txtEMER_RELA"};
  for (const char* name : fieldOrder) order.push_back(named(name));
  // The element type is spelled out because these pointers have different classes, from which a
  // plain braced list could not deduce a common one.
  for (QWidget* w :
       std::initializer_list<QWidget*>{Toolbar1, Toolbar2, chkOFF_DUTY, chkON_DUTY, SSTab1}) {
    order.push_back(w);
  }
  return order;
}

}  // namespace hx
