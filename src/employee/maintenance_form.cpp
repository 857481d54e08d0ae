/*
 * Builds the widgets of the employee maintenance window and gives the rest of the program pointers
 * to them. Menus, toolbars and the employee list come first, then two tab pages filled from
 * kPlaces, which says where each field stands, while the record table says what kind of control it
 * is. Controls, captions and reveal buttons are stored in vectors indexed like RecordFields(), so
 * control(), edit() and setMasked() all depend on that shared index. Shortcuts and accessible
 * names are added last, since they refer to widgets made before. No record is loaded or saved
 * here.
 */
#include "employee/maintenance_form.h"

#include "layout/twips.h"
#include "ui/accessible_parts.h"
#include "ui/click_label.h"
#include "ui/form_parts.h"
#include "ui/icons.h"
#include "ui/multi_line_edit.h"
#include "ui/shortcuts.h"
#include "ui/text_cut_notice.h"
#include "ui/whole_characters.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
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
#include <string>
#include <string_view>

namespace hx {
namespace {

using employee::CodeTables;
using employee::FieldKind;
using employee::RecordFields;

// The three headings match the three result columns given to MakeFormatGrid in the constructor, so
// a column added to one has to be added to the other.
const char kListFormat[] = "<員工姓名       |<職稱    |<編號                 ";

// Where a control stands: the frame holding it and its place there, in twips.
enum Frame { kPage1, kPage2, kEmergency };

// Rows of the pages and the columns of captions and fields.
constexpr double Row(int i) { return 180.0 + 450.0 * i; }
// A caption ends just before its field: on the left 60 + 1650 = 1710 against a field at 1740, on
// the right 4050 + 1400 = 5450 against 5500. Changing a width here shifts the gap on both pages.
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

// Texts beside the fields: captions (right-aligned), notes under a caption (right-aligned
// at the top) and hints (left-aligned).
enum class Look { Caption, Note, Hint, Centred };

// Where a field's caption stands, on the field's row; none when its width is 0.
struct CaptionAt {
  double left = 0, width = 0;
  Look look = Look::Caption;
};
// A Hidden control is still created and stays reachable through control(), so the record keeps a
// place for its value. ReadOnly may only be given to a field shown in a QLineEdit, because
// buildPages() casts it to one without a check.
enum class Shown { Editable, ReadOnly, Hidden };

// Where a record field's control stands: the frame holding it and its place there, in twips,
// with its caption. The order of the rows is the focus order. What the field is, its caption
// text included, is the record table's.
struct Place {
  // Looked up in the record table by this name; buildPages() asserts that it is found there.
  const char* column;
  Frame frame;
  double left, top, width, height;
  CaptionAt caption{};
  Shown shown = Shown::Editable;
};
constexpr double kLine = 330;  // the height of a single-line control
// The 顯示 button over the end of a masked field, whose masked text is short.
constexpr double kRevealWidth = 560;

// Each record field needs exactly one row: buildPages() asserts that none is left without a
// control, and a second row would replace the pointer to the first. Positions are relative to the
// frame, so the kEmergency rows count from the top of the group, not of the page. LAB_OUT_DATE
// moves its caption 300 to the left and widens it by 300, which leaves the right edge at 5450.
const Place kPlaces[] = {
    {"NAME_CHI", kPage1, kFieldL, Row(1), 2200, kLine, {kCapL, kCapW}},
    {"NAME_ENG", kPage1, kFieldR, Row(1), 2550, kLine, {kCapR, kCapRW}},
    {"ID_NO", kPage1, kFieldL, Row(2), 2200, kLine, {kCapL, kCapW}},
    {"JOB_TITLE", kPage1, kFieldR, Row(2), 2550, kLine, {kCapR, kCapRW}},
    {"BIRTH_DATE", kPage1, kFieldL, Row(3), 1400, kLine, {kCapL, kCapW}},
    {"ARRI_DATE", kPage1, kFieldL, Row(4), 1400, kLine, {kCapL, kCapW}},
    {"EMP_TYPE", kPage1, kFieldR, Row(4), 2550, kLine, {kCapR, kCapRW}},
    {"MARR_TYPE", kPage1, kFieldL, Row(5), 2200, kLine, {kCapL, kCapW}},
    {"SEX_TYPE", kPage1, kFieldR, Row(5), 2550, kLine, {kCapR, kCapRW}},
    {"BLOOD_TYPE", kPage1, kFieldL, Row(6), 2200, kLine, {kCapL, kCapW}},
    {"LAB_IN_DATE", kPage1, kFieldL, Row(7), 1400, kLine, {kCapL, kCapW}},
    {"LAB_OUT_DATE", kPage1, kFieldR, Row(7), 1400, kLine, {kCapR - 300, kCapRW + 300}},
    {"OFF_DATE", kPage1, kFieldL, Row(8), 1400, kLine, {kCapL, kCapW}, Shown::ReadOnly},
    {"STATUS_CODE", kPage1, kFieldR, Row(8), 1400, kLine, {}, Shown::Hidden},
    {"CONT_ST", kPage1, kFieldL, Row(9), 1400, kLine, {kCapL, kCapW}},
    {"CONT_END", kPage1, 3480, Row(9), 1400, kLine, {3160, 300, Look::Centred}},
    {"TRANS_ACNT_NO", kPage1, kFieldL, Row(10), 4000, kLine, {kCapL, kCapW}},
    {"PIC_PATH", kPage1, kFieldR, Row(10), 10, kLine, {}, Shown::Hidden},
    {"EMP_CARD_NO", kPage2, 5500, Row(0), 1400, kLine, {4050, 1400}, Shown::Hidden},
    {"NATI_CODE", kPage2, kFieldL, Row(0), 2200, kLine, {kCapL, kCapW}},
    {"EDUC_GRADE", kPage2, kFieldL, Row(1), 1700, kLine, {kCapL, kCapW}},
    {"EDUC_DESC", kPage2, 3500, Row(1), 4600, kLine},
    {"ADDR_DOMI", kPage2, kFieldL, Row(2), 5300, kLine, {kCapL, kCapW}},
    {"ZIP_CODE_DOMI", kPage2, 7100, Row(2), 1000, kLine},
    // Its caption copies the domicile address: the window's labADDR_CONT.
    {"ADDR_CONT", kPage2, kFieldL, Row(3), 5300, kLine},
    {"ZIP_CODE_CONT", kPage2, 7100, Row(3), 1000, kLine},
    {"TEL_CONT", kPage2, kFieldL, kR4, 2200, kLine, {kCapL, kCapW}},
    {"TEL_CONT_1", kPage2, 4000, kR4, 2200, kLine},
    {"MOBILE_PHONE", kPage2, kFieldL, kR4 + 450, 2200, kLine, {kCapL, kCapW}},
    {"EMAIL", kPage2, kFieldL, kR4 + 900, 4460, kLine, {kCapL, kCapW}},
    {"REMK_1", kPage2, kFieldL, kR7, 6360, 600, {kCapL, kCapW}},
    {"REMK", kPage2, kFieldL, kR8, 6360, 570, {kCapL, kCapW}},
    {"EMER_NAME_CHI",
     kEmergency,
     kEmField1,
     kEmA,
     kEmFieldW,
     kLine,
     {kEmCap1, kEmField1 - 30 - kEmCap1}},
    {"EMER_CELL",
     kEmergency,
     kEmField2,
     kEmA,
     kEmFieldW,
     kLine,
     {kEmCap2, kEmField2 - 30 - kEmCap2}},
    {"EMER_TEL_O",
     kEmergency,
     kEmField3,
     kEmA,
     kEmFieldW,
     kLine,
     {kEmCap3, kEmField3 - 30 - kEmCap3}},
    {"EMER_TEL_H",
     kEmergency,
     kEmField1,
     kEmB,
     kEmFieldW,
     kLine,
     {kEmCap1, kEmField1 - 30 - kEmCap1}},
    {"EMER_RELA",
     kEmergency,
     kEmField2,
     kEmB,
     kEmFieldW,
     kLine,
     {kEmCap2, kEmField2 - 30 - kEmCap2}},
};

// Texts of the pages that belong to no field's caption.
struct Text {
  Frame frame;
  const char* text;
  double left, top, width;
  Look look = Look::Caption;
  bool hidden = false;
};

// A note stands 300 below the row of its field, which puts it under the caption. The two hidden
// texts go with labCONT_MON, which is hidden as well and would stand between them.
const Text kTexts[] = {
    {kPage1, "(65年8月9日,輸入650809)", 3200, Row(3), 3000, Look::Hint},
    {kPage1, "合計：", 5000, Row(9), 700, Look::Caption, true},
    {kPage1, "個月", 6340, Row(9), 600, Look::Hint, true},
    {kPage2, "(同上)", kCapL, Row(3) + 300, kCapW, Look::Note},
    {kPage2, "(只能輸入數字)", 4000, kR4 + 450, 2200, Look::Hint},
    {kPage2, "(限輸入100個字)", kCapL, kR7 + 300, kCapW, Look::Note},
    {kPage2, "(限輸入70個字)", kCapL, kR8 + 300, kCapW, Look::Note},
};

// The look decides alignment and height together: a note is aligned to the top and only 280 high,
// the others take a full line. A hint keeps QLabel's default, left and vertically centred.
QLabel* AddText(QWidget* parent, const QString& text, double left, double top, double width,
                Look look = Look::Caption) {
  auto* l = new QLabel(text, parent);
  double height = kLine;
  switch (look) {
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
  SetTwipsGeometry(l, left, top, width, height);
  return l;
}

// The object name is the caller's to choose, as other code finds the label by it. The alignment is
// that of an ordinary caption, so clickable and plain captions line up in one column.
ClickLabel* AddClickCaption(QWidget* parent, const char* name, const QString& text,
                            const QString& tooltip, double left, double top, double width) {
  auto* l = new ClickLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setToolTip(tooltip);
  l->setCursor(Qt::PointingHandCursor);
  SetTwipsGeometry(l, left, top, width, kLine);
  return l;
}

QLineEdit* AddLineEdit(QWidget* parent, const QString& name, int maxLength, const Place& at) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaxLength(maxLength);
  // The validator has the edit as its parent and is destroyed with it.
  e->setValidator(new WholeCharacters(e));
  SetTwipsGeometry(e, at.left, at.top, at.width, at.height);
  return e;
}

// Shown but never changed by the user: out of the focus order as a disabled field, but its
// text as dark as any field's, on the window's own grey instead of an input's white.
void MakeReadOnly(QLineEdit* e) {
  e->setEnabled(false);
  // Kept besides disabling, so that enabling the field later would not by itself open it for
  // typing.
  e->setReadOnly(true);
  QPalette pal = e->palette();
  pal.setColor(QPalette::Disabled, QPalette::Text, pal.color(QPalette::Active, QPalette::Text));
  pal.setColor(QPalette::Disabled, QPalette::Base, pal.color(QPalette::Active, QPalette::Window));
  e->setPalette(pal);
}

// The caption of a field at `at`: clickable where its code table has a companion program.
QLabel* AddCaption(QWidget* parent, const employee::RecordField& field, const Place& at) {
  const CaptionAt& c = at.caption;
  // A negative index means the field has no code table. A table without a label name has no
  // companion program, and its field falls through to the plain caption below.
  if (field.codeTable >= 0) {
    const employee::CodeTable& t = CodeTables()[field.codeTable];
    if (t.label) {
      return AddClickCaption(parent, t.label, field.Caption(), QString::fromUtf8(t.tooltip), c.left,
                             at.top, c.width);
    }
  }
  return AddText(parent, field.Caption(), c.left, at.top, c.width, c.look);
}

// The field's kind picks the widget class, and callers cast on the strength of it: Code gives a
// QComboBox, MultiLine a MultiLineEdit, and both text and dates a QLineEdit. The code lists are
// created empty here. The switch has no default, so a compiler that warns about unhandled
// enumerators points to a kind added later.
QWidget* AddFieldControl(QWidget* parent, const employee::RecordField& field, const Place& at) {
  switch (field.kind) {
    case FieldKind::Code: {
      auto* c = new QComboBox(parent);
      c->setObjectName(field.ControlName());
      // Choose-only: typing jumps to a matching entry, so what the list shows is what is
      // stored.
      c->setEditable(false);
      SetTwipsGeometry(c, at.left, at.top, at.width, at.height);
      return c;
    }
    case FieldKind::MultiLine: {
      auto* m = new MultiLineEdit(parent);
      m->setObjectName(field.ControlName());
      m->setMaxLength(field.maxLength);
      SetTwipsGeometry(m, at.left, at.top, at.width, at.height);
      return m;
    }
    case FieldKind::Text:
    case FieldKind::RocDate:
      break;
  }
  return AddLineEdit(parent, field.ControlName(), field.maxLength, at);
}

}  // namespace

// The order matters: buildPages() places controls in the frames and writes to stbPanel,
// setShortcuts() joins the menu actions to toolbar buttons, and nameForScreenReaders() walks the
// finished fields. The widgets are owned by the window through Qt's parent tree, so the pointers
// kept here are valid only while it lives.
MaintenanceForm::MaintenanceForm(QMainWindow* window) {
  InstallAccessibleParts();
  buildMenus(window);
  auto* central = new QWidget(window);
  central->setObjectName(QStringLiteral("central"));
  window->setCentralWidget(central);

  // The first string of each entry is the key by which setShortcuts() names the button, so the two
  // have to be changed together.
  static const ToolbarButton buttons1[] = {
      {"Home", "回前頁", "回首頁"},
      {"Save", "存檔", "存檔"},
      {"Clear", "新增", "新增一筆資料"},
      {"Delete", "刪除", "刪除"},
      {"Previous", "上一筆", "查詢上一筆資料"},
      {"Next", "下一筆", "查詢下一筆資料"},
      {"Query", "查詢", "查詢"},
      {"Print", "列印", "列印員工資料卡"},
      {"History", "異動紀錄", "查看員工資料的異動紀錄"},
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
  // The cast is unchecked: it holds only as long as the grid's model is the ResultGridModel
  // itself, not a proxy put in front of it.
  listModel = static_cast<ResultGridModel*>(grdHX40210->model());
  // Tab leaves the grid for the next control of the focus order instead of walking its cells.
  grdHX40210->setTabKeyNavigation(false);
  SetTwipsGeometry(grdHX40210, 60, 1260, 3300, 6240);
  // The 編號 column has no width but stays in the model, so the employee number of a list row can
  // still be read from it.
  SetColumnTwips(grdHX40210, 2, 0);
  // The name takes what the title (fitted to its cells) leaves of the viewport, the vertical
  // scrollbar's share excepted: the title stays in sight, and a long name is elided.
  grdHX40210->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);

  SSTab1 = new QTabWidget(central);
  SSTab1->setObjectName(QStringLiteral("SSTab1"));
  SetTwipsGeometry(SSTab1, 3420, 840, 8400, 6660);
  SSTab1->setIconSize(QSize(24, 24));
  // Created without a parent because addTab() hands the page to the tab widget, which owns it from
  // then on.
  auto* page1 = new QWidget;
  page1->setObjectName(QStringLiteral("SSTab1Page1"));
  auto* page2 = new QWidget;
  page2->setObjectName(QStringLiteral("SSTab1Page2"));
  SSTab1->addTab(page1, TabIcon(0), QStringLiteral("基本資料"));
  SSTab1->addTab(page2, TabIcon(1), QStringLiteral("聯絡資料"));
  SSTab1->setTabToolTip(0, QStringLiteral("基本資料"));
  SSTab1->setTabToolTip(1, QStringLiteral("聯絡資料"));

  // The numbering is crossed: Frame2 lies on the first page and Frame1 on the second, with Frame3
  // inside Frame1. The frames array in buildPages() follows this.
  Frame2 = new QGroupBox(page1);
  Frame2->setObjectName(QStringLiteral("Frame2"));
  SetTwipsGeometry(Frame2, 60, 60, 8220, 5940);
  Frame1 = new QGroupBox(page2);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  SetTwipsGeometry(Frame1, 60, 60, 8220, 5940);
  Frame3 = new QGroupBox(QStringLiteral("緊急聯絡人"), Frame1);
  Frame3->setObjectName(QStringLiteral("Frame3"));
  // kEmergencyTop works out to 4740 (Row(4) = 1980, then 2130, 3480, 4140 and 4740). With a height
  // of 1140 the group ends at 5880, just inside the 5940 of Frame1, so little can be added above
  // it.
  SetTwipsGeometry(Frame3, 60, kEmergencyTop, 8100, 1140);
  buildPages();
  setShortcuts();
  nameForScreenReaders();
}

// Switches a field between its masked and its full state, but does not touch the text; the caller
// has to set the matching one. Fields without a reveal button are left alone, and an index beyond
// the record table throws from at().
void MaintenanceForm::setMasked(size_t field, bool masked) {
  QPushButton* reveal = revealButtons_.at(field);
  if (!reveal) return;
  // Read-only while masked, so nobody types into the shortened text. The cast relies on masked
  // fields being single-line ones.
  static_cast<QLineEdit*>(fields_.at(field))->setReadOnly(masked);
  reveal->setVisible(masked);
  // The button lies over the end of the edit in the same frame, so it has to be on top to be seen
  // and clicked.
  if (masked) reveal->raise();
}

// Creates the actions and their object names; it connects nothing to them. It must run before
// setShortcuts(), which uses the pointers set here.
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
  mnuHistory = add(mnuData, "mnuHistory", QStringLiteral("異動紀錄"));
  mnuActions = add(mnuData, "mnuActions", QStringLiteral("人事異動…"));
  mnuHelpx = bar->addMenu(QStringLiteral("說明(&H)"));
  mnuHelpx->setObjectName(QStringLiteral("mnuHelpx"));
  mnuHelp = add(mnuHelpx, "mnuHelp", QStringLiteral("說明"));
  mnuHelpx->menuAction()->setVisible(false);
  mnuHelpx->menuAction()->setEnabled(false);

