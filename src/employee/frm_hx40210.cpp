/*
 * Drives the employee maintenance window: it fills the controls from the store, tracks edits, and
 * saves, deletes, imports, exports or reveals records on command. Menu actions and toolbar buttons
 * go through RunCommand, which lets the field being typed in pass its check, clears the status
 * line and runs the handler inside Guarded, where a database error ends it. Record fields are
 * handled by their index in RecordFields(), and the same index addresses the control, the loaded
 * value and the unrevealed_ slot. isDirty_ is set by the controls' change signals and tested by
 * OfferSaveChanges before a command may replace the record. Grid rows count from 1 while list
 * model rows count from 0, so code that goes from one to the other adds or takes 1.
 */
#include "employee/frm_hx40210.h"

#include "access/field_history.h"
#include "app/access_session.h"
#include "common/dates.h"
#include "common/file_dialog.h"
#include "common/file_error.h"
#include "common/help_document.h"
#include "common/launcher.h"
#include "common/message_service.h"
#include "data/query_helpers.h"
#include "employee/field_entry.h"
#include "employee/history_dialog.h"
#include "employee/import_preview.h"
#include "employee/maintenance_form.h"
#include "employee/photo_view.h"
#include "export/employee_export.h"
#include "import/employee_import.h"
#include "import/id_number.h"
#include "layout/form_layout.h"
#include "layout/twips.h"
#include "ui/click_label.h"
#include "ui/export_command.h"
#include "ui/form_parts.h"
#include "ui/grid_stream.h"
#include "ui/guarded.h"
#include "ui/multi_line_edit.h"
#include "ui/remote_wait.h"
#include "ui/result_grid.h"
#include "ui/wait_cursor.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QFileInfo>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace hx {
namespace {

using employee::CodeTables;
using employee::FieldKind;
using employee::kCodeTableCount;
using employee::RecordFields;

// What each step that reaches the database tells when the database fails in it.
const EventStep kSaveStep{QStringLiteral("存檔失敗"),
                          QStringLiteral("資料未儲存，畫面上的資料保持不變"),
                          QStringLiteral("無法確定資料是否已儲存，畫面上的資料保持不變")};
// This step runs after the save has succeeded, so its text must speak of the reload alone; a plain
// save failure here would lead the user to store the record again.
const EventStep kReloadAfterSave{QStringLiteral("已存檔，但重新讀取員工清單失敗"),
                                 QStringLiteral("畫面上是剛存檔的資料")};
const EventStep kReadEmployee{QStringLiteral("讀取員工資料失敗"),
                              QStringLiteral("畫面上的資料保持不變")};
const EventStep kReadCodes{QStringLiteral("讀取代碼表失敗"), QStringLiteral("選單保持不變")};
// Like the save and the import, a delete has a third text, for a failure that leaves it unknown
// whether the database was changed. Steps that just read need no such text.
const EventStep kDeleteStep{QStringLiteral("刪除失敗"), QStringLiteral("員工資料未刪除"),
                            QStringLiteral("無法確定員工資料是否已刪除，請重新查詢確認")};
const EventStep kReloadAfterDelete{QStringLiteral("已刪除，但重新讀取員工清單失敗"),
                                   QStringLiteral("畫面上仍是刪除前的資料")};
const EventStep kZipStep{QStringLiteral("查詢郵遞區號失敗"), QStringLiteral("郵遞區號保持不變")};
const EventStep kExportStep{QStringLiteral("匯出失敗"), QStringLiteral("沒有寫出檔案")};
const EventStep kImportReadStep{QStringLiteral("讀取匯入所需的資料失敗"),
                                QStringLiteral("資料未匯入")};
const EventStep kImportStep{QStringLiteral("匯入失敗"), QStringLiteral("資料庫未變更，資料未匯入"),
                            QStringLiteral("無法確定資料是否已匯入，請重新查詢確認")};
const EventStep kReloadAfterImport{QStringLiteral("已匯入，但重新讀取員工清單失敗"),
                                   QStringLiteral("清單是匯入前的資料")};
// When this step fails, viewer_ is not assigned and keeps the value it had, and the window goes on
// loading.
const EventStep kReadPermit{QStringLiteral("讀取功能權限失敗"),
                            QStringLiteral("身份證號與帳號以遮蔽方式顯示")};
const EventStep kRevealStep{QStringLiteral("顯示失敗"), QStringLiteral("資料仍以遮蔽方式顯示")};
const EventStep kHistoryStep{QStringLiteral("讀取異動紀錄失敗"), QStringLiteral("畫面保持不變")};

// The purpose list as a list box; a site without purposes reveals with none.
std::optional<QString> ChoosePurposeInList(QWidget* parent,
                                           const std::vector<access::Purpose>& purposes) {
  // Entry i of the list box stands for purposes[i]; the way back from the chosen text to its code
  // depends on this order.
  QStringList items;
  for (const access::Purpose& p : purposes) items << p.code + u' ' + p.description;
  // The placeholder has no counterpart in purposes: it is found at 0, 0 is not below a size of 0,
  // and the result is an empty code.
  if (items.isEmpty()) items << QStringLiteral("（未指定）");
  bool ok = false;
  const QString chosen =
      QInputDialog::getItem(parent, QStringLiteral("顯示個人資料"),
                            QStringLiteral("請選擇查看的用途："), items, 0, false, &ok);
  // Cancel gives nullopt, which differs from the empty code of a site without purposes: the caller
  // stops on the first and goes on with the second.
  if (!ok) return std::nullopt;
  const qsizetype at = items.indexOf(chosen);
  return at >= 0 && at < static_cast<qsizetype>(purposes.size())
             ? purposes[static_cast<size_t>(at)].code
             : QString();
}

// Design size of the window, in twips.
constexpr double kDesignWidth = 11880;
constexpr double kDesignHeight = 8310;

// A line edit that already holds the text is not written again, which keeps its cursor and undo
// history. Widgets of other kinds are passed over without a word, so callers need not test the
// type.
void SetTextOf(QWidget* w, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (e->text() != text) e->setText(text);
  } else if (auto* m = qobject_cast<MultiLineEdit*>(w)) {
    m->setText(text);
  }
}

// Counterpart of SetTextOf: a widget that is neither kind of text control gives an empty string.
QString TextOf(const QWidget* w) {
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto* m = qobject_cast<const MultiLineEdit*>(w)) return m->text();
  return {};
}

// The list entry that counts: the selected one, unless typing has replaced its text.
int SelectedEntry(const QComboBox* combo) {
  const int index = combo->currentIndex();
  if (index < 0) return -1;
  // With entry 3 chosen and its text then typed over, currentIndex() can still be 3; the
  // comparison turns that into -1, and ReadFields then stores no code.
  if (combo->isEditable() && combo->currentText() != combo->itemText(index)) return -1;
  return index;
}

}  // namespace

