#include "employee/frm_hx40210.h"

#include "common/dates.h"
#include "common/file_dialog.h"
#include "common/help_document.h"
#include "common/launcher.h"
#include "common/message_service.h"
#include "data/database_error.h"
#include "data/query_helpers.h"
#include "employee/click_label.h"
#include "employee/field_entry.h"
#include "employee/form_parts.h"
#include "employee/icons.h"
#include "employee/multi_line_edit.h"
#include "layout/form_layout.h"
#include "layout/twips.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <utility>

namespace hx {
namespace {

using employee::CodeTables;
using employee::kCodeTableCount;

// Design size of the window, in twips.
constexpr double kDesignWidth = 11880;
constexpr double kDesignHeight = 8310;
// A new employee's number is retried this often when another client took it meanwhile.
constexpr int kInsertAttempts = 5;

const char kListFormat[] = "<員工姓名       |<職稱    |<編號                 ";
const char kShowFields[] =
    "NAME_CHI;NAME_ENG;ID_NO;BIRTH_DATE;SEX_TYPE;MARR_TYPE;BLOOD_TYPE;ARRI_DATE;"
    "JOB_TITLE;EMP_TYPE;OFF_DATE;CONT_ST;CONT_END;STATUS_CODE;TRANS_ACNT_NO;"
    "EMP_CARD_NO;NATI_CODE;EDUC_GRADE;EDUC_DESC;ADDR_DOMI;ZIP_CODE_DOMI;ADDR_CONT;ZIP_CODE_CONT;"
    "TEL_CONT;TEL_CONT_1;MOBILE_PHONE;EMAIL;REMK;REMK_1;EMER_NAME_CHI;EMER_RELA;"
    "EMER_TEL_O;EMER_TEL_H;EMER_CELL;PIC_PATH;LAB_IN_DATE;LAB_OUT_DATE";

void SetTextOf(QWidget* w, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (e->text() != text) e->setText(text);
  } else if (auto* m = qobject_cast<MultiLineEdit*>(w)) {
    m->setText(text);
  }
}

// The list entry that counts: the selected one, unless typing has replaced its text.
int SelectedEntry(const QComboBox* combo) {
  const int index = combo->currentIndex();
  if (index < 0) return -1;
  if (combo->isEditable() && combo->currentText() != combo->itemText(index)) return -1;
  return index;
}

// A picture file as the image reader reads it; null when it cannot.
QImage ReadPicture(const QString& path) {
  QImageReader reader(path);
  return reader.read();
}

}  // namespace

frmHX40210::frmHX40210(AppSession& session, QWidget* parent)
    : QMainWindow(parent), session_(session) {
  setObjectName(QStringLiteral("frmHX40210"));
  setWindowTitle(QStringLiteral("員工管理--員工基本資料"));
  buildWindow();
  const double tppX = TwipsPerPixelX(this);
  const double tppY = TwipsPerPixelY(this);
  resize(qRound(kDesignWidth / tppX), qRound(kDesignHeight / tppY));
}

frmHX40210::~frmHX40210() {
  // The field rules go before the controls they watch, and the controls' signals (a list
  // losing focus as the window goes may still pick an entry) no longer reach this window.
  if (fieldEntry_) fieldEntry_->detach();
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

// ---------------------------------------------------------------------------------------
// Building the window

void frmHX40210::buildWindow() {
  buildMenus();
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("central"));
  setCentralWidget(central);
  buildToolbars();
  buildStatusBar();

  chkON_DUTY = new QCheckBox(QStringLiteral("在籍"), central);
  chkON_DUTY->setObjectName(QStringLiteral("chkON_DUTY"));
  chkON_DUTY->setChecked(true);
  SetTwipsGeometry(chkON_DUTY, 120, 900, 1000, 300);
  chkOFF_DUTY = new QCheckBox(QStringLiteral("未在籍"), central);
  chkOFF_DUTY->setObjectName(QStringLiteral("chkOFF_DUTY"));
  SetTwipsGeometry(chkOFF_DUTY, 1200, 900, 1200, 300);
  connect(chkON_DUTY, &QCheckBox::clicked, this, [this] { chkStatus_Click(chkON_DUTY); });
  connect(chkOFF_DUTY, &QCheckBox::clicked, this, [this] { chkStatus_Click(chkOFF_DUTY); });

  grdHX40210 = MakeFormatGrid(central, QString::fromUtf8(kListFormat));
  // Tab leaves the grid for the next control of the focus order instead of walking its cells.
  grdHX40210->setTabKeyNavigation(false);
  SetTwipsGeometry(grdHX40210, 60, 1260, 3300, 6240);
  SetColumnTwips(grdHX40210, 2, 0);
  connect(grdHX40210, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int previousRow, int) {
            if (row != previousRow) grdHX40210_RowColChange();
          });
  connect(grdHX40210, &QTableWidget::cellClicked, this, [this] { grdHX40210_Click(); });

  SSTab1 = new QTabWidget(central);
  SSTab1->setObjectName(QStringLiteral("SSTab1"));
  SetTwipsGeometry(SSTab1, 3420, 840, 8400, 6660);
  SSTab1->setIconSize(QSize(24, 24));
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
  buildPage1(Frame2);
  Frame1 = new QGroupBox(page2);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  SetTwipsGeometry(Frame1, 60, 60, 8220, 5940);
  buildPage2(Frame1);

  codeCombos = {cboNATI_CODE, cboMARR_TYPE,  cboEDUC_GRADE, cboEMP_TYPE,
                cboJOB_TITLE, cboBLOOD_TYPE, cboSEX_TYPE};
  fieldEntry_ = new FieldEntry(this, SSTab1, [this] { ReportStatus(QString()); });
  setFocusOrder();
  setupFieldEntry();
}

