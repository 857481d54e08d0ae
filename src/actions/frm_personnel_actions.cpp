/*
 * Shows one employee's personnel actions in a grid and lets the user record a new one or cancel an
 * old one. Toolbar, button and Enter key lead to the commands through Guarded, and the database
 * steps run under AtStep with texts for their failure. employee_ and actions_ hold what the last
 * find read; showEmployee draws from them, and apply and cancel act on that employee. After a
 * change, or a refusal marked stale, the commands find again. Form_Load must run before an entry
 * is made, since it fills the code boxes.
 */
#include "actions/frm_personnel_actions.h"

#include "common/message_service.h"
#include "data/gateway.h"
#include "data/query_helpers.h"
#include "ui/form_parts.h"
#include "ui/guarded.h"
#include "ui/wait_cursor.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>

namespace hx {
namespace {

using namespace hx::actions;

constexpr ToolbarButton kButtons[] = {{"Apply", "執行", "執行這筆異動"},
                                      {"Cancel", "撤銷", "撤銷選取的異動"},
                                      {"End", "離開", "離開"}};

const EventStep kReadStep{QStringLiteral("讀取員工異動資料失敗"), QStringLiteral("畫面保持不變")};
// The third text is for a write whose outcome is unknown, so it asks the user to query again.
// Reading changes nothing, so kReadStep has no such text.
const EventStep kApplyStep{QStringLiteral("執行異動失敗"),
                           QStringLiteral("異動未執行，畫面上的資料保持不變"),
                           QStringLiteral("無法確定異動是否已執行，請重新查詢確認")};
const EventStep kCancelStep{QStringLiteral("撤銷異動失敗"), QStringLiteral("異動未撤銷"),
                            QStringLiteral("無法確定異動是否已撤銷，請重新查詢確認")};

// The order here is the order in cboKIND, and the first entry is the one selected at the start.
const Kind kKinds[] = {Kind::Leave, Kind::UnpaidLeave, Kind::Return, Kind::Transfer,
                       Kind::Promotion};

QLabel* Caption(QWidget* parent, QGridLayout* grid, const QString& text, int row, int column) {
  auto* l = new QLabel(text, parent);
  grid->addWidget(l, row, column);
  return l;
}

// The item's data holds the bare code, while its text adds the description. A box with no entry
// gives an empty string.
QString Chosen(const QComboBox* box) { return box->currentData().toString(); }

}  // namespace

// Builds and wires the widgets without reading the database. today_ is a function, not a stored
// date, so a window left open past midnight applies with the new day's date.
frmPersonnelActions::frmPersonnelActions(Gateway& gateway, const Clerk& clerk, QWidget* parent)
    : QMainWindow(parent),
      gateway_(gateway),
      clerk_(clerk),
      today_([] { return QDate::currentDate(); }) {
  setObjectName(QStringLiteral("frmPersonnelActions"));
  setWindowTitle(QStringLiteral("人事異動 (%1)").arg(QString::fromLatin1(kProgramCode)));
  resize(760, 560);

  Toolbar1 = MakeToolbar(this, "Toolbar1", kButtons);
  addToolBar(Toolbar1);
  connect(Toolbar1, &QToolBar::actionTriggered, this, [this](QAction* a) {
    const QString key = a->data().toString();
    // Closing makes no database call, so it is handled before the error boundary.
    if (key == QLatin1String("End")) {
      close();
      return;
    }
    Guarded(connectionString_, [&] {
      if (key == QLatin1String("Apply")) cmdApply_Click();
      if (key == QLatin1String("Cancel")) cmdCancel_Click();
    });
  });

  auto* central = new QWidget(this);
  auto* grid = new QGridLayout(central);
  QLabel* empCaption = Caption(central, grid, QStringLiteral("員工編號："), 0, 0);
  txtEMP_NO = new QLineEdit(central);
  txtEMP_NO->setObjectName(QStringLiteral("txtEMP_NO"));
  txtEMP_NO->setMaxLength(8);
  grid->addWidget(txtEMP_NO, 0, 1);
  NameByCaption(empCaption, txtEMP_NO);
  auto* cmdFind = new QPushButton(QStringLiteral("查詢"), central);
  cmdFind->setObjectName(QStringLiteral("cmdFind"));
  grid->addWidget(cmdFind, 0, 2);
  labEMPLOYEE = new QLabel(central);
  labEMPLOYEE->setObjectName(QStringLiteral("labEMPLOYEE"));
  grid->addWidget(labEMPLOYEE, 0, 3, 1, 3);
  connect(cmdFind, &QPushButton::clicked, this,
          [this] { Guarded(connectionString_, [&] { cmdFind_Click(); }); });
  connect(txtEMP_NO, &QLineEdit::returnPressed, this,
          [this] { Guarded(connectionString_, [&] { cmdFind_Click(); }); });

  grdActions = new QTableWidget(0, 5, central);
  grdActions->setObjectName(QStringLiteral("grdActions"));
  grdActions->setAccessibleName(QStringLiteral("人事異動紀錄"));
  grdActions->setHorizontalHeaderLabels({QStringLiteral("生效日期"), QStringLiteral("異動"),
                                         QStringLiteral("內容"), QStringLiteral("狀態"),
                                         QStringLiteral("備註")});
  grdActions->verticalHeader()->hide();
  grdActions->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdActions->setSelectionMode(QAbstractItemView::SingleSelection);
  grdActions->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdActions->horizontalHeader()->setStretchLastSection(true);
  grdActions->setColumnWidth(0, 90);
  grdActions->setColumnWidth(1, 80);
  grdActions->setColumnWidth(2, 300);
  grdActions->setColumnWidth(3, 130);
  grid->addWidget(grdActions, 1, 0, 1, 6);

  QLabel* kindCaption = Caption(central, grid, QStringLiteral("異動類別："), 2, 0);
  cboKIND = new QComboBox(central);
  cboKIND->setObjectName(QStringLiteral("cboKIND"));
  // The kind travels as an int in the item's data; kindChanged and cmdApply_Click cast it back.
  for (Kind k : kKinds) cboKIND->addItem(KindCaption(k), static_cast<int>(k));
  grid->addWidget(cboKIND, 2, 1);
  NameByCaption(kindCaption, cboKIND);
  QLabel* dateCaption = Caption(central, grid, QStringLiteral("生效日期："), 2, 2);
  txtDATE = new QLineEdit(central);
  txtDATE->setObjectName(QStringLiteral("txtDATE"));
  // Nine characters leave room for the slashed form 113/05/01 as well as the seven digits of the
  // placeholder.
  txtDATE->setMaxLength(9);
  txtDATE->setPlaceholderText(QStringLiteral("YYYMMDD"));
  grid->addWidget(txtDATE, 2, 3);
  NameByCaption(dateCaption, txtDATE);
  QLabel* endCaption = Caption(central, grid, QStringLiteral("預定復職日期："), 2, 4);
  txtEND_DATE = new QLineEdit(central);
  txtEND_DATE->setObjectName(QStringLiteral("txtEND_DATE"));
  txtEND_DATE->setMaxLength(9);
  txtEND_DATE->setPlaceholderText(QStringLiteral("YYYMMDD"));
  grid->addWidget(txtEND_DATE, 2, 5);
  NameByCaption(endCaption, txtEND_DATE);

  QLabel* offCaption = Caption(central, grid, QStringLiteral("離職原因："), 3, 0);
  cboOFF_TYPE = new QComboBox(central);
  cboOFF_TYPE->setObjectName(QStringLiteral("cboOFF_TYPE"));
  grid->addWidget(cboOFF_TYPE, 3, 1);
  NameByCaption(offCaption, cboOFF_TYPE);
  QLabel* titleCaption = Caption(central, grid, QStringLiteral("新職稱："), 3, 2);
  cboJOB_TITLE = new QComboBox(central);
  cboJOB_TITLE->setObjectName(QStringLiteral("cboJOB_TITLE"));
  grid->addWidget(cboJOB_TITLE, 3, 3);
  NameByCaption(titleCaption, cboJOB_TITLE);
  QLabel* typeCaption = Caption(central, grid, QStringLiteral("新身份別："), 3, 4);
  cboEMP_TYPE = new QComboBox(central);
  cboEMP_TYPE->setObjectName(QStringLiteral("cboEMP_TYPE"));
  grid->addWidget(cboEMP_TYPE, 3, 5);
  NameByCaption(typeCaption, cboEMP_TYPE);

  QLabel* remkCaption = Caption(central, grid, QStringLiteral("備註："), 4, 0);
  txtREMK = new QLineEdit(central);
  txtREMK->setObjectName(QStringLiteral("txtREMK"));
  txtREMK->setMaxLength(70);
  grid->addWidget(txtREMK, 4, 1, 1, 5);
  NameByCaption(remkCaption, txtREMK);
  setCentralWidget(central);

  status_ = FillStatusBar(statusBar(), QString())[0];
  // Connected after the box is filled, so that filling it sets off no call; the direct call below
  // then sets the fields for the first kind.
  connect(cboKIND, &QComboBox::currentIndexChanged, this, [this] { kindChanged(); });
  kindChanged();
}

void frmPersonnelActions::ReportStatus(const QString& text) { WriteStatusLine(status_, text); }

void frmPersonnelActions::loadCodes(QComboBox* box, const QString& sql, bool withBlank) {
  box->clear();
  if (withBlank) box->addItem(QStringLiteral("（不變）"), QString());
  // The gateway's result is shared, so it is released on every way out, also when the query
  // throws, before the next list is opened.
  auto release = qScopeGuard([&] { gateway_.ReleaseResult(); });
  gateway_.OpenQuery(sql);
  for (ResultSet& rs = gateway_.SharedResult(); !rs.eof(); rs.moveNext()) {
    const QString code = TrimValue(rs.value(0).value_or(QString()));
    box->addItem(code + QLatin1Char(' ') + TrimValue(rs.value(1).value_or(QString())), code);
  }
}

void frmPersonnelActions::Form_Load(const QString& shownEmpNo) {
  Guarded(connectionString_, [&] {
    WaitCursor wait;
    AtStep(kReadStep, [&] {
      loadCodes(cboOFF_TYPE,
                QStringLiteral(" Select OFF_TYPE,OFF_TYPE_DESC  From HXC13  Order By OFF_TYPE"),
                false);
      loadCodes(cboJOB_TITLE,
                QStringLiteral(" Select JOB_TITLE,JOB_TITLE_DESC  From HXC08  Order By JOB_TITLE"),
                false);
      // This list alone gets the blank entry: a transfer or promotion names a title but may leave
      // the employee type unchanged.
      loadCodes(cboEMP_TYPE,
                QStringLiteral(" Select EMP_TYPE,EMP_TYPE_DESC  From HXC06  Order By EMP_TYPE"),
                true);
    });
    // The lists are loaded first, so the employee appears in a window ready for entry. An empty
    // number leaves the window without an employee.
    if (!shownEmpNo.isEmpty()) {
      txtEMP_NO->setText(shownEmpNo);
      cmdFind_Click();
    }
  });
}

// Enables the fields the chosen kind uses. Disabled fields keep their contents, so cmdApply_Click
// must pick by kind as well and not rely on their being empty.
void frmPersonnelActions::kindChanged() {
  const auto kind = static_cast<Kind>(cboKIND->currentData().toInt());
  txtEND_DATE->setEnabled(kind == Kind::UnpaidLeave);
  cboOFF_TYPE->setEnabled(kind == Kind::Leave);
  const bool transfer = kind == Kind::Transfer || kind == Kind::Promotion;
  cboJOB_TITLE->setEnabled(transfer);
  cboEMP_TYPE->setEnabled(transfer);
}

// Puts the branch in front of the typed number, as numbers are stored: branch 01 and 000123 give
// 01000123.
QString frmPersonnelActions::fullEmpNo() const {
  return clerk_.branch + TrimValue(txtEMP_NO->text());
}

void frmPersonnelActions::cmdFind_Click() {
  // The previous employee is dropped first, so a blank or unknown number leaves no one for apply
  // or cancel to act on.
  employee_.reset();
  actions_.clear();
  showEmployee();
  if (TrimValue(txtEMP_NO->text()).isEmpty()) return;
  WaitCursor wait;
  AtStep(kReadStep, [&] {
    employee_ = ReadEmployee(gateway_, fullEmpNo());
    if (employee_) actions_ = ReadActions(gateway_, employee_->empNo);
  });
  showEmployee();
  if (!employee_) ReportStatus(QStringLiteral("查無員工 %1").arg(TrimValue(txtEMP_NO->text())));
}

// Redraws the label and the grid from employee_ and actions_; without an employee both end up
// empty.
void frmPersonnelActions::showEmployee() {
  grdActions->setRowCount(0);
  if (!employee_) {
    labEMPLOYEE->clear();
    return;
  }
  labEMPLOYEE->setText(
      QStringLiteral("%1　目前：%2").arg(employee_->name, StatusCaption(employee_->state.status)));
  grdActions->setRowCount(static_cast<int>(actions_.size()));
  // The state each action found, replayed from the applied ones' old values and the pending
  // ones' effects, so that a pending action shows what it will change.
  PersonnelState projected = employee_->state;
  for (int r = 0; r < static_cast<int>(actions_.size()); ++r) {
    const Action& a = actions_[static_cast<std::size_t>(r)];
    PersonnelState before = a.before;
    if (!a.applied) {
      // Pending actions build on one another: if a transfer is due before a promotion, the
      // promotion's change is told from the title the transfer will set. This relies on actions_
      // being in the order they take effect. An action whose effect has no resulting state leaves
      // the projection as it was.
      before = projected;
      if (const Effect e = EffectOf(projected, a); e.after) projected = *e.after;
    }
    // An applied action also tells the status it led to, when it has one; a pending one tells its
    // date instead.
    const QString state =
        a.applied
            ? QStringLiteral("已生效") +
                  (a.after.status ? QStringLiteral("（%1）").arg(StatusCaption(a.after.status))
                                  : QString())
            : QStringLiteral("預定，%1 生效").arg(ShownDate(a.chgDate));
    // An action without a known kind shows its stored type as it is.
    const QStringList cells = {ShownDate(a.chgDate), a.kind ? KindCaption(*a.kind) : a.chgType,
                               ChangeText(a, before), state, a.remark};
    for (int c = 0; c < cells.size(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // chosenSeq reads the sequence number back from column 0. An action without one stores an
      // invalid QVariant, so it counts as no choice when cancelling.
      item->setData(Qt::UserRole, a.seq ? QVariant(*a.seq) : QVariant());
      grdActions->setItem(r, c, item);
    }
  }
  // The last row becomes the current one, so cancelling straight after a find refers to it until
  // the user picks another.
  if (!actions_.empty()) grdActions->setCurrentCell(grdActions->rowCount() - 1, 0);
}

std::optional<qint64> frmPersonnelActions::chosenSeq() const {
  const int row = grdActions->currentRow();
  // The current row is -1 when the grid has no current cell.
  if (row < 0 || grdActions->item(row, 0) == nullptr) return std::nullopt;
  const QVariant v = grdActions->item(row, 0)->data(Qt::UserRole);
  if (!v.isValid()) return std::nullopt;
  return v.toLongLong();
}

// Checks the entries one after another and stops at the first bad one, with the focus on it.
// Nothing is written until Record is called.
void frmPersonnelActions::cmdApply_Click() {
  if (!employee_) {
    ShowMessage(QStringLiteral("請先輸入員工編號並查詢"), MessageIcon::Information,
                QStringLiteral("注意"));
    txtEMP_NO->setFocus();
    return;
  }
  Request r;
  r.kind = static_cast<Kind>(cboKIND->currentData().toInt());
  // ParseDate gives the date as Gregorian digits, whatever form was typed: 1130501 becomes
  // 20240501, since ROC year 113 is 113 + 1911.
  const auto date = ParseDate(txtDATE->text());
  if (!date) {
    ShowMessage(QStringLiteral("生效日期不正確！"), MessageIcon::Warning, QStringLiteral("注意"));
    txtDATE->setFocus();
    txtDATE->selectAll();
    return;
  }
  r.date = *date;
  // The expected end may stay blank, which leaves endDate unset; once something is typed it must
  // be a date.
  if (r.kind == Kind::UnpaidLeave && !TrimValue(txtEND_DATE->text()).isEmpty()) {
    const auto end = ParseDate(txtEND_DATE->text());
    if (!end) {
      ShowMessage(QStringLiteral("預定復職日期不正確！"), MessageIcon::Warning,
                  QStringLiteral("注意"));
      txtEND_DATE->setFocus();
      txtEND_DATE->selectAll();
      return;
    }
    r.endDate = *end;
  }
  if (r.kind == Kind::Leave) r.offType = Chosen(cboOFF_TYPE);
  // A choice left in a disabled box stays out of the request, because the kind decides which codes
  // are copied.
  if (r.kind == Kind::Transfer || r.kind == Kind::Promotion) {
    r.jobTitle = Chosen(cboJOB_TITLE);
    r.empType = Chosen(cboEMP_TYPE);
  }
  r.remark = txtREMK->text();
  const Outcome out =
      AtStep(kApplyStep, [&] { return Record(gateway_, employee_->empNo, r, today_(), clerk_); });
  if (out.refusal) ShowMessage(out.refusal->text, MessageIcon::Warning, out.refusal->title);
  if (!out.done) {
    // Stale means the actions shown are out of date, so they are read again. The entries stay in
    // place after any refusal, so the user can correct them and try once more.
    if (out.refusal && out.refusal->stale) cmdFind_Click();
    return;
  }
  // Entries are cleared after success alone, and the status line is written last because the find
  // can write its own text there. The message takes the date from the request, as the field is
  // empty by then.
  cmdFind_Click();
  txtDATE->clear();
  txtEND_DATE->clear();
  txtREMK->clear();
  ReportStatus(
      out.inEffect
          ? QStringLiteral("%1已生效").arg(KindCaption(r.kind))
          : QStringLiteral("%1已登錄，將於 %2 生效").arg(KindCaption(r.kind), ShownDate(r.date)));
}

void frmPersonnelActions::cmdCancel_Click() {
  const std::optional<qint64> seq = chosenSeq();
  if (!employee_ || !seq) {
    ShowMessage(QStringLiteral("請先選擇要撤銷的異動"), MessageIcon::Information,
                QStringLiteral("注意"));
    return;
  }
  // Any answer but Yes leaves the action alone.
  if (AskYesNo(QStringLiteral("確定要撤銷這筆異動嗎？"), QStringLiteral("撤銷"),
               MessageAnswer::No) != MessageAnswer::Yes)
    return;
  const Outcome out = AtStep(kCancelStep, [&] { return Cancel(gateway_, employee_->empNo, *seq); });
  if (out.refusal) ShowMessage(out.refusal->text, MessageIcon::Warning, out.refusal->title);
  // Goes on to read again after a cancel or a stale refusal; after any other refusal the grid
  // still holds, so it stays.
  if (!out.done && !(out.refusal && out.refusal->stale)) return;
  cmdFind_Click();
  if (out.done) ReportStatus(QStringLiteral("已撤銷"));
}

}  // namespace hx