  // The design's help menu stays hidden: the help document is opened from the file menu.
  auto insert = [](QMenu* menu, QAction* before, const char* name, const QString& caption) {
    // insertAction() does not take ownership, so the menu is made the parent to have the action
    // destroyed with it.
    auto* a = new QAction(caption, menu);
    a->setObjectName(QString::fromLatin1(name));
    menu->insertAction(before, a);
    return a;
  };
  // Each insertion goes directly before 首頁, so the calls read in menu order: 匯出…, 匯入…, 說明, a
  // separator, then 首頁 and 離開.
  mnuExport = insert(mnuFile, mnuHome, "mnuExport", QStringLiteral("匯出…"));
  mnuImport = insert(mnuFile, mnuHome, "mnuImport", QStringLiteral("匯入…"));
  mnuOpenHelp = insert(mnuFile, mnuHome, "mnuOpenHelp", QStringLiteral("說明"));
  mnuFile->insertSeparator(mnuHome);
  mnuData->addSeparator();
  mnuPrevious = add(mnuData, "mnuPrevious", QStringLiteral("上一筆"));
  mnuNext = add(mnuData, "mnuNext", QStringLiteral("下一筆"));
}

void MaintenanceForm::setShortcuts() {
  using K = QKeySequence;
  // Each call ties a key to the menu action and to the toolbar button of the same command. The
  // string has to equal the button's key in buttons1 or buttons2.
  SetCommandShortcuts(mnuSave, Toolbar1, "Save", {K(Qt::CTRL | Qt::Key_S)});
  SetCommandShortcuts(mnuClear, Toolbar1, "Clear", {K(Qt::CTRL | Qt::Key_N)});
  SetCommandShortcuts(mnuQuery, Toolbar1, "Query", {K(Qt::CTRL | Qt::Key_F)});
  SetCommandShortcuts(mnuPrint, Toolbar1, "Print", {K(Qt::CTRL | Qt::Key_P)});
  SetCommandShortcuts(mnuHistory, Toolbar1, "History", {K(Qt::CTRL | Qt::Key_H)});
  // Moving through the list has two key combinations for each direction, both listed in the one
  // call.
  SetCommandShortcuts(mnuPrevious, Toolbar1, "Previous",
                      {K(Qt::ALT | Qt::Key_Up), K(Qt::CTRL | Qt::Key_PageUp)});
  SetCommandShortcuts(mnuNext, Toolbar1, "Next",
                      {K(Qt::ALT | Qt::Key_Down), K(Qt::CTRL | Qt::Key_PageDown)});
  SetCommandShortcuts(mnuOpenHelp, Toolbar2, "Help", {K(Qt::Key_F1)});
  SetCommandShortcuts(mnuEnd, Toolbar2, "End", {K(Qt::CTRL | Qt::Key_Q)});
  // No toolbar button: the import is a clerk's occasional task, not a record's.
  SetCommandShortcuts(mnuImport, nullptr, "", {K(Qt::CTRL | Qt::Key_I)});
  SetCommandShortcuts(mnuActions, nullptr, "", {K(Qt::CTRL | Qt::Key_J)});
  // Delete has no key: it is too destructive to be a keystroke away.
}