void frmHX40210::buildMenus() {
  auto* bar = menuBar();
  bar->setObjectName(QStringLiteral("menuBar"));
  auto add = [this](QMenu* menu, const char* name, const QString& caption) {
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
  mnuHelpx->menuAction()->setVisible(false);
  mnuHelpx->menuAction()->setEnabled(false);

  // A command is a way of leaving the field being typed in: its check comes first.
  auto command = [this](QAction* action, auto run) {
    connect(action, &QAction::triggered, this, [this, run] {
      if (LeaveFocusedField()) Guarded([this, run] { (this->*run)(); });
    });
  };
  command(mnuHome, &frmHX40210::mnuHome_Click);
  command(mnuEnd, &frmHX40210::mnuEnd_Click);
  command(mnuSave, &frmHX40210::mnuSave_Click);
  command(mnuClear, &frmHX40210::mnuClear_Click);
  command(mnuDelete, &frmHX40210::mnuDelete_Click);
  command(mnuQuery, &frmHX40210::mnuQuery_Click);
  command(mnuPrint, &frmHX40210::mnuPrint_Click);
}

void frmHX40210::buildToolbars() {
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
  Toolbar1 = MakeToolbar(centralWidget(), "Toolbar1", buttons1);
  SetTwipsGeometry(Toolbar1, 0, 0, 8900, kToolbarHeight);
  Toolbar2 = MakeToolbar(centralWidget(), "Toolbar2", buttons2);
  SetTwipsGeometry(Toolbar2, 9000, 0, 2700, kToolbarHeight);
  // A command waits until the field being left has passed its check.
  connect(Toolbar1, &QToolBar::actionTriggered, this, [this](QAction* a) {
    if (LeaveFocusedField()) Guarded([&] { Toolbar1_ButtonClick(a->data().toString()); });
  });
  connect(Toolbar2, &QToolBar::actionTriggered, this, [this](QAction* a) {
    if (LeaveFocusedField()) Guarded([&] { Toolbar2_ButtonClick(a->data().toString()); });
  });
}

void frmHX40210::buildStatusBar() {
  const auto panels = FillStatusBar(statusBar(), QStringLiteral("修改完成請按[存檔]鈕."));
  std::copy(panels.begin(), panels.end(), stbPanel);
}

QLineEdit* frmHX40210::addLineEdit(QWidget* parent, const char* name, int maxLength, double left,
                                   double top, double width) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setMaxLength(maxLength);
  SetTwipsGeometry(e, left, top, width, 330);
  return e;
}

QLabel* frmHX40210::addCaption(QWidget* parent, const QString& text, double left, double top,
                               double width) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetTwipsGeometry(l, left, top, width, 330);
  return l;
}

QComboBox* frmHX40210::addCombo(QWidget* parent, int table, double left, double top, double width) {
  const employee::CodeTable& t = CodeTables()[table];
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(t.combo));
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  SetTwipsGeometry(c, left, top, width, 330);
  // A chosen entry is a change; emptying the list is not.
  connect(c, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!loadingCodes_ && index >= 0) isDirty_ = 1;
  });
  // Choosing the entry already shown is a choice too.
  connect(c, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) isDirty_ = 1;
  });
  return c;
}

void frmHX40210::addCodeCaption(QWidget* parent, int table, double left, double top, double width) {
  const employee::CodeTable& t = CodeTables()[table];
  if (!t.label) {  // a plain caption
    addCaption(parent, QString::fromUtf8(t.caption), left, top, width);
    return;
  }
  auto* l = new ClickLabel(QString::fromUtf8(t.caption), parent);
  l->setObjectName(QString::fromLatin1(t.label));
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setToolTip(QString::fromUtf8(t.tooltip));
  l->setCursor(Qt::PointingHandCursor);
  SetTwipsGeometry(l, left, top, width, 330);
  codeLabels[table] = l;
  connect(l, &ClickLabel::clicked, this, [this, table] { Guarded([&] { CaptionClick(table); }); });
}

void frmHX40210::buildPage1(QWidget* f) {
  constexpr double capL = 60, capW = 1650, fieldL = 1740, capR = 4050, capRW = 1400, fieldR = 5500;
  auto row = [](int i) { return 180.0 + 450.0 * i; };

  addCaption(f, QStringLiteral("員工編號："), capL, row(0), capW);
  txtEMP_NO = addLineEdit(f, "txtEMP_NO", 10, fieldL, row(0), 1400);
  txtEMP_NO->setEnabled(false);
  txtEMP_NO->setReadOnly(true);
  addCaption(f, QStringLiteral("員工狀態："), capR, row(0), capRW);
  labSTATUS_CODE = new QLabel(f);
  labSTATUS_CODE->setObjectName(QStringLiteral("labSTATUS_CODE"));
  labSTATUS_CODE->setFrameShape(QFrame::Box);
  labSTATUS_CODE->setAlignment(Qt::AlignCenter);
  SetTwipsGeometry(labSTATUS_CODE, fieldR, row(0), 1400, 330);

  addCaption(f, QStringLiteral("姓名(中文)："), capL, row(1), capW);
  txtNAME_CHI = addLineEdit(f, "txtNAME_CHI", 50, fieldL, row(1), 2200);
  addCaption(f, QStringLiteral("姓名(英文)："), capR, row(1), capRW);
  txtNAME_ENG = addLineEdit(f, "txtNAME_ENG", 50, fieldR, row(1), 2550);

  addCaption(f, QStringLiteral("身份證/居留證："), capL, row(2), capW);
  txtID_NO = addLineEdit(f, "txtID_NO", 30, fieldL, row(2), 2200);
  addCodeCaption(f, 4, capR, row(2), capRW);
  cboJOB_TITLE = addCombo(f, 4, fieldR, row(2), 2550);

  addCaption(f, QStringLiteral("出生日期："), capL, row(3), capW);
  txtBIRTH_DATE = addLineEdit(f, "txtBIRTH_DATE", 10, fieldL, row(3), 1400);
  auto* hint = new QLabel(QStringLiteral("(65年8月9日,輸入650809)"), f);
  SetTwipsGeometry(hint, 3200, row(3), 3000, 330);

  addCaption(f, QStringLiteral("到職日期："), capL, row(4), capW);
  txtARRI_DATE = addLineEdit(f, "txtARRI_DATE", 10, fieldL, row(4), 1400);
  addCodeCaption(f, 3, capR, row(4), capRW);
  cboEMP_TYPE = addCombo(f, 3, fieldR, row(4), 2550);

  addCodeCaption(f, 1, capL, row(5), capW);
  cboMARR_TYPE = addCombo(f, 1, fieldL, row(5), 2200);
  addCodeCaption(f, 6, capR, row(5), capRW);
  cboSEX_TYPE = addCombo(f, 6, fieldR, row(5), 2550);

  addCodeCaption(f, 5, capL, row(6), capW);
  cboBLOOD_TYPE = addCombo(f, 5, fieldL, row(6), 2200);

  addCaption(f, QStringLiteral("勞健保加保日期："), capL, row(7), capW);
  txtLAB_IN_DATE = addLineEdit(f, "txtLAB_IN_DATE", 10, fieldL, row(7), 1400);
  addCaption(f, QStringLiteral("勞健保退保日期："), capR - 300, row(7), capRW + 300);
  txtLAB_OUT_DATE = addLineEdit(f, "txtLAB_OUT_DATE", 10, fieldR, row(7), 1400);

  addCaption(f, QStringLiteral("離職日期："), capL, row(8), capW);
  txtOFF_DATE = addLineEdit(f, "txtOFF_DATE", 10, fieldL, row(8), 1400);
  txtOFF_DATE->setEnabled(false);
  txtOFF_DATE->setReadOnly(true);
  txtSTATUS_CODE = addLineEdit(f, "txtSTATUS_CODE", 10, fieldR, row(8), 1400);
  txtSTATUS_CODE->hide();

  addCaption(f, QStringLiteral("合約起迄日期："), capL, row(9), capW);
  txtCONT_ST = addLineEdit(f, "txtCONT_ST", 10, fieldL, row(9), 1400);
  auto* tilde = new QLabel(QStringLiteral("～"), f);
  tilde->setAlignment(Qt::AlignCenter);
  SetTwipsGeometry(tilde, 3160, row(9), 300, 330);
  txtCONT_END = addLineEdit(f, "txtCONT_END", 10, 3480, row(9), 1400);
  auto* total = addCaption(f, QStringLiteral("合計："), 5000, row(9), 700);
  total->hide();
  labCONT_MON = new QLabel(f);
  labCONT_MON->setObjectName(QStringLiteral("labCONT_MON"));
  labCONT_MON->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  labCONT_MON->setFrameShape(QFrame::Box);
  SetTwipsGeometry(labCONT_MON, 5720, row(9), 600, 330);
  labCONT_MON->hide();
  auto* months = new QLabel(QStringLiteral("個月"), f);
  SetTwipsGeometry(months, 6340, row(9), 600, 330);
  months->hide();

  addCaption(f, QStringLiteral("帳號："), capL, row(10), capW);
  txtTRANS_ACNT_NO = addLineEdit(f, "txtTRANS_ACNT_NO", 50, fieldL, row(10), 4000);

  // The photo frame, its caption and buttons stay hidden; the path lives with the record.
  auto* photoCaption = new QLabel(QStringLiteral("員工照片"), f);
  SetTwipsGeometry(photoCaption, 6300, row(6) - 330, 1710, 300);
  photoCaption->hide();
  picBase = new QFrame(f);
  picBase->setObjectName(QStringLiteral("picBase"));
  static_cast<QFrame*>(picBase)->setFrameShape(QFrame::Box);
  picBase->setAutoFillBackground(true);
  QPalette pal = picBase->palette();
  pal.setColor(QPalette::Window, Qt::white);
  picBase->setPalette(pal);
  SetTwipsGeometry(picBase, 6300, row(6), 1710, 1830);
  picBase->hide();
  imgPhoto = new QLabel(picBase);
  imgPhoto->setObjectName(QStringLiteral("imgPhoto"));
  imgPhoto->setScaledContents(true);
  SetTwipsGeometry(imgPhoto, 0, 0, 600, 600);
  picTemp = new QLabel(f);
  picTemp->setObjectName(QStringLiteral("picTemp"));
  picTemp->hide();
  auto* sel = new QPushButton(QStringLiteral("插入照片"), f);
  sel->setObjectName(QStringLiteral("cmdSel_Photo"));
  SetTwipsGeometry(sel, 6300, row(10) + 60, 840, 330);
  sel->hide();
  cmdSel_Photo = sel;
  connect(sel, &QPushButton::clicked, this, [this] { cmdSel_Photo_Click(); });
  auto* clr = new QPushButton(QStringLiteral("清除照片"), f);
  clr->setObjectName(QStringLiteral("cmdClear_Photo"));
  SetTwipsGeometry(clr, 7170, row(10) + 60, 840, 330);
  clr->hide();
  cmdClear_Photo = clr;
  connect(clr, &QPushButton::clicked, this, [this] { cmdClear_Photo_Click(); });
  txtPIC_PATH = addLineEdit(f, "txtPIC_PATH", 32767, fieldR, row(10), 10);
  txtPIC_PATH->hide();

  for (QLineEdit* e :
       {txtNAME_CHI, txtNAME_ENG, txtID_NO, txtBIRTH_DATE, txtARRI_DATE, txtLAB_IN_DATE,
        txtLAB_OUT_DATE, txtCONT_ST, txtCONT_END, txtTRANS_ACNT_NO}) {
    connect(e, &QLineEdit::textChanged, this, [this] { isDirty_ = 1; });
  }
}