frmHX40210::frmHX40210(AppSession& session, QWidget* parent)
    : QMainWindow(parent), session_(session) {
  setObjectName(QStringLiteral("frmHX40210"));
  setWindowTitle(QStringLiteral("員工管理--員工基本資料"));
  // The controls come first: the photo view, the feedback objects and the field rules below are
  // all given widgets that ui_ owns or points to.
  ui_ = std::make_unique<MaintenanceForm>(this);
  // One slot per record field, so that setUnrevealed, ReadFields and cmdReveal_Click can index it
  // by field. An empty slot means that the control shows the real value.
  unrevealed_.assign(RecordFields().size(), std::nullopt);
  choosePurpose_ = ChoosePurposeInList;
  photo_ = std::make_unique<PhotoView>(ui_->picBase, ui_->imgPhoto, ui_->picTemp);
  waitFeedback_ = std::make_unique<DatabaseWaitFeedback>(session_.gateway, ui_->stbPanel[0]);
  fieldEntry_ = new FieldEntry(this, ui_->SSTab1, [this] { RecordEdited(); });
  wireControls();
  const std::vector<QWidget*> order = ui_->focusOrder();
  // Each control is chained to the one before it, so n controls need n - 1 calls. The same order
  // goes to fieldEntry_ below, which keeps the toolkit's Tab order and the window's own focus
  // moves in agreement.
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
  fieldEntry_->setOrder(order);
  setupFieldEntry();
  remoteWait_ = std::make_unique<RemoteWaitLine>(session_.gateway, ui_->stbPanel[0]);
  wireListStream();
  const double tppX = TwipsPerPixelX(this);
  const double tppY = TwipsPerPixelY(this);
  // The design size is divided by the twips per pixel of this window: at 15 twips per pixel, 11880
  // by 8310 becomes 792 by 554 pixels.
  resize(qRound(kDesignWidth / tppX), qRound(kDesignHeight / tppY));
}

frmHX40210::~frmHX40210() {
  // The field rules go before the controls they watch, and the controls' signals (a list
  // losing focus as the window goes may still pick an entry) no longer reach this window.
  if (fieldEntry_) fieldEntry_->detach();
  // Child widgets are deleted in the QWidget destructor, after this class's members are gone. A
  // slot run at that point would reach through a dead ui_, so the connections are cut while the
  // members still exist.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

employee::EmployeeStore& frmHX40210::store() const {
  // Built at the first call from the Branch and UserId held at that time; later calls return the
  // same object.
  if (!store_)
    store_.emplace(session_.gateway, session_.startupArgs.Branch, session_.startupArgs.UserId);
  return *store_;
}

// ---------------------------------------------------------------------------------------
// What the controls do

void frmHX40210::wireControls() {
  MaintenanceForm& f = *ui_;
  // The handler is a generic parameter because the handlers differ in return type: mnuSave_Click
  // gives a bool, which is dropped here, and the others give nothing. The member pointer is copied
  // into the slot, so it outlives this method.
  auto command = [this](QAction* action, auto run) {
    connect(action, &QAction::triggered, this,
            [this, run] { RunCommand([&] { (this->*run)(); }); });
  };
  command(f.mnuHome, &frmHX40210::mnuHome_Click);
  command(f.mnuEnd, &frmHX40210::mnuEnd_Click);
  command(f.mnuSave, &frmHX40210::mnuSave_Click);
  command(f.mnuClear, &frmHX40210::mnuClear_Click);
  command(f.mnuDelete, &frmHX40210::mnuDelete_Click);
  command(f.mnuQuery, &frmHX40210::mnuQuery_Click);
  command(f.mnuPrint, &frmHX40210::mnuPrint_Click);
  command(f.mnuActions, &frmHX40210::mnuActions_Click);
  command(f.mnuPrevious, &frmHX40210::mnuPrevious_Click);
  command(f.mnuNext, &frmHX40210::mnuNext_Click);
  command(f.mnuExport, &frmHX40210::mnuExport_Click);
  command(f.mnuImport, &frmHX40210::mnuImport_Click);
  command(f.mnuHistory, &frmHX40210::mnuHistory_Click);
  command(f.mnuOpenHelp, &frmHX40210::OpenHelpDocument);
  // The toolbar has one connection for all its buttons; the key stored as the action's data picks
  // the handler.
  connect(f.Toolbar1, &QToolBar::actionTriggered, this,
          [this](QAction* a) { RunCommand([&] { Toolbar1_ButtonClick(a->data().toString()); }); });
  connect(f.Toolbar2, &QToolBar::actionTriggered, this,
          [this](QAction* a) { RunCommand([&] { Toolbar2_ButtonClick(a->data().toString()); }); });

  // clicked comes from the user and not from setChecked, so code that sets these boxes does not
  // start the handler again.
  connect(f.chkON_DUTY, &QCheckBox::clicked, this, [this] { chkStatus_Click(ui_->chkON_DUTY); });
  connect(f.chkOFF_DUTY, &QCheckBox::clicked, this, [this] { chkStatus_Click(ui_->chkOFF_DUTY); });
  // currentChanged also comes when just the column changes, so the rows are compared. A view gets
  // a new selection model whenever its model is set, so the grid must have its model before this
  // method connects.
  connect(f.grdHX40210->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            if (current.row() != previous.row()) grdHX40210_RowColChange();
          });
  connect(f.grdHX40210, &QAbstractItemView::clicked, this, [this] { grdHX40210_Click(); });
  connect(f.grdHX40210->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { grdHX40210_SelectionChange(); });
  // Mouse presses arrive at the grid's viewport and key presses at the grid itself, so eventFilter
  // has to be installed on both.
  f.grdHX40210->viewport()->installEventFilter(this);
  f.grdHX40210->installEventFilter(this);

  for (int table = 0; table < kCodeTableCount; ++table) {
    if (ClickLabel* l = f.codeLabels[table]) {
      // A visit to the code table's program is a command of its own; no field is left.
      connect(l, &ClickLabel::clicked, this,
              [this, table] { RunCommand([&] { CaptionClick(table); }, false); });
    }
  }
  connect(f.labADDR_CONT, &ClickLabel::clicked, this, [this] {
    RecordEdited();
    labADDR_CONT_Click();
  });
  connect(static_cast<QPushButton*>(f.cmdSel_Photo), &QPushButton::clicked, this,
          [this] { RunCommand([this] { cmdSel_Photo_Click(); }, false); });
  connect(static_cast<QPushButton*>(f.cmdClear_Photo), &QPushButton::clicked, this,
          [this] { RunCommand([this] { cmdClear_Photo_Click(); }, false); });

  // Typing marks the record changed.
  const auto fields = RecordFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    // The button is null for a field that has nothing to reveal.
    if (QPushButton* reveal = f.revealButton(i)) {
      connect(reveal, &QPushButton::clicked, this,
              [this, i] { RunCommand([&] { cmdReveal_Click(i); }, false); });
    }
    QWidget* w = f.control(i);
    if (fields[i].kind == FieldKind::Code) {
      auto* c = static_cast<QComboBox*>(w);
      // A chosen entry is a change; emptying the list is not.
      connect(c, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Filling an empty list can make Qt select its first entry. loadingCodes_ keeps that from
        // counting as the user's change.
        if (!loadingCodes_ && index >= 0) isDirty_ = 1;
      });
      // Choosing the entry already shown is a choice too.
      connect(c, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        // Set here as well because currentIndexChanged stays silent when the same entry is chosen
        // again.
        isDirty_ = 1;
        RecordEdited();
      });
    } else if (fields[i].has(employee::kNoChangeMark)) {
      continue;
    } else if (auto* m = qobject_cast<MultiLineEdit*>(w)) {
      connect(m, &QPlainTextEdit::textChanged, this, [this] { isDirty_ = 1; });
    } else {
      connect(static_cast<QLineEdit*>(w), &QLineEdit::textChanged, this, [this] { isDirty_ = 1; });
    }
  }
}