void MaintenanceForm::buildPages() {
  // Indexed by Frame, so the order must stay that of the enum: kPage1 is Frame2, kPage2 is Frame1
  // and kEmergency is Frame3.
  QWidget* frames[] = {Frame2, Frame1, Frame3};
  keyCaption_ = AddText(Frame2, employee::KeyLabel() + QStringLiteral("："), kCapL, Row(0), kCapW);
  // The status is shown in labSTATUS_CODE on the top row, while the STATUS_CODE edit itself is
  // hidden further down without a caption. That is why its caption is placed by hand here.
  AddText(Frame2, employee::FindField("STATUS_CODE")->Caption(), kCapR, Row(0), kCapRW);
  for (const Text& t : kTexts) {
    QLabel* l = AddText(frames[t.frame], QString::fromUtf8(t.text), t.left, t.top, t.width, t.look);
    if (t.hidden) l->hide();
  }

  // The employee number is the key and not one of the record fields, so it has no row in kPlaces;
  // the Place given here only supplies its position.
  txtEMP_NO = AddLineEdit(Frame2, QStringLiteral("txtEMP_NO"), 10,
                          {"EMP_NO", kPage1, kFieldL, Row(0), 1400, kLine});
  MakeReadOnly(txtEMP_NO);
  labSTATUS_CODE = new QLabel(Frame2);
  labSTATUS_CODE->setObjectName(QStringLiteral("labSTATUS_CODE"));
  labSTATUS_CODE->setFrameShape(QFrame::Box);
  labSTATUS_CODE->setAlignment(Qt::AlignCenter);
  SetTwipsGeometry(labSTATUS_CODE, kFieldR, Row(0), 1400, kLine);
  labCONT_MON = new QLabel(Frame2);
  labCONT_MON->setObjectName(QStringLiteral("labCONT_MON"));
  labCONT_MON->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  labCONT_MON->setFrameShape(QFrame::Box);
  // Fits between the two hidden texts of the row: 合計： ends at 5700, this box runs from 5720 to
  // 6320, and 個月 starts at 6340.
  SetTwipsGeometry(labCONT_MON, 5720, Row(9), 600, kLine);
  labCONT_MON->hide();

  const auto all = RecordFields();
  // The three vectors share the index of RecordFields(). A null caption or reveal button means the
  // field has none; a null control is not allowed once the loop is done.
  fields_.assign(all.size(), nullptr);
  captions_.assign(all.size(), nullptr);
  revealButtons_.assign(all.size(), nullptr);
  for (const Place& at : kPlaces) {
    const std::optional<size_t> i = employee::FieldIndex(at.column);
    Q_ASSERT_X(i, "MaintenanceForm", at.column);
    const employee::RecordField& field = all[*i];
    QWidget* frame = frames[at.frame];
    if (at.caption.width > 0) captions_[*i] = AddCaption(frame, field, at);
    QWidget* w = AddFieldControl(frame, field, at);
    fields_[*i] = w;
    if (field.has(employee::kMasked)) {
      auto* reveal = new QPushButton(QStringLiteral("顯示"), frame);
      reveal->setObjectName(QStringLiteral("cmdReveal_") + QLatin1String(field.column));
      reveal->setAccessibleName(QStringLiteral("顯示") + field.AccessibleName());
      reveal->setToolTip(QStringLiteral("選擇用途後顯示完整的") + field.Label());
      // The button covers the last 560 twips of the field: for one at 1740 with a width of 2200 it
      // starts at 3380 and ends with the field at 3940. It stays hidden until setMasked() shows
      // it.
      SetTwipsGeometry(reveal, at.left + at.width - kRevealWidth, at.top, kRevealWidth, at.height);
      reveal->hide();
      revealButtons_[*i] = reveal;
    }
    if (field.codeTable >= 0) {
      // Stored by code table, not by field, so one table can serve only one field here; a second
      // would overwrite the first. The cast expects each field with a code table to be of kind
      // Code.
      codeCombos[field.codeTable] = static_cast<QComboBox*>(w);
      // Becomes null when the caption is plain text or absent, so whoever uses codeLabels has to
      // test for that.
      codeLabels[field.codeTable] = qobject_cast<ClickLabel*>(captions_[*i]);
    }
    if (at.shown == Shown::ReadOnly) MakeReadOnly(static_cast<QLineEdit*>(w));
    if (at.shown == Shown::Hidden) {
      w->hide();
      // The caption is hidden along with its control, or its text would stand alone on the page.
      if (captions_[*i]) captions_[*i]->hide();
    }
  }
  // Every field of the record has its place.
  Q_ASSERT(std::find(fields_.begin(), fields_.end(), nullptr) == fields_.end());
  // What a field's limit cuts of a paste or of typing is told in the status line.
  QLabel* status = stbPanel[0];
  for (QWidget* w : fields_) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      ReportCutText(e, [status](const QString& text) { WriteStatusLine(status, text); });
    } else if (auto* m = qobject_cast<MultiLineEdit*>(w)) {
      // The status label is the context object, so the connection ends with it as well as with the
      // edit. The limit is read when text is cut, not when the connection is made.
      QObject::connect(m, &MultiLineEdit::textCut, status, [status, m](int cut, bool pasted) {
        WriteStatusLine(status, CutTextNotice(cut, m->maxLength(), pasted));
      });
    }
  }
  // ADDR_CONT has no caption in kPlaces, so its entry in captions_ is null; this clickable label
  // takes that place on the same row.
  labADDR_CONT =
      AddClickCaption(Frame1, "labADDR_CONT", employee::FindField("ADDR_CONT")->Caption(),
                      QStringLiteral("複製戶籍地址"), kCapL, Row(3), kCapW);

  // The photo frame, its caption and buttons stay hidden; the path lives with the record.
  auto* photoCaption = new QLabel(QStringLiteral("員工照片"), Frame2);
  SetTwipsGeometry(photoCaption, 6300, Row(6) - 330, 1710, 300);
  photoCaption->hide();
  auto* base = new QFrame(Frame2);
  base->setObjectName(QStringLiteral("picBase"));
  base->setFrameShape(QFrame::Box);
  base->setAutoFillBackground(true);
  QPalette pal = base->palette();
  pal.setColor(QPalette::Window, Qt::white);
  base->setPalette(pal);
  SetTwipsGeometry(base, 6300, Row(6), 1710, 1830);
  base->hide();
  picBase = base;
  // A child of picBase, so it is out of sight as long as that frame is hidden and needs no hide()
  // of its own.
  imgPhoto = new QLabel(picBase);
  imgPhoto->setObjectName(QStringLiteral("imgPhoto"));
  imgPhoto->setScaledContents(true);
  SetTwipsGeometry(imgPhoto, 0, 0, 600, 600);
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
  SetTwipsGeometry(clr, 7170, Row(10) + 60, 840, 330);
  clr->hide();
  cmdClear_Photo = clr;
}