void frmHX40210::buildPage2(QWidget* f) {
  constexpr double capL = 60, capW = 1650, fieldL = 1740;
  auto row = [](int i) { return 180.0 + 450.0 * i; };

  auto* cardCaption = addCaption(f, QStringLiteral("員工卡號："), 4050, row(0), 1400);
  cardCaption->hide();
  txtEMP_CARD_NO = addLineEdit(f, "txtEMP_CARD_NO", 10, 5500, row(0), 1400);
  txtEMP_CARD_NO->hide();
  addCodeCaption(f, 0, capL, row(0), capW);
  cboNATI_CODE = addCombo(f, 0, fieldL, row(0), 2200);

  addCodeCaption(f, 2, capL, row(1), capW);
  cboEDUC_GRADE = addCombo(f, 2, fieldL, row(1), 1700);
  txtEDUC_DESC = addLineEdit(f, "txtEDUC_DESC", 250, 3500, row(1), 4600);

  addCaption(f, QStringLiteral("戶籍地址："), capL, row(2), capW);
  txtADDR_DOMI = addLineEdit(f, "txtADDR_DOMI", 255, fieldL, row(2), 5300);
  txtZIP_CODE_DOMI = addLineEdit(f, "txtZIP_CODE_DOMI", 10, 7100, row(2), 1000);

  labADDR_CONT = new ClickLabel(QStringLiteral("通訊地址："), f);
  labADDR_CONT->setObjectName(QStringLiteral("labADDR_CONT"));
  labADDR_CONT->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  labADDR_CONT->setToolTip(QStringLiteral("複製戶籍地址"));
  labADDR_CONT->setCursor(Qt::PointingHandCursor);
  SetTwipsGeometry(labADDR_CONT, capL, row(3), capW, 330);
  connect(labADDR_CONT, &ClickLabel::clicked, this, [this] { labADDR_CONT_Click(); });
  auto* same = new QLabel(QStringLiteral("(同上)"), f);
  same->setAlignment(Qt::AlignRight | Qt::AlignTop);
  SetTwipsGeometry(same, capL, row(3) + 300, capW, 280);
  txtADDR_CONT = addLineEdit(f, "txtADDR_CONT", 255, fieldL, row(3), 5300);
  txtZIP_CODE_CONT = addLineEdit(f, "txtZIP_CODE_CONT", 10, 7100, row(3), 1000);

  const double r4 = row(4) + 150;
  addCaption(f, QStringLiteral("電話："), capL, r4, capW);
  txtTEL_CONT = addLineEdit(f, "txtTEL_CONT", 30, fieldL, r4, 2200);
  txtTEL_CONT_1 = addLineEdit(f, "txtTEL_CONT_1", 30, 4000, r4, 2200);

  addCaption(f, QStringLiteral("行動電話："), capL, r4 + 450, capW);
  txtMOBILE_PHONE = addLineEdit(f, "txtMOBILE_PHONE", 30, fieldL, r4 + 450, 2200);
  auto* digits = new QLabel(QStringLiteral("(只能輸入數字)"), f);
  SetTwipsGeometry(digits, 4000, r4 + 450, 2200, 330);

  addCaption(f, QStringLiteral("電子郵件："), capL, r4 + 900, capW);
  txtEMAIL = addLineEdit(f, "txtEMAIL", 200, fieldL, r4 + 900, 4460);

  const double r7 = r4 + 1350;
  addCaption(f, QStringLiteral("學經歷/專長："), capL, r7, capW);
  auto* limit100 = new QLabel(QStringLiteral("(限輸入100個字)"), f);
  limit100->setAlignment(Qt::AlignRight | Qt::AlignTop);
  SetTwipsGeometry(limit100, capL, r7 + 300, capW, 280);
  txtREMK_1 = new MultiLineEdit(f);
  txtREMK_1->setObjectName(QStringLiteral("txtREMK_1"));
  txtREMK_1->setMaxLength(99);
  SetTwipsGeometry(txtREMK_1, fieldL, r7, 6360, 660);

  const double r8 = r7 + 750;
  addCaption(f, QStringLiteral("備註："), capL, r8, capW);
  auto* limit70 = new QLabel(QStringLiteral("(限輸入70個字)"), f);
  limit70->setAlignment(Qt::AlignRight | Qt::AlignTop);
  SetTwipsGeometry(limit70, capL, r8 + 300, capW, 280);
  txtREMK = new MultiLineEdit(f);
  txtREMK->setObjectName(QStringLiteral("txtREMK"));
  txtREMK->setMaxLength(70);
  SetTwipsGeometry(txtREMK, fieldL, r8, 6360, 600);

  Frame3 = new QGroupBox(QStringLiteral("緊急聯絡人"), f);
  Frame3->setObjectName(QStringLiteral("Frame3"));
  SetTwipsGeometry(Frame3, 60, r8 + 660, 8100, 1020);
  addCaption(Frame3, QStringLiteral("姓名："), 60, 280, 900);
  txtEMER_NAME_CHI = addLineEdit(Frame3, "txtEMER_NAME_CHI", 50, 980, 280, 1600);
  addCaption(Frame3, QStringLiteral("行動電話："), 2640, 280, 1100);
  txtEMER_CELL = addLineEdit(Frame3, "txtEMER_CELL", 30, 3760, 280, 1600);
  addCaption(Frame3, QStringLiteral("電話(公)："), 5420, 280, 1000);
  txtEMER_TEL_O = addLineEdit(Frame3, "txtEMER_TEL_O", 30, 6440, 280, 1560);
  addCaption(Frame3, QStringLiteral("電話(家)："), 60, 650, 900);
  txtEMER_TEL_H = addLineEdit(Frame3, "txtEMER_TEL_H", 30, 980, 650, 1600);
  addCaption(Frame3, QStringLiteral("與員工關係："), 2640, 650, 1100);
  txtEMER_RELA = addLineEdit(Frame3, "txtEMER_RELA", 20, 3760, 650, 1600);

  for (QLineEdit* e : {txtEDUC_DESC, txtADDR_DOMI, txtZIP_CODE_DOMI, txtADDR_CONT, txtZIP_CODE_CONT,
                       txtTEL_CONT, txtTEL_CONT_1, txtMOBILE_PHONE, txtEMAIL, txtEMER_NAME_CHI,
                       txtEMER_CELL, txtEMER_TEL_O, txtEMER_TEL_H, txtEMER_RELA}) {
    connect(e, &QLineEdit::textChanged, this, [this] { isDirty_ = 1; });
  }
  for (MultiLineEdit* m : {txtREMK_1, txtREMK}) {
    connect(m, &QPlainTextEdit::textChanged, this, [this] { isDirty_ = 1; });
  }
}