// Common entry for commands. A field that refuses to be left ends the command before the status
// line is touched. The caption, photo and reveal buttons pass false, so they run even while the
// field being typed in holds a value its rule would refuse.
void frmHX40210::RunCommand(const std::function<void()>& run, bool leavesField) {
  const OneBoxPerEvent event;
  // A command is a way of leaving the field being typed in: its check comes first.
  if (leavesField && !LeaveFocusedField()) return;
  // The last command's result is not this one's.
  ReportStatus(QString());
  // A DatabaseError thrown anywhere in run ends here, so the handler's remaining statements are
  // skipped. Handlers therefore order their work so that a failed read comes before they change
  // the controls.
  Guarded(session_.ConnectionString, run);
}

// Clears the status line and nothing more; isDirty_ is set by the controls' own change signals.
void frmHX40210::RecordEdited() { ReportStatus(QString()); }

bool frmHX40210::focusNextPrevChild(bool next) {
  // A control that is going out of sight (its page turned away) passes focus on as the
  // toolkit does.
  QWidget* from = focusWidget();
  // The window's own focus order is tried first. Without field entry, without a focused control,
  // or when moveFocus declines, Qt's default order applies.
  if (fieldEntry_ && from && from->isVisible() && from->isEnabled() &&
      fieldEntry_->moveFocus(from, next)) {
    return true;
  }
  return QMainWindow::focusNextPrevChild(next);
}

bool frmHX40210::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->grdHX40210->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    // A new click on the grid: nothing of it is decided yet.
    clickDecided_ = false;
    clickMoved_ = false;
  }
  // A true result from grdHX40210_KeyPress uses the key up: the grid never receives it. Other keys
  // pass on to the grid as usual.
  if (watched == ui_->grdHX40210 && event->type() == QEvent::KeyPress &&
      grdHX40210_KeyPress(static_cast<QKeyEvent*>(event))) {
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// Without field entry there is nothing to check, and leaving is allowed.
bool frmHX40210::LeaveFocusedField() { return !fieldEntry_ || fieldEntry_->leaveFocusedField(); }

// ---------------------------------------------------------------------------------------
// Field entry

void frmHX40210::setupFieldEntry() {
  FieldEntry& fe = *fieldEntry_;
  const auto fields = RecordFields();
  // The first pass registers the controls, code lists and text fields separately; the second
  // attaches the leave checks to the fields that have a rule. A field marked kNoChangeMark that is
  // no code list is not registered at all.
  for (size_t i = 0; i < fields.size(); ++i) {
    const employee::RecordField& field = fields[i];
    QWidget* w = ui_->control(i);
    if (field.kind == FieldKind::Code) {
      fe.addCodeList(static_cast<QComboBox*>(w), field.has(employee::kClearsStatusPerKey));
    } else if (!field.has(employee::kNoChangeMark)) {
      fe.addTextField(w, !field.has(employee::kKeepsStatusOnEntry));
    }
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    const employee::RecordField& field = fields[i];
    if (field.rule == employee::EntryRule::None) continue;
    // The cast is unchecked: a field may be given an entry rule only if its control is a
    // QLineEdit.
    auto* e = static_cast<QLineEdit*>(ui_->control(i));
    if (field.rule == employee::EntryRule::ZipLookup) {
      // The zip look-up never keeps focus in the address.
      fe.setLeaveCheck(e, [this, e, zip = ui_->edit(field.zipColumn)] {
        AddressField_Validate(e, zip);
        return true;
      });
    } else {
      fe.setLeaveCheck(e, [this, i] { return Field_LostFocus(i); });
    }
  }
}

// Leave check of one field: false keeps the focus in it, true lets it go. A refusal is tested
// first, so the identity number note and the date reformatting see only values that passed.
bool frmHX40210::Field_LostFocus(size_t index) {
  const employee::RecordField& field = RecordFields()[index];
  auto* e = static_cast<QLineEdit*>(ui_->control(index));
  if (employee::RefusesEntry(field, e->text())) {
    ShowMessage(QString::fromUtf8(field.message), MessageIcon::None,
                employee::RefusalTitle(field.rule));
    return false;
  }
  // An identity number whose check digit does not add up is told, never refused: a
  // foreigner's number of a form not yet known must still be storable.
  if (std::string_view(field.column) == "ID_NO" && !TrimValue(e->text()).isEmpty()) {
    const import::IdCheck check = import::CheckIdNumber(e->text());
    if (!check.valid)
      ReportStatus(QStringLiteral("注意：%1，請再確認（仍可存檔）").arg(check.problem));
  }
  if (field.rule == employee::EntryRule::RocDate && !e->text().isEmpty()) {
    // The box is rewritten before UpdateContractMonths runs, because that method reads the two
    // dates back from their boxes and not from an argument.
    SetTextOf(e, FormatRocDate(e->text()));
    if (e == ui_->edit("CONT_ST") || e == ui_->edit("CONT_END")) UpdateContractMonths();
  }
  return true;
}

// Turns the focus order of widgets into field indexes. If the controls of fields 4, 0 and 2 follow
// each other on the window, the result is 4, 0, 2; a widget that belongs to no record field adds
// nothing.
std::vector<size_t> frmHX40210::FieldsInFocusOrder() const {
  std::vector<size_t> order;
  const auto fields = RecordFields();
  for (QWidget* w : ui_->focusOrder()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (ui_->control(i) == w) order.push_back(i);
    }
  }
  return order;
}