// Gives each field a name that a screen reader can speak, tied to its caption where there is one.
// Runs after buildPages(), because it reads captions_ and fields_ by the index of the record
// table.
void MaintenanceForm::nameForScreenReaders() {
  NameByCaption(keyCaption_, txtEMP_NO);
  const auto all = RecordFields();
  for (size_t i = 0; i < all.size(); ++i) {
    const QByteArray name = all[i].AccessibleName().toUtf8();
    if (captions_[i]) {
      NameByCaption(captions_[i], fields_[i], name.constData());
    } else {
      fields_[i]->setAccessibleName(all[i].AccessibleName());
    }
  }
  // The loop found no caption for ADDR_CONT and gave it only a name; this ties it to its clickable
  // label, which is kept outside captions_.
  NameByCaption(labADDR_CONT, control("ADDR_CONT"));
  grdHX40210->setAccessibleName(QStringLiteral("員工清單"));
  SSTab1->tabBar()->setAccessibleTabName(0, QStringLiteral("基本資料"));
  SSTab1->tabBar()->setAccessibleTabName(1, QStringLiteral("聯絡資料"));
}

// Takes the column name of the record table, not the object name of the widget. The name must
// exist there: the assertion tells in a debug build, and the index is used without a further test.
QWidget* MaintenanceForm::control(std::string_view column) const {
  const std::optional<size_t> i = employee::FieldIndex(column);
  // The view need not end in a null character, so it is copied to a string before its text is
  // passed on.
  Q_ASSERT_X(i, "MaintenanceForm", std::string(column).c_str());
  return fields_.at(*i);
}

QLineEdit* MaintenanceForm::edit(std::string_view column) const {
  // Lists and multi-line fields are not line edits and give null, which the assertion catches in a
  // debug build; use control() for those.
  auto* e = qobject_cast<QLineEdit*>(control(column));
  Q_ASSERT_X(e, "MaintenanceForm", std::string(column).c_str());
  return e;
}

// Returns the order without applying it: the list, the employee number, the fields as kPlaces
// lists them, then the toolbars, the duty boxes and the tabs. Hidden and disabled controls are
// included; Qt passes over them when Tab is pressed.
std::vector<QWidget*> MaintenanceForm::focusOrder() const {
  std::vector<QWidget*> order{grdHX40210, txtEMP_NO};
  for (const Place& at : kPlaces) order.push_back(control(at.column));
  // The element type is spelled out because the pointers have different classes, from which no
  // common type could be deduced.
  for (QWidget* w :
       std::initializer_list<QWidget*>{Toolbar1, Toolbar2, chkOFF_DUTY, chkON_DUTY, SSTab1}) {
    order.push_back(w);
  }
  return order;
}

}  // namespace hx