void frmHX40210::setFocusOrder() {
  QWidget* order[] = {
      grdHX40210,     txtEMP_NO,        txtNAME_CHI,    txtNAME_ENG,      txtID_NO,
      cboJOB_TITLE,   txtBIRTH_DATE,    txtARRI_DATE,   cboEMP_TYPE,      cboMARR_TYPE,
      cboSEX_TYPE,    cboBLOOD_TYPE,    txtLAB_IN_DATE, txtLAB_OUT_DATE,  txtOFF_DATE,
      txtSTATUS_CODE, txtCONT_ST,       txtCONT_END,    txtTRANS_ACNT_NO, txtEMP_CARD_NO,
      cboNATI_CODE,   cboEDUC_GRADE,    txtEDUC_DESC,   txtADDR_DOMI,     txtZIP_CODE_DOMI,
      txtADDR_CONT,   txtZIP_CODE_CONT, txtTEL_CONT,    txtTEL_CONT_1,    txtMOBILE_PHONE,
      txtEMAIL,       txtREMK_1,        txtREMK,        txtEMER_NAME_CHI, txtEMER_CELL,
      txtEMER_TEL_O,  txtEMER_TEL_H,    txtEMER_RELA,   Toolbar1,         Toolbar2,
      chkOFF_DUTY,    chkON_DUTY,       SSTab1};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  fieldEntry_->setOrder(std::vector<QWidget*>(std::begin(order), std::end(order)));
}

bool frmHX40210::focusNextPrevChild(bool next) {
  // A control that is going out of sight (its page turned away) passes focus on as the
  // toolkit does.
  QWidget* from = focusWidget();
  if (fieldEntry_ && from && from->isVisible() && from->isEnabled() &&
      fieldEntry_->moveFocus(from, next)) {
    return true;
  }
  return QMainWindow::focusNextPrevChild(next);
}

bool frmHX40210::LeaveFocusedField() { return !fieldEntry_ || fieldEntry_->leaveFocusedField(); }

// ---------------------------------------------------------------------------------------
// Field entry

void frmHX40210::setupFieldEntry() {
  FieldEntry& fe = *fieldEntry_;
  for (QWidget* w : std::initializer_list<QWidget*>{
           txtNAME_CHI,     txtNAME_ENG,     txtID_NO,      txtBIRTH_DATE, txtARRI_DATE,
           txtLAB_IN_DATE,  txtLAB_OUT_DATE, txtCONT_ST,    txtCONT_END,   txtTRANS_ACNT_NO,
           txtEDUC_DESC,    txtADDR_DOMI,    txtADDR_CONT,  txtTEL_CONT,   txtTEL_CONT_1,
           txtMOBILE_PHONE, txtEMAIL,        txtREMK_1,     txtREMK,       txtEMER_NAME_CHI,
           txtEMER_CELL,    txtEMER_TEL_O,   txtEMER_TEL_H, txtEMER_RELA}) {
    fe.addTextField(w);
  }
  // Entering a zip field keeps the status line.
  fe.addTextField(txtZIP_CODE_DOMI, false);
  fe.addTextField(txtZIP_CODE_CONT, false);
  for (QComboBox* c : codeCombos) fe.addCodeList(c, c == cboJOB_TITLE);

  for (QLineEdit* e :
       {txtBIRTH_DATE, txtARRI_DATE, txtLAB_IN_DATE, txtLAB_OUT_DATE, txtCONT_ST, txtCONT_END}) {
    fe.setLeaveCheck(e, [this, e] { return DateField_LostFocus(e); });
  }
  const std::pair<QLineEdit*, const char*> noChinese[] = {
      {txtID_NO, "身份證/居留證 請勿輸入中文字"}, {txtTRANS_ACNT_NO, "帳號請勿輸入中文字"},
      {txtTEL_CONT, "電話 請勿輸入中文字"},       {txtTEL_CONT_1, "電話 請勿輸入中文字"},
      {txtEMAIL, "電子郵件 請勿輸入中文字"},      {txtEMER_TEL_O, "電話(公) 請勿輸入中文字"},
      {txtEMER_CELL, "行動電話 請勿輸入中文字"},  {txtEMER_TEL_H, "電話(家) 請勿輸入中文字"},
  };
  for (const auto& [e, message] : noChinese) {
    fe.setLeaveCheck(e, [this, e = e, text = QString::fromUtf8(message)] {
      return NoChineseField_LostFocus(e, text);
    });
  }
  fe.setLeaveCheck(txtMOBILE_PHONE, [this] { return txtMOBILE_PHONE_LostFocus(); });
  // The zip look-up never keeps focus in the address.
  fe.setLeaveCheck(txtADDR_DOMI, [this] {
    AddressField_Validate(txtADDR_DOMI, txtZIP_CODE_DOMI);
    return true;
  });
  fe.setLeaveCheck(txtADDR_CONT, [this] {
    AddressField_Validate(txtADDR_CONT, txtZIP_CODE_CONT);
    return true;
  });
}