// Applies the entry rules to the whole record, since a field the user never visited has had no
// leave check. Masked fields are judged by their stored value, because ReadFields supplies that in
// place of the mask. On a refusal the user is taken to the first such field in focus order.
bool frmHX40210::EveryFieldPasses() {
  const std::vector<size_t> order = FieldsInFocusOrder();
  const std::optional<size_t> refused = employee::FirstRefusedField(ReadFields(), order);
  if (!refused) return true;
  const employee::RecordField& field = RecordFields()[*refused];
  ShowMessage(QString::fromUtf8(field.message), MessageIcon::None,
              employee::RefusalTitle(field.rule));
  QWidget* w = ui_->control(*refused);
  // A control on a hidden tab page cannot take the focus, so its page is brought forward first.
  fieldEntry_->showPageOf(w);
  w->setFocus(Qt::OtherFocusReason);
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
  return false;
}

void frmHX40210::UpdateContractMonths() {
  const QString start = ui_->edit("CONT_ST")->text();
  const QString end = ui_->edit("CONT_END")->text();
  // With either date empty there is no span to count, and the label keeps what it showed.
  if (start.isEmpty() || end.isEmpty()) return;
  ui_->labCONT_MON->setText(QString::number(employee::ContractMonths(start, end)));
}

QString frmHX40210::LookupZipCode(const QString& address) { return store().LookupZipCode(address); }

void frmHX40210::AddressField_Validate(QLineEdit* address, QLineEdit* zip) {
  // A failed query is shown; the zip stays as it was.
  Guarded(session_.ConnectionString, [&] {
    const QString code = AtStep(kZipStep, [&] { return LookupZipCode(address->text()); });
    // An empty code is no reason to wipe the zip, so the box keeps its content, as it does after a
    // failed query.
    if (!code.isEmpty()) SetTextOf(zip, code);
  });
}

void frmHX40210::labADDR_CONT_Click() {
  SetTextOf(ui_->edit("ADDR_CONT"), ui_->edit("ADDR_DOMI")->text());
}

// ---------------------------------------------------------------------------------------
// Window events

void frmHX40210::Form_Load() {
  const OneBoxPerEvent event;  // the eight loads fail alike when the database is gone
  CenterForm(this);
  // The tabs keep their captions beside their pictures: a picture alone names no page.
  RecordLayout(this, false);
  // Read first: the list and every record shown depend on it.
  Guarded(session_.ConnectionString,
          [this] { viewer_ = AtStep(kReadPermit, [this] { return ReadViewer(session_); }); });
  // Each list is loaded in a Guarded of its own, so a failure in one does not keep the others, or
  // the employee list below, from loading.
  for (int t = 0; t < kCodeTableCount; ++t) {
    Guarded(session_.ConnectionString, [&] { LoadCodeList(t); });
  }
  Guarded(session_.ConnectionString, [this] { LoadEmployeeList(); });
}

void frmHX40210::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ScaleLayout(this);
}

void frmHX40210::closeEvent(QCloseEvent* event) {
  // If the run has already ended, the window closes without asking about changes again.
  if (!session_.endStatus) RunCommand([this] { mnuEnd_Click(); });
  // Tested again because mnuEnd_Click may have been stopped by a refused field, by 取消 or by a
  // database error. endStatus is then still unset and the window stays open.
  if (session_.endStatus) {
    event->accept();
  } else {
    event->ignore();
  }
}

void frmHX40210::ReportStatus(const QString& text) { WriteStatusLine(ui_->stbPanel[0], text); }

QString frmHX40210::statusText() const { return ui_->stbPanel[0]->text(); }

// Calls the handlers directly, because the connection has already wrapped this method in
// RunCommand. A key with no branch does nothing.
void frmHX40210::Toolbar1_ButtonClick(const QString& key) {
  if (key == QLatin1String("Home")) {
    mnuHome_Click();
  } else if (key == QLatin1String("Save")) {
    mnuSave_Click();
  } else if (key == QLatin1String("Clear")) {
    mnuClear_Click();
  } else if (key == QLatin1String("Delete")) {
    mnuDelete_Click();
  } else if (key == QLatin1String("Previous")) {
    mnuPrevious_Click();
  } else if (key == QLatin1String("Next")) {
    mnuNext_Click();
  } else if (key == QLatin1String("Query")) {
    mnuQuery_Click();
  } else if (key == QLatin1String("Print")) {
    mnuPrint_Click();
  } else if (key == QLatin1String("History")) {
    mnuHistory_Click();
  }
}

void frmHX40210::Toolbar2_ButtonClick(const QString& key) {
  if (key == QLatin1String("Help")) {
    OpenHelpDocument();
  } else if (key == QLatin1String("End")) {
    mnuEnd_Click();
  }
}

// Loads the record before it touches any control, so an employee that cannot be read leaves the
// screen as it was. The number passed in starts with the branch.
void frmHX40210::ShowEmployee(const QString& empNo) {
  const std::vector<QString> values =
      AtStep(kReadEmployee, [&] { return store().LoadEmployee(empNo); });
  // The access is noted now and written when control is back in the event loop. Several employees
  // shown within one event share a single timer and go to the log in one call.
  shownPending_ << empNo;
  if (!flushQueued_) {
    flushQueued_ = true;
    QTimer::singleShot(0, this, [this] { FlushShownAccess(); });
  }
  lastShownEmpNo_ = empNo;  // also what Previous and Next start from after New
  // The box shows the number without its branch, which is taken to be two characters long:
  // "0100123" appears as "00123". Save and delete put the branch back in front.
  ui_->txtEMP_NO->setText(empNo.mid(2));
  const auto fields = RecordFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    QWidget* w = ui_->control(i);
    // LoadEmployee must return one value per record field, in the order of RecordFields(); nothing
    // checks the size here.
    const QString& v = values[i];
    switch (fields[i].kind) {
      case FieldKind::Code: {
        auto* combo = static_cast<QComboBox*>(w);
        combo->setCurrentIndex(-1);
        combo->setCurrentIndex(codeLists_[fields[i].codeTable].firstEntryOf(v));
        break;
      }
      case FieldKind::RocDate:
        SetTextOf(w, FormatRocDate(ToRocDate(v)));
        break;
      case FieldKind::Text:
      case FieldKind::MultiLine:
        // A stored text longer than the limit (an older program's) is shown whole, so that
        // saving another change never stores it cut short.
        if (auto* e = qobject_cast<QLineEdit*>(w); e && fields[i].maxLength > 0) {
          // For a limit of 20, a stored text of 26 characters raises the limit to 26, and one of
          // 12 leaves it at 20. This must come before the text is set, since QLineEdit cuts text
          // to its current limit.
          e->setMaxLength(std::max(fields[i].maxLength, static_cast<int>(v.size())));
        }
        if (access::IsMasked(fields[i]) && !viewer_.reveal) {
          // The real value goes into the field's slot and the control gets the mask alone.
          // ReadFields takes the slot, so saving another field does not store the mask.
          setUnrevealed(i, v);
          SetTextOf(w, access::MaskedText(v));
        } else {
          // Empties the slot the previous employee may have filled; otherwise that person's value
          // would be saved with this record.
          setUnrevealed(i, std::nullopt);
          SetTextOf(w, v);
        }
        break;
    }
    if (w == ui_->control("STATUS_CODE")) {
      ui_->labSTATUS_CODE->setText(employee::StatusCaption(v));
    } else if (w == ui_->control("PIC_PATH")) {
      // A file that is missing, no regular file or no picture leaves the photo empty.
      if (v.isEmpty() || !photo_->Show(v)) photo_->Clear();
    }
  }
  // Filling the controls raised the same change signals as typing does, so the mark is reset after
  // the last control is set. Doing it earlier would leave a record that was merely looked at
  // marked as changed.
  isDirty_ = 0;
}