bool frmHX40210::DateField_LostFocus(QLineEdit* field) {
  const QString text = field->text();
  if (text.isEmpty()) return true;
  if (!CheckRocDate(text)) {
    ShowMessage(QStringLiteral("日期格式錯誤"), MessageIcon::None, QStringLiteral("注意"));
    return false;
  }
  SetTextOf(field, FormatRocDate(text));
  if (field == txtCONT_ST || field == txtCONT_END) UpdateContractMonths();
  return true;
}

void frmHX40210::UpdateContractMonths() {
  const QString start = txtCONT_ST->text();
  const QString end = txtCONT_END->text();
  if (start.isEmpty() || end.isEmpty()) return;
  labCONT_MON->setText(QString::number(employee::ContractMonths(start, end)));
}

bool frmHX40210::NoChineseField_LostFocus(QLineEdit* field, const QString& message) {
  if (!employee::CheckNoChinese(field->text())) return true;
  ShowMessage(message, MessageIcon::None, QStringLiteral("檢查"));
  return false;
}

bool frmHX40210::txtMOBILE_PHONE_LostFocus() {
  if (employee::IsNumericText(txtMOBILE_PHONE->text())) return true;
  ShowMessage(QStringLiteral("請輸入數字"), MessageIcon::None, QStringLiteral("注意"));
  return false;
}

QString frmHX40210::LookupZipCode(const QString& address) {
  if (address.isEmpty()) return {};
  if (const auto fixed = employee::FixedZipCode(address)) return *fixed;
  return QueryValue(session_.gateway, employee::ZipLookupSql(address));
}

void frmHX40210::AddressField_Validate(QLineEdit* address, QLineEdit* zip) {
  // A failed query is shown; the zip stays as it was.
  Guarded([&] {
    const QString code = LookupZipCode(address->text());
    if (!code.isEmpty()) SetTextOf(zip, code);
  });
}

void frmHX40210::labADDR_CONT_Click() { SetTextOf(txtADDR_CONT, txtADDR_DOMI->text()); }

// ---------------------------------------------------------------------------------------
// Window events

void frmHX40210::Form_Load() {
  CenterForm(this);
  SSTab1->setTabText(0, QString());
  SSTab1->setTabText(1, QString());
  RecordLayout(this, false);
  for (int t = 0; t < kCodeTableCount; ++t) Guarded([&] { LoadCodeList(t); });
  Guarded([this] { LoadEmployeeList(); });
}

void frmHX40210::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ScaleLayout(this);
}

void frmHX40210::closeEvent(QCloseEvent* event) {
  if (!session_.endStatus && LeaveFocusedField()) Guarded([this] { mnuEnd_Click(); });
  if (session_.endStatus) {
    event->accept();
  } else {
    event->ignore();
  }
}

void frmHX40210::ReportStatus(const QString& text) { WriteStatusLine(stbPanel[0], text); }

QString frmHX40210::statusText() const { return stbPanel[0]->text(); }

void frmHX40210::Toolbar1_ButtonClick(const QString& key) {
  if (key == QLatin1String("Home")) {
    mnuHome_Click();
  } else if (key == QLatin1String("Save")) {
    mnuSave_Click();
  } else if (key == QLatin1String("Clear")) {
    mnuClear_Click();
  } else if (key == QLatin1String("Delete")) {
    mnuDelete_Click();
  } else if (key == QLatin1String("Query")) {
    mnuQuery_Click();
  } else if (key == QLatin1String("Print")) {
    mnuPrint_Click();
  }
}

void frmHX40210::Toolbar2_ButtonClick(const QString& key) {
  if (key == QLatin1String("Help")) {
    OpenHelpDocument();
  } else if (key == QLatin1String("End")) {
    mnuEnd_Click();
  }
}

// ---------------------------------------------------------------------------------------
// Grid and status boxes

int frmHX40210::currentRow() const { return grdHX40210->currentRow() + 1; }

void frmHX40210::setCurrentRow(int row) {
  const int last = grdHX40210->rowCount();
  row = qBound(1, row, qMax(1, last));
  grdHX40210->setCurrentCell(row - 1, 0);
}

QString frmHX40210::rowEmpNo(int row) const {
  const QTableWidgetItem* item = grdHX40210->item(row - 1, 2);
  return item ? item->text() : QString();
}

void frmHX40210::scrollToRow(int topRow) {
  if (QTableWidgetItem* item = grdHX40210->item(topRow - 1, 0)) {
    grdHX40210->scrollToItem(item, QAbstractItemView::PositionAtTop);
  }
}

void frmHX40210::selectCurrentRowAcross() {
  const int r = grdHX40210->currentRow();
  if (r >= 0) grdHX40210->selectRow(r);
}

void frmHX40210::grdHX40210_RowColChange() {
  if (fillingGrid_) return;
  Guarded([this] {
    auto backToShownRow = [this] {
      const QSignalBlocker block(grdHX40210);
      grdHX40210->setCurrentCell(shownRow_ - 1, 0);
      selectCurrentRowAcross();
      // The click that tried to move here is over; it must not ask a second time.
      ignoreNextClick_ = true;
      QTimer::singleShot(0, this, [this] { ignoreNextClick_ = false; });
    };
    bool mayMove = false;
    try {
      mayMove = OfferSaveChanges();
    } catch (const DatabaseError&) {
      backToShownRow();
      throw;
    }
    if (!mayMove) {
      backToShownRow();
      return;
    }
    const int row = currentRow();
    ShowEmployee(rowEmpNo(row));
    shownRow_ = row;
  });
}