// ---------------------------------------------------------------------------------------
// Photo

QString frmHX40210::PhotoFilter() {
  // Pairs of caption and patterns, all separated by bars, with semicolons between the patterns of
  // one pair.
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
  QLineEdit* path = ui_->edit("PIC_PATH");
  path->setText(*chosen);
  // An unreadable file ends the command silently, with the new path kept.
  if (!path->text().isEmpty()) photo_->Show(path->text());
}

void frmHX40210::cmdClear_Photo_Click() {
  photo_->Clear();
  // The save takes the photo from the text of PIC_PATH, so emptying the box is what removes it
  // from the record; clearing the picture changes the display.
  ui_->edit("PIC_PATH")->clear();
}

// Asks before the shown record is replaced. True means the caller may go on, false means it must
// stop and leave everything in place. A database error in the save leaves by exception, so the
// caller stops in that case too.
bool frmHX40210::OfferSaveChanges() {
  if (isDirty_ != 1) return true;
  // 取消 is the way back to the record: nothing saved, nothing dropped, no move.
  const MessageAnswer answer =
      AskYesNoCancel(QStringLiteral("是否變更儲存??"), QStringLiteral("變更儲存"));
  if (answer == MessageAnswer::Cancel) return false;
  if (answer == MessageAnswer::Yes) {
    // The row asked for, by its employee: the save reloads the list.
    const QString target = rowEmpNo(currentRow());
    if (!mnuSave_Click()) return false;  // the record stays as typed
    if (const int row = rowOf(target); row > 0) {
      setCurrentRow(row);
      // Rows up to 20 are not scrolled to. Row 35 scrolls the grid to row 25, which keeps some
      // rows above the selected one in view.
      if (row > 20) scrollToRow(row - 10);
    }
  }
  // After a No the typed text is still in the controls, but it no longer counts as a change, so
  // the question does not come up again while the caller replaces the record.
  isDirty_ = 0;
  return true;
}

// ---------------------------------------------------------------------------------------
// Code lists

void frmHX40210::LoadCodeList(int table) {
  WaitCursor wait;
  QComboBox* combo = ui_->codeCombos[table];
  loadingCodes_ = true;
  // The guard resets the flag on an exception too. If it stayed set, later choices in the code
  // lists would no longer mark the record changed through currentIndexChanged.
  auto done = qScopeGuard([this] { loadingCodes_ = false; });
  // Read first: a failed read leaves the list as it was, and the record's choice in it.
  employee::CodeList read = AtStep(
      kReadCodes, [&] { return employee::ReadCodeList(session_.gateway, CodeTables()[table]); });
  codeLists_[table] = std::move(read);
  combo->clear();
  combo->clearEditText();
  // The first description is left out, so list entry 0 shows Descriptions[1] and entry 4 shows
  // Descriptions[5]. codeOf, firstEntryOf and lastEntryOf are used with the indexes of the list
  // box, not those of Descriptions.
  combo->addItems(codeLists_[table].Descriptions.mid(1));
  // Undoes a selection that filling the list may have made. The caller has to choose the record's
  // entry again.
  combo->setCurrentIndex(-1);
  combo->update();
}

// Opens the maintenance program of one code table and then reloads its list. The choice is
// remembered as a code and not as an index, since entries added or removed in that program shift
// the indexes.
void frmHX40210::CaptionClick(int table) {
  const employee::CodeTable& t = CodeTables()[table];
  const QString program =
      session_.AppFolder + QStringLiteral("../EXEFILE/") + QString::fromUtf8(t.program);
  // A missing program changes nothing but the status line.
  if (!CompanionReady(program, QStringLiteral("代碼維護程式"))) return;
  QComboBox* combo = ui_->codeCombos[table];
  const QString remembered = codeLists_[table].codeOf(SelectedEntry(combo));
  const QString args = StartupArgumentText(session_.startupArgs);
  if (!RunAndWait(program, t.passStartupArgs ? std::optional<QString>(args) : std::nullopt)) {
    ReportStatus(employee::CompanionStatus(employee::Companion::NotStarted,
                                           QStringLiteral("代碼維護程式"), program));
  }
  // Reloaded even when the program did not start; the status text set above stays.
  LoadCodeList(table);
  const int entry = codeLists_[table].lastEntryOf(remembered);
  // A code that is no longer in the table leaves the list without a choice.
  if (entry >= 0) {
    // The remembered code chosen again: the record holds what it held.
    const int dirty = isDirty_;
    combo->setCurrentIndex(entry);
    // LoadCodeList has already dropped loadingCodes_, so the line above marks the record changed.
    // The earlier value is put back, which also keeps changes made before the visit.
    isDirty_ = dirty;
  }
}

// ---------------------------------------------------------------------------------------
// Save

employee::EmployeeFields frmHX40210::ReadFields() const {
  // Collects the record as it would be stored: codes instead of descriptions, stored values
  // instead of masks, and EMP_NO without its branch.
  employee::EmployeeFields f;
  f.EMP_NO = ui_->txtEMP_NO->text();
  const auto fields = RecordFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const employee::RecordField& field = fields[i];
    if (field.kind == FieldKind::Code) {
      const int entry = SelectedEntry(static_cast<QComboBox*>(ui_->control(i)));
      // No chosen entry is passed as nullopt, which is kept distinct from an empty code.
      f.set(i, entry < 0 ? std::nullopt : std::optional(codeLists_[field.codeTable].codeOf(entry)));
    } else if (unrevealed_[i]) {
      f.set(i, *unrevealed_[i]);  // never the masked text
    } else {
      f.set(i, TextOf(ui_->control(i)));
    }
  }
  return f;
}

// Returns true only once the record is stored and the list reloaded; OfferSaveChanges depends on
// that before it lets a record go. The order is field rules, store checks, write, reload,
// selection of the saved row. Each refusal returns before anything is written.
bool frmHX40210::mnuSave_Click() {
  // However the save started, a value its field would refuse on leaving is not stored.
  if (!EveryFieldPasses()) return false;
  const QString branch = session_.startupArgs.Branch;
  const employee::EmployeeFields fields = ReadFields();
  switch (AtStep(kSaveStep, [&] { return store().CheckBeforeSave(fields); })) {
    case employee::SaveRefusal::NoName:
      ShowMessage(QStringLiteral("姓名(中文) 不可空白"), MessageIcon::Information,
                  QStringLiteral("注意"));
      ui_->edit("NAME_CHI")->setFocus();
      return false;
    case employee::SaveRefusal::NoIdNumber:
      ShowMessage(QStringLiteral("身份證/居留證 不可空白"), MessageIcon::Information,
                  QStringLiteral("注意"));
      ui_->edit("ID_NO")->setFocus();
      return false;
    case employee::SaveRefusal::IdNumberTaken:
      ShowMessage(QStringLiteral("此身份證已存在，請檢查！"), MessageIcon::Information,
                  QStringLiteral("注意"));
      ui_->edit("ID_NO")->setFocus();
      return false;
    case employee::SaveRefusal::None:
      break;
  }

  QString saved;
  {
    WaitCursor wait;
    if (!AtStep(kSaveStep, [this] { return SaveEmployee(); })) {
      return false;  // the fields and IsDirty stay as typed
    }
    // Read after SaveEmployee, which writes a new employee's number into the box, and before the
    // reload, which may change what the window shows.
    saved = branch + ui_->txtEMP_NO->text();
    Pause();
  }
  AtStep(kReloadAfterSave, [this] { LoadEmployeeList(); });
  {
    // The saved row may be one still to come.
    WaitCursor wait;
    const QByteArray want = saved.toUtf8();
    // wanted only points into the bytes of want, so want has to live until the search is over.
    const std::string_view wanted(want.constData(), static_cast<size_t>(want.size()));
    // The list arrives in pieces, so the search waits for rows that have not come yet. Column 2 of
    // the model is compared with the full number, branch included.
    const int found =
        listStream_->waitForRow(0, [&](int r) { return ui_->listModel->utf8(r, 2) == wanted; });
    if (found >= 0) {
      // Model rows start at 0 and grid rows at 1: a match at 24 becomes row 25, and the grid then
      // scrolls to row 15.
      const int row = found + 1;
      setCurrentRow(row);
      if (row > 20) scrollToRow(row - 10);
    }
  }
  // Reset after the row has been selected, so that whatever the selection changes in the controls
  // does not count as an edit.
  isDirty_ = 0;
  selectCurrentRowAcross();
  ReportStatus(QStringLiteral("存檔完畢！"));
  return true;
}

// An empty number box means a new employee, who is inserted; a filled one means an update. False
// means nothing was stored, and the caller then leaves isDirty_ alone.
bool frmHX40210::SaveEmployee() {
  WaitCursor wait;
  ReportStatus(QStringLiteral("HXM01..."));
  // Removes the progress text on each way out, an exception included.
  auto done = qScopeGuard([this] { ReportStatus(QString()); });
  const employee::EmployeeFields fields = ReadFields();
  if (!fields.EMP_NO.isEmpty()) return store().Update(fields, employee::SystemClock());
  QLineEdit* shown = ui_->txtEMP_NO;
  bool inserted = false;
  // A number that was not stored is not shown.
  auto cleanup = qScopeGuard([&] {
    if (!inserted) shown->clear();
  });
  // Insert reports the number through the callback, and the box shows it without the two-character
  // branch. inserted turns true only when Insert returns a value, which keeps the guard above from
  // clearing the box.
  inserted = store()
                 .Insert(fields, employee::SystemClock(),
                         [shown](const QString& stored) { shown->setText(stored.mid(2)); })
                 .has_value();
  return inserted;
}

void frmHX40210::Pause() {
  // Blocks the window's thread for the given time; zero or a negative value means no wait.
  if (pauseMs_ > 0) QThread::msleep(static_cast<unsigned long>(pauseMs_));
}

// ---------------------------------------------------------------------------------------
// Other commands

void frmHX40210::mnuClear_Click() {
  if (!OfferSaveChanges()) return;
  WaitCursor wait;
  // This search takes in the employee number box as well. Its emptiness is what makes the next
  // save an insert.
  for (QLineEdit* e : findChildren<QLineEdit*>()) {
    if (qobject_cast<QComboBox*>(e->parent())) continue;  // a list's own edit line
    SetTextOf(e, QString());
  }
  for (MultiLineEdit* m : findChildren<MultiLineEdit*>()) m->setText(QString());
  for (QComboBox* c : ui_->codeCombos) {
    c->setCurrentIndex(-1);
    c->clearEditText();
  }
  ui_->edit("PIC_PATH")->clear();
  photo_->Clear();
  ui_->labSTATUS_CODE->setText(QString());
  // A new record holds only what its user types.
  for (size_t i = 0; i < unrevealed_.size(); ++i) setUnrevealed(i, std::nullopt);
  // A new record has the fields' own limits, whatever the last one shown needed.
  const auto fields = RecordFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    auto* e = qobject_cast<QLineEdit*>(ui_->control(i));
    if (e && fields[i].kind == FieldKind::Text && fields[i].maxLength > 0) {
      e->setMaxLength(fields[i].maxLength);
    }
  }
  HighlightShownEmployee();  // a new record has no row
  ReportStatus(QStringLiteral("新增完請按[存檔]鈕"));
}