void frmHX40210::grdHX40210_Click() {
  if (std::exchange(ignoreNextClick_, false)) return;
  Guarded([this] {
    if (!OfferSaveChanges()) return;
    ReportStatus(QString());
    const int row = currentRow();
    ShowEmployee(rowEmpNo(row));
    shownRow_ = row;
  });
}

void frmHX40210::chkStatus_Click(QCheckBox* box) {
  Guarded([&] {
    bool mayMove = false;
    try {
      mayMove = OfferSaveChanges();
    } catch (const DatabaseError&) {
      box->setChecked(!box->isChecked());
      throw;
    }
    if (!mayMove) {
      box->setChecked(!box->isChecked());  // the click is undone
      return;
    }
    ReportStatus(QString());
    LoadEmployeeList();
  });
}

void frmHX40210::LoadEmployeeList() {
  WaitCursor wait;
  {
    fillingGrid_ = true;
    auto done = qScopeGuard([this] {
      if (grdHX40210->rowCount() == 0) grdHX40210->setRowCount(1);
      fillingGrid_ = false;
    });
    grdHX40210->setRowCount(0);
    Gateway& gw = session_.gateway;
    auto release = qScopeGuard([&gw] { gw.ReleaseResult(); });
    gw.OpenQuery(employee::EmployeeListSql(session_.startupArgs.Branch, chkON_DUTY->isChecked(),
                                           chkOFF_DUTY->isChecked()));
    ResultSet& rs = gw.SharedResult();
    // Size the grid once, then set the cells. The cells are all new: one repaint afterwards
    // replaces a change notice per cell.
    grdHX40210->setUpdatesEnabled(false);
    auto repaint = qScopeGuard([this] {
      grdHX40210->setUpdatesEnabled(true);
      grdHX40210->viewport()->update();
    });
    grdHX40210->setRowCount(rs.recordCount());
    {
      const QSignalBlocker quiet(grdHX40210->model());
      for (int r = 0; !rs.eof(); rs.moveNext(), ++r) {
        for (int c = 0; c < 3; ++c) {
          const auto& v = rs.value(c);
          grdHX40210->setItem(r, c, new QTableWidgetItem(v ? TrimValue(*v) : QString()));
        }
      }
    }
    SetColumnTwips(grdHX40210, 2, 0);
    if (grdHX40210->rowCount() == 0) grdHX40210->setRowCount(1);
    grdHX40210->setCurrentCell(0, 0);
  }
  ShowEmployee(rowEmpNo(1));
  shownRow_ = 1;
  selectCurrentRowAcross();
}

void frmHX40210::ShowEmployee(const QString& empNo) {
  const QString branch = session_.startupArgs.Branch;
  LookupGrid values;
  LookupRows(session_.gateway, QString::fromUtf8(kShowFields), QStringLiteral("HXM01"), values,
             QStringLiteral("BRANCH='") + DoubledQuotes(branch) + QStringLiteral("' AND EMP_NO"),
             empNo);
  auto value = [&values](int k) {
    return k < static_cast<int>(values.size()) ? values[k].at(0) : QString();
  };
  auto date = [](const QString& v) { return FormatRocDate(ToRocDate(v)); };
  auto code = [this](QComboBox* combo, const QString& v) {
    const int table = static_cast<int>(std::find(codeCombos.begin(), codeCombos.end(), combo) -
                                       codeCombos.begin());
    combo->setCurrentIndex(-1);
    combo->setCurrentIndex(codeLists_[table].firstEntryOf(v));
  };

  txtEMP_NO->setText(empNo.mid(2));
  int k = 1;
  SetTextOf(txtNAME_CHI, value(k++));
  SetTextOf(txtNAME_ENG, value(k++));
  SetTextOf(txtID_NO, value(k++));
  SetTextOf(txtBIRTH_DATE, date(value(k++)));
  code(cboSEX_TYPE, value(k++));
  code(cboMARR_TYPE, value(k++));
  code(cboBLOOD_TYPE, value(k++));
  SetTextOf(txtARRI_DATE, date(value(k++)));
  code(cboJOB_TITLE, value(k++));
  code(cboEMP_TYPE, value(k++));
  SetTextOf(txtOFF_DATE, date(value(k++)));
  SetTextOf(txtCONT_ST, date(value(k++)));
  SetTextOf(txtCONT_END, date(value(k++)));
  const QString status = value(k++);
  SetTextOf(txtSTATUS_CODE, status);
  labSTATUS_CODE->setText(employee::StatusCaption(status));
  SetTextOf(txtTRANS_ACNT_NO, value(k++));
  SetTextOf(txtEMP_CARD_NO, value(k++));
  code(cboNATI_CODE, value(k++));
  code(cboEDUC_GRADE, value(k++));
  for (QWidget* w : std::initializer_list<QWidget*>{
           txtEDUC_DESC, txtADDR_DOMI, txtZIP_CODE_DOMI, txtADDR_CONT, txtZIP_CODE_CONT,
           txtTEL_CONT, txtTEL_CONT_1, txtMOBILE_PHONE, txtEMAIL, txtREMK, txtREMK_1,
           txtEMER_NAME_CHI, txtEMER_RELA, txtEMER_TEL_O, txtEMER_TEL_H, txtEMER_CELL}) {
    SetTextOf(w, value(k++));
  }
  const QString picPath = value(k++);
  SetTextOf(txtPIC_PATH, picPath);
  // A file that is no picture leaves the photo empty, like a missing one.
  if (picPath.isEmpty() || !QFileInfo::exists(picPath) || !ShowPhoto()) imgPhoto->clear();
  SetTextOf(txtLAB_IN_DATE, date(value(k++)));
  SetTextOf(txtLAB_OUT_DATE, date(value(k++)));
  isDirty_ = 0;
}

// ---------------------------------------------------------------------------------------
// Photo

QString frmHX40210::PhotoFilter() {
  return QStringLiteral(
      "All Picture Files|*.bmp;*.dib;*.gif;*.jpg;*.wmf;*.emf;*.ico;*.cur|Bitmaps "
      "(*.bmp;*.dib)|*.bmp;*.dib|GIF Images (*.gif)|*.gif|JPEG Images (*.jpg)|*.jpg|Metafiles "
      "(*.wmf;*.emf)|*.wmf;*.emf|Icons (*.ico;*.cur)|*.ico;*.cur|All Files (*.*)|*.*");
}

void frmHX40210::cmdSel_Photo_Click() {
  OpenFileRequest request;
  request.filter = PhotoFilter();
  request.filterIndex = 1;
  const std::optional<QString> chosen = ChooseFileToOpen(this, request);
  if (!chosen) return;  // Cancel: the path and the picture stay
  txtPIC_PATH->setText(*chosen);
  // An unreadable file ends the command silently, with the new path kept.
  if (!txtPIC_PATH->text().isEmpty()) ShowPhoto();
}

void frmHX40210::cmdClear_Photo_Click() {
  imgPhoto->clear();
  txtPIC_PATH->clear();
}