void frmHX40210::mnuDelete_Click() {
  const QString branch = session_.startupArgs.Branch;
  if (ui_->txtEMP_NO->text().isEmpty()) {
    ShowMessage(QStringLiteral("請先選擇要刪除之員工"), MessageIcon::None, QStringLiteral("注意"));
    return;
  }
  const QString n = branch + ui_->txtEMP_NO->text();
  // A copy of the store serves the check, the name and the delete alike.
  employee::EmployeeStore records = store();
  // An empty text means the employee may be deleted; any other text is the reason to show. It is
  // asked before the confirmation, so the user does not confirm a delete that cannot be done.
  const QString refusal = AtStep(kDeleteStep, [&] { return records.DeleteRefusal(n); });
  if (!refusal.isEmpty()) {
    ShowMessage(refusal, MessageIcon::None, QStringLiteral("檢查"));
    return;
  }
  // Enter alone must not delete: No is the default.
  if (AskYesNo(QStringLiteral("是否確定要刪除資料??"), QStringLiteral("刪除資料"),
               MessageAnswer::No) != MessageAnswer::Yes) {
    return;
  }
  WaitCursor wait;
  // Read before the delete because the closing status text needs the name and the row is gone
  // afterwards.
  const QString name = AtStep(kDeleteStep, [&] { return records.StoredName(n); });
  // Not deleted: the record stays shown as it is.
  if (!AtStep(kDeleteStep, [&] { return records.Delete(n); })) return;
  Pause();
  AtStep(kReloadAfterDelete, [this] { LoadEmployeeList(); });
  ReportStatus(QStringLiteral("已刪除員工 %1 %2").arg(n.mid(2), name));
}

void frmHX40210::mnuExport_Click() {
  // The export covers the employees in the list, and the list may still be arriving, so the
  // command stops unless all of it is there.
  if (!NeedWholeList()) return;
  // Writes the accesses still waiting in shownPending_ before the export starts.
  FlushShownAccess();
  QStringList numbers;
  // Grid rows start at 1, so a model of 300 rows is walked from 1 to 300. A row without a number
  // is skipped.
  for (int row = 1; row <= ui_->listModel->rowCount(); ++row) {
    const QString n = rowEmpNo(row);
    if (!n.isEmpty()) numbers << n;
  }
  const QString branch = session_.startupArgs.Branch;
  RunExportCommand(
      this, employee::DefaultExportName(branch, QDate::currentDate()),
      [this](const QString& text) { ReportStatus(text); },
      [&](const QString& path) {
        return AtStep(kExportStep, [&] {
          return employee::ExportEmployees(session_.gateway, branch, numbers, path,
                                           {viewer_, accessContext()});
        });
      });
}

void frmHX40210::mnuImport_Click() {
  if (!OfferSaveChanges()) return;
  OpenFileRequest request;
  request.title = QStringLiteral("匯入員工資料");
  request.filter = QStringLiteral(
      "員工資料 (*.xlsx;*.csv)|*.xlsx;*.csv|Excel 活頁簿 (*.xlsx)|*.xlsx|CSV (*.csv)|*.csv");
  const std::optional<QString> chosen = ChooseFileToOpen(this, request);
  if (!chosen || chosen->isEmpty()) return;
  const QString& branch = session_.startupArgs.Branch;
  import::Sheet sheet;
  // Optional so that it can be built inside the AtStep below, where a failure gets the right text,
  // and still live on for the preview and the write.
  std::optional<import::ImportSource> source;
  import::ImportPlan first;
  {
    // The wait pointer covers the reading and the first plan. Its block ends before the preview
    // opens, so the dialog has a normal pointer.
    WaitCursor wait;
    try {
      sheet = import::ReadSheetFile(*chosen);
    } catch (const FileError& e) {
      ShowMessage(QStringLiteral("無法讀取 %1：%2").arg(e.path(), e.reason()), MessageIcon::Error,
                  QStringLiteral("匯入"));
      return;
    }
    AtStep(kImportReadStep, [&] {
      source.emplace(session_.gateway, branch);
      first = source->Plan(sheet, {});
    });
  }
  ImportPreview preview(
      *source, std::move(sheet), std::move(first),
      [this](const std::function<void()>& step) {
        // The preview runs these steps from its own event loop. Errors are caught here because Qt
        // does not support exceptions that pass through its event handlers, and each step counts
        // as an event of its own for message boxes.
        const OneBoxPerEvent event;
        Guarded(session_.ConnectionString, [&] { AtStep(kImportReadStep, step); });
      },
      this);
  if (preview.exec() != QDialog::Accepted) return;
  const import::ImportOutcome done = AtStep(kImportStep, [&] {
    WaitCursor wait;
    import::WriteOptions options;
    options.acceptWarnings = preview.acceptWarnings();
    return import::WriteImport(session_.gateway, branch, session_.startupArgs.UserId,
                               source->fields(), preview.plan(), employee::SystemClock(), options);
  });
  // A refusal comes back as text rather than as an exception. It ends the command before the
  // reload and the success message.
  if (!done.refused.isEmpty()) {
    ShowMessage(done.refused, MessageIcon::Warning, QStringLiteral("匯入"));
    return;
  }
  AtStep(kReloadAfterImport, [this] {
    LoadEmployeeList();
    // The record shown may be one the import changed.
    if (!lastShownEmpNo_.isEmpty() && !ui_->txtEMP_NO->text().isEmpty()) {
      // lastShownEmpNo_ outlives mnuClear_Click, so the number box is tested as well: an empty box
      // means a new record, which must not be replaced by the last employee.
      ShowEmployee(lastShownEmpNo_);
      isDirty_ = 0;
    }
  });
  // Rehired employees count as changed and are named again in brackets: 3 added, 4 updated and 2
  // rehired reads as 3 added and 6 changed, 2 of them rehired. The bracket is left out when there
  // are none.
  ReportStatus(
      QStringLiteral("已匯入：新增 %1 筆、變更 %2 筆")
          .arg(done.added)
          .arg(done.updated + done.rehired) +
      (done.rehired > 0 ? QStringLiteral("（其中復職 %1 筆）").arg(done.rehired) : QString()));
}

void frmHX40210::mnuQuery_Click() {
  if (!OfferSaveChanges()) return;
  // Emptied first, so that without a query window, or with nothing chosen in it, the command ends
  // and the record shown stays.
  SelectedEmpNo.clear();
  if (queryWindow_) SelectedEmpNo = queryWindow_(*this);
  if (SelectedEmpNo.isEmpty()) return;
  // The guard brings the grid highlight in line with the record shown even when ShowEmployee
  // throws.
  const auto keep = qScopeGuard([this] { HighlightShownEmployee(); });
  ShowEmployee(SelectedEmpNo);
}

void frmHX40210::mnuPrint_Click() {
  if (!OfferSaveChanges()) return;
  FlushShownAccess();
  const QString program = session_.AppFolder + QStringLiteral("../EXEFILE/HX40210_2.EXE");
  if (!CompanionReady(program, QStringLiteral("列印程式"))) return;
  // The print window opens on the employee shown (a new record has no number yet).
  QString args = StartupArgumentText(session_.startupArgs);
  const QString shown = ui_->txtEMP_NO->text();
  // The number is passed without its branch, as the box shows it. For a new record the option is
  // left out altogether.
  if (!shown.isEmpty()) args += QStringLiteral(" --employee ") + shown;
  if (!RunAndWait(program, args)) {
    ReportStatus(employee::CompanionStatus(employee::Companion::NotStarted,
                                           QStringLiteral("列印程式"), program));
  }
}