bool frmHX40210::ShowPhoto() {
  imgPhoto->hide();
  if (!MeasurePhoto()) return false;
  // The frame's current room, which follows window resizing.
  const QRectF frame = TwipsGeometry(picBase);
  const QRectF natural = TwipsGeometry(picTemp);
  const employee::PhotoPlacement fit =
      employee::FitPhoto(frame.width(), frame.height(), natural.width(), natural.height());
  SetTwipsGeometry(imgPhoto, fit.left, fit.top, fit.width, fit.height);
  return DisplayPhoto();
}

bool frmHX40210::MeasurePhoto() {
  picTemp->hide();
  const QImage image = ReadPicture(txtPIC_PATH->text());
  if (image.isNull()) {
    picTemp->clear();
    return false;
  }
  picTemp->setPixmap(QPixmap::fromImage(image));
  const QRectF at = TwipsGeometry(picTemp);
  SetTwipsGeometry(picTemp, at.left(), at.top(), image.width() * TwipsPerPixelX(this),
                   image.height() * TwipsPerPixelY(this));
  return true;
}

bool frmHX40210::DisplayPhoto() {
  imgPhoto->hide();
  const QImage image = ReadPicture(txtPIC_PATH->text());
  if (image.isNull()) return false;
  imgPhoto->setPixmap(QPixmap::fromImage(image));
  imgPhoto->show();
  return true;
}

bool frmHX40210::OfferSaveChanges() {
  if (isDirty_ != 1) return true;
  const MessageAnswer answer =
      AskYesNo(QStringLiteral("是否變更儲存??"), QStringLiteral("變更儲存"));
  if (answer == MessageAnswer::Yes) {
    const int row = currentRow();
    if (!mnuSave_Click()) return false;  // the record stays as typed
    setCurrentRow(row);
    if (row > 20) scrollToRow(row - 10);
  }
  isDirty_ = 0;
  return true;
}

// ---------------------------------------------------------------------------------------
// Code lists

void frmHX40210::LoadCodeList(int table) {
  WaitCursor wait;
  QComboBox* combo = codeCombos[table];
  loadingCodes_ = true;
  auto done = qScopeGuard([this] { loadingCodes_ = false; });
  codeLists_[table] = employee::CodeList();
  combo->clear();
  combo->clearEditText();
  codeLists_[table] = employee::ReadCodeList(session_.gateway, CodeTables()[table]);
  combo->addItems(codeLists_[table].Descriptions.mid(1));
  combo->setCurrentIndex(-1);
  combo->update();
}

void frmHX40210::CaptionClick(int table) {
  const employee::CodeTable& t = CodeTables()[table];
  QComboBox* combo = codeCombos[table];
  const QString remembered = codeLists_[table].codeOf(SelectedEntry(combo));
  const StartupArgs& a = session_.startupArgs;
  const QString args = QStringList{a.UserId, a.Arg2, a.Branch, a.Arg4}.join(QLatin1Char(' '));
  RunAndWait(session_.AppFolder + QStringLiteral("../EXEFILE/") + QString::fromUtf8(t.program),
             t.passStartupArgs ? std::optional<QString>(args) : std::nullopt);
  LoadCodeList(table);
  const int entry = codeLists_[table].lastEntryOf(remembered);
  if (entry >= 0) combo->setCurrentIndex(entry);
}

// ---------------------------------------------------------------------------------------
// Save

employee::EmployeeFields frmHX40210::ReadFields() const {
  auto code = [this](int table) -> std::optional<QString> {
    const int entry = SelectedEntry(codeCombos[table]);
    if (entry < 0) return std::nullopt;
    return codeLists_[table].codeOf(entry);
  };
  employee::EmployeeFields f;
  f.EMP_NO = txtEMP_NO->text();
  f.NAME_CHI = txtNAME_CHI->text();
  f.NAME_ENG = txtNAME_ENG->text();
  f.ID_NO = txtID_NO->text();
  f.BIRTH_DATE = txtBIRTH_DATE->text();
  f.SEX_TYPE = code(6);
  f.MARR_TYPE = code(1);
  f.BLOOD_TYPE = code(5);
  f.ARRI_DATE = txtARRI_DATE->text();
  f.JOB_TITLE = code(4);
  f.EMP_TYPE = code(3);
  f.OFF_DATE = txtOFF_DATE->text();
  f.CONT_ST = txtCONT_ST->text();
  f.CONT_END = txtCONT_END->text();
  f.TRANS_ACNT_NO = txtTRANS_ACNT_NO->text();
  f.EMP_CARD_NO = txtEMP_CARD_NO->text();
  f.NATI_CODE = code(0);
  f.EDUC_GRADE = code(2);
  f.EDUC_DESC = txtEDUC_DESC->text();
  f.ADDR_DOMI = txtADDR_DOMI->text();
  f.ZIP_CODE_DOMI = txtZIP_CODE_DOMI->text();
  f.ADDR_CONT = txtADDR_CONT->text();
  f.ZIP_CODE_CONT = txtZIP_CODE_CONT->text();
  f.TEL_CONT = txtTEL_CONT->text();
  f.TEL_CONT_1 = txtTEL_CONT_1->text();
  f.MOBILE_PHONE = txtMOBILE_PHONE->text();
  f.EMAIL = txtEMAIL->text();
  f.REMK = txtREMK->text();
  f.REMK_1 = txtREMK_1->text();
  f.EMER_NAME_CHI = txtEMER_NAME_CHI->text();
  f.EMER_RELA = txtEMER_RELA->text();
  f.EMER_TEL_O = txtEMER_TEL_O->text();
  f.EMER_TEL_H = txtEMER_TEL_H->text();
  f.EMER_CELL = txtEMER_CELL->text();
  f.PIC_PATH = txtPIC_PATH->text();
  f.LAB_IN_DATE = txtLAB_IN_DATE->text();
  f.LAB_OUT_DATE = txtLAB_OUT_DATE->text();
  return f;
}

bool frmHX40210::mnuSave_Click() {
  const QString branch = session_.startupArgs.Branch;
  if (TrimValue(txtNAME_CHI->text()).isEmpty()) {
    ShowMessage(QStringLiteral("姓名(中文) 不可空白"), MessageIcon::Information,
                QStringLiteral("注意"));
    txtNAME_CHI->setFocus();
    return false;
  }
  if (TrimValue(txtID_NO->text()).isEmpty()) {
    ShowMessage(QStringLiteral("身份證/居留證 不可空白"), MessageIcon::Information,
                QStringLiteral("注意"));
    txtID_NO->setFocus();
    return false;
  }
  const QString count = QueryValue(
      session_.gateway, employee::IdNumberCountSql(txtID_NO->text(), branch, txtEMP_NO->text()));
  if (NumberValue(count) > 0) {
    ShowMessage(QStringLiteral("此身份證已存在，請檢查！"), MessageIcon::Information,
                QStringLiteral("注意"));
    txtID_NO->setFocus();
    return false;
  }

  QString saved;
  {
    WaitCursor wait;
    if (!SaveEmployee()) return false;  // the fields and IsDirty stay as typed
    saved = branch + txtEMP_NO->text();
    Pause();
  }
  LoadEmployeeList();
  for (int row = 1; row <= grdHX40210->rowCount(); ++row) {
    if (rowEmpNo(row) == saved) {
      setCurrentRow(row);
      if (row > 20) scrollToRow(row - 10);
      break;
    }
  }
  isDirty_ = 0;
  selectCurrentRowAcross();
  ReportStatus(QStringLiteral("存檔完畢！"));
  return true;
}

bool frmHX40210::SaveEmployee() {
  WaitCursor wait;
  ReportStatus(QStringLiteral("HXM01..."));
  auto done = qScopeGuard([this] { ReportStatus(QString()); });
  const employee::EmployeeFields fields = ReadFields();
  if (!fields.EMP_NO.isEmpty()) {
    return session_.gateway.ExecuteStatement(employee::ComposeUpdate(
        fields, session_.startupArgs.Branch, session_.startupArgs.UserId, employee::SystemClock()));
  }
  return InsertEmployee(fields);
}

bool frmHX40210::InsertEmployee(const employee::EmployeeFields& fields) {
  Gateway& gw = session_.gateway;
  const QString branch = session_.startupArgs.Branch;
  bool inserted = false;
  // A number that was not stored is not shown.
  auto cleanup = qScopeGuard([&] {
    if (!inserted) txtEMP_NO->clear();
  });
  for (int attempt = 1; attempt <= kInsertAttempts; ++attempt) {
    const QString highest = LookupValues(gw, QStringLiteral("MAX(EMP_NO)"), QStringLiteral("HXM01"),
                                         QStringLiteral("BRANCH"), branch);
    const QString stored = employee::NextEmployeeNumber(branch, highest);
    txtEMP_NO->setText(stored.mid(2));
    const QString sql = employee::ComposeInsert(fields, branch, stored, session_.startupArgs.UserId,
                                                employee::SystemClock());
    const bool lastTry = attempt == kInsertAttempts;
    // Another client may take the number between the look-up and the insert: the key then
    // refuses ours, and the next number is tried without troubling the user.
    if (lastTry) {
      inserted = gw.ExecuteStatement(sql);
      return inserted;
    }
    try {
      const bool quietRemote = gw.DataMode() == kDataModeRemote;
      inserted = quietRemote ? gw.RemoteExecute(sql, false) : gw.ExecuteStatement(sql);
    } catch (const DatabaseError&) {
      if (EmployeeNumberTaken(stored)) continue;
      throw;
    }
    if (inserted) return true;
    if (EmployeeNumberTaken(stored)) continue;
    // A remote failure of another kind: run it once more with its messages shown.
    inserted = gw.ExecuteStatement(sql);
    return inserted;
  }
  return false;
}

bool frmHX40210::EmployeeNumberTaken(const QString& storedEmpNo) {
  const QString sql = QStringLiteral("SELECT COUNT(*) FROM HXM01 WHERE BRANCH=") +
                      SqlLiteral(session_.startupArgs.Branch) + QStringLiteral(" AND EMP_NO=") +
                      SqlLiteral(storedEmpNo);
  return NumberValue(QueryValue(session_.gateway, sql)) > 0;
}

void frmHX40210::Pause() {
  if (pauseMs_ > 0) QThread::msleep(static_cast<unsigned long>(pauseMs_));
}

// ---------------------------------------------------------------------------------------
// Other commands

void frmHX40210::mnuClear_Click() {
  if (!OfferSaveChanges()) return;
  WaitCursor wait;
  for (QLineEdit* e : findChildren<QLineEdit*>()) {
    if (qobject_cast<QComboBox*>(e->parent())) continue;  // a list's own edit line
    SetTextOf(e, QString());
  }
  for (MultiLineEdit* m : findChildren<MultiLineEdit*>()) m->setText(QString());
  for (QComboBox* c : codeCombos) {
    c->setCurrentIndex(-1);
    c->clearEditText();
  }
  txtPIC_PATH->clear();
  imgPhoto->clear();
  labSTATUS_CODE->setText(QString());
  ReportStatus(QStringLiteral("新增完請按[存檔]鈕"));
}

void frmHX40210::mnuDelete_Click() {
  const QString branch = session_.startupArgs.Branch;
  if (txtEMP_NO->text().isEmpty()) {
    ShowMessage(QStringLiteral("請先選擇要刪除之員工"), MessageIcon::None, QStringLiteral("注意"));
    return;
  }
  const QString n = branch + txtEMP_NO->text();
  const QString byBranch =
      QStringLiteral("BRANCH='") + DoubledQuotes(branch) + QStringLiteral("' AND EMP_NO");
  const struct {
    const char* table;
    QString criteria;
    const char* message;
  } guards[] = {
      {"HXT01", byBranch, "此員工已有請假資料，不可以修改或刪除!!"},
      {"HXT02", QStringLiteral("EMP_NO"), "此員工已有異動資料，不可以修改或刪除!!"},
      {"HXT03", byBranch, "此員工已有薪資資料，不可以修改或刪除!!"},
  };
  for (const auto& g : guards) {
    const QString count = LookupValues(session_.gateway, QStringLiteral("COUNT(*)"),
                                       QString::fromLatin1(g.table), g.criteria, n);
    if (NumberValue(count) > 0) {
      ShowMessage(QString::fromUtf8(g.message), MessageIcon::None, QStringLiteral("檢查"));
      return;
    }
  }
  if (AskYesNo(QStringLiteral("是否確定要刪除資料??"), QStringLiteral("刪除資料")) !=
      MessageAnswer::Yes) {
    return;
  }
  WaitCursor wait;
  session_.gateway.ExecuteStatement(employee::DeleteEmployeeSql(n, branch));
  Pause();
  LoadEmployeeList();
}

void frmHX40210::mnuQuery_Click() {
  if (!OfferSaveChanges()) return;
  SelectedEmpNo.clear();
  if (queryWindow_) SelectedEmpNo = queryWindow_(*this);
  if (!SelectedEmpNo.isEmpty()) ShowEmployee(SelectedEmpNo);
}

void frmHX40210::mnuPrint_Click() {
  if (!OfferSaveChanges()) return;
  const StartupArgs& a = session_.startupArgs;
  RunAndWait(session_.AppFolder + QStringLiteral("../EXEFILE/HX40210_2.EXE"),
             a.UserId + QLatin1Char(' ') + a.Arg2 + QLatin1Char(' ') + a.Branch + QLatin1Char(' ') +
                 a.Arg4);
}

void frmHX40210::mnuHome_Click() { mnuEnd_Click(); }

void frmHX40210::mnuEnd_Click() {
  if (!OfferSaveChanges()) return;
  endRun(kExitNormal);
}

void frmHX40210::endRun(int status) { ShutdownStep(session_, status); }

void frmHX40210::OpenHelpDocument() {
  const QString path = HelpDocumentPath(session_.AppFolder);
  if (!path.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace hx