// Writes the collected accesses to the log. It runs from a timer outside RunCommand as well as
// from commands, so it catches database errors itself, and a failure here does not stop the
// command that called it.
void frmHX40210::FlushShownAccess() {
  // Reset before anything can fail or return, so the next ShowEmployee can queue a flush again.
  flushQueued_ = false;
  if (shownPending_.isEmpty() || session_.endStatus) return;
  try {
    access::LogAccess(session_.gateway, accessContext(), access::Action::Shown, shownPending_);
    // Emptied only after the log call has returned. After a failure the numbers stay and go out
    // with the next flush.
    shownPending_.clear();
  } catch (const DatabaseError&) {
    ReportStatus(QStringLiteral("查看紀錄未能寫入資料庫，將於下次再寫"));
  }
}

access::AccessContext frmHX40210::accessContext() const {
  return AccessContextOf(session_, QStringLiteral("HX40210"));
}

// Keeps the slot and the control's masked state in step: a stored value means masked, nullopt
// means shown. Changing unrevealed_ directly would leave the control's state behind.
void frmHX40210::setUnrevealed(size_t field, std::optional<QString> stored) {
  unrevealed_.at(field) = std::move(stored);
  ui_->setMasked(field, unrevealed_[field].has_value());
}

void frmHX40210::cmdReveal_Click(size_t field) {
  // A field that is not masked has nothing to reveal and leaves no log entry.
  if (!unrevealed_.at(field)) return;
  FlushShownAccess();
  const QString n = session_.startupArgs.Branch + ui_->txtEMP_NO->text();
  const std::vector<access::Purpose> purposes =
      AtStep(kRevealStep, [&] { return access::ReadPurposes(session_.gateway); });
  const std::optional<QString> purpose = choosePurpose_(this, purposes);
  if (!purpose) return;  // given up: still masked, nothing recorded
  // The log entry comes before the value is shown. If it cannot be written, the exception leaves
  // the field masked.
  AtStep(kRevealStep, [&] {
    access::LogAccess(session_.gateway, accessContext(), access::Action::Revealed, {n}, *purpose);
  });
  // Copied out first, because the setUnrevealed call below empties the slot.
  const QString value = *unrevealed_[field];
  const int dirty = isDirty_;
  setUnrevealed(field, std::nullopt);
  SetTextOf(ui_->control(field), value);
  // Setting the real text raises the change signal, but revealing is not an edit, so the earlier
  // mark is restored. From here on ReadFields takes the text of the control.
  isDirty_ = dirty;
}

void frmHX40210::mnuHistory_Click() {
  const QString shown = ui_->txtEMP_NO->text();
  if (shown.isEmpty()) {
    ReportStatus(QStringLiteral("請先選擇要查看異動紀錄之員工"));
    return;
  }
  const QString branch = session_.startupArgs.Branch;
  const QString n = branch + shown;
  access::HistoryContext context;
  // A pointer to this window's lists, which HistoryLines uses to build the lines before this
  // method returns.
  context.codes = &codeLists_;
  context.viewer = viewer_;
  const std::vector<access::HistoryRow> rows =
      AtStep(kHistoryStep, [&] { return access::ReadHistory(session_.gateway, branch, n); });
  context.users = AtStep(kHistoryStep, [&] { return access::ReadAccountUsers(session_.gateway); });
  auto* dialog = new HistoryDialog(this, n, ui_->edit("NAME_CHI")->text(),
                                   access::HistoryLines(rows, context));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // n is captured by value because the export is asked for after this method has returned. The
  // access is logged before the export, and a failed entry leaves by exception.
  dialog->setBeforeExport([this, n] {
    AtStep(kExportStep, [&] {
      access::LogAccess(session_.gateway, accessContext(), access::Action::Exported, {n});
    });
  });
  // open() returns at once, so the dialog lives beyond this method and deletes itself when it is
  // closed.
  dialog->open();
}

void frmHX40210::mnuActions_Click() {
  if (!OfferSaveChanges()) return;
  const QString program = session_.AppFolder + QStringLiteral("../EXEFILE/HX30210.EXE");
  const QString what = QStringLiteral("人事異動程式");
  if (!CompanionReady(program, what)) return;
  QString args = StartupArgumentText(session_.startupArgs);
  const QString shown = ui_->txtEMP_NO->text();
  if (!shown.isEmpty()) args += QStringLiteral(" --employee ") + shown;
  if (!RunAndWait(program, args)) {
    ReportStatus(employee::CompanionStatus(employee::Companion::NotStarted, what, program));
    return;
  }
  // The actions change the status, title and type the window shows: a save of what it
  // held before would undo them.
  LoadEmployeeList();
  // A new record has no number to read again, and an employee no longer in the list after the
  // reload is not shown again.
  if (!shown.isEmpty() && rowOf(session_.startupArgs.Branch + shown) > 0) {
    const auto keep = qScopeGuard([this] { HighlightShownEmployee(); });
    ShowEmployee(session_.startupArgs.Branch + shown);
  }
}

// Tells whether the file can be used and, if not, reports it in the status line, so callers simply
// return. A folder of that name does not count as a file.
bool frmHX40210::CompanionReady(const QString& path, const QString& what) {
  if (QFileInfo(path).isFile()) return true;
  ReportStatus(employee::CompanionStatus(employee::Companion::Missing, what, path));
  return false;
}

void frmHX40210::mnuHome_Click() { mnuEnd_Click(); }

void frmHX40210::mnuEnd_Click() {
  if (!OfferSaveChanges()) return;
  endRun(kExitNormal);
}

void frmHX40210::endRun(int status) {
  // Has to come before the shutdown: once endStatus is set, FlushShownAccess returns without
  // writing and the waiting entries would be lost.
  FlushShownAccess();
  ShutdownStep(session_, status);
}

void frmHX40210::OpenHelpDocument() {
  // The site's document, else the installed guide; neither: the status line names the first.
  const QString path = HelpDocumentPath(session_.AppFolder);
  const QString what = QStringLiteral("說明文件");
  if (!CompanionReady(path.isEmpty() ? session_.AppFolder +
                                           QStringLiteral("../說明/hx40210員工基本資料說明.doc")
                                     : path,
                      what)) {
    return;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
    ReportStatus(employee::CompanionStatus(employee::Companion::NotStarted, what, path));
  }
}

}  // namespace hx
