/*
 * Shows one code table in a grid with the chosen row's code and description in two fields below,
 * and turns the toolbar buttons into inserts, updates and deletes made by the codetable functions.
 * rows_ mirrors the grid, and chosen_ holds a copy of the row as it was read, or nothing while a
 * new code is typed; that alone decides whether a save adds or changes. After a successful command
 * the table is read again and a row is chosen afresh. A stale refusal refreshes the grid but
 * leaves the typed text alone.
 */
#include "codetable/frm_code_table.h"

#include "common/message_service.h"
#include "data/query_helpers.h"
#include "ui/form_parts.h"
#include "ui/guarded.h"
#include "ui/wait_cursor.h"

#include <QAction>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>

namespace hx {
namespace {

// The first string of an entry is the key that the toolbar handler in the constructor compares, so
// the two must change together.
constexpr ToolbarButton kButtons[] = {{"Clear", "新增", "新增一筆代碼"},
                                      {"Save", "存檔", "存檔"},
                                      {"Delete", "刪除", "刪除這筆代碼"},
                                      {"End", "離開", "離開"}};

const EventStep kReadStep{QStringLiteral("讀取代碼失敗"), QStringLiteral("清單保持不變")};
const EventStep kSaveStep{QStringLiteral("存檔失敗"),
                          QStringLiteral("代碼未儲存，畫面上的資料保持不變"),
                          QStringLiteral("無法確定代碼是否已儲存，畫面上的資料保持不變")};
// The read after a save has a step of its own: under kSaveStep its failure would tell the user
// that a code already stored was not saved.
const EventStep kReloadAfterSave{QStringLiteral("已存檔，但重新讀取代碼失敗"),
                                 QStringLiteral("畫面上是剛存檔的代碼")};
const EventStep kDeleteStep{QStringLiteral("刪除失敗"), QStringLiteral("代碼未刪除"),
                            QStringLiteral("無法確定代碼是否已刪除，請重新開啟確認")};
const EventStep kReloadAfterDelete{QStringLiteral("已刪除，但重新讀取代碼失敗"),
                                   QStringLiteral("清單仍是刪除前的代碼")};

}  // namespace

// Both gateway and def are kept as references, so they must outlive the window.
frmCodeTable::frmCodeTable(Gateway& gateway, const codetable::CodeTableDef& def, QWidget* parent)
    : QMainWindow(parent), gateway_(gateway), def_(def) {
  setObjectName(QStringLiteral("frmCodeTable"));
  setWindowTitle(QString::fromUtf8(def.title) + QStringLiteral(" (%1)").arg(def.table));
  resize(520, 480);

  Toolbar1 = MakeToolbar(this, "Toolbar1", kButtons);
  addToolBar(Toolbar1);
  connect(Toolbar1, &QToolBar::actionTriggered, this, [this](QAction* a) {
    const QString key = a->data().toString();
    // Closing touches no database, so it is handled before the guarded commands.
    if (key == QLatin1String("End")) {
      close();
      return;
    }
    Guarded(connectionString_, [&] {
      if (key == QLatin1String("Clear")) mnuClear_Click();
      if (key == QLatin1String("Save")) mnuSave_Click();
      if (key == QLatin1String("Delete")) mnuDelete_Click();
    });
  });

  auto* central = new QWidget(this);
  auto* grid = new QGridLayout(central);
  grdCodes = new QTableWidget(0, 2, central);
  grdCodes->setObjectName(QStringLiteral("grdCodes"));
  grdCodes->setHorizontalHeaderLabels({QStringLiteral("代碼"), QStringLiteral("說明")});
  grdCodes->verticalHeader()->hide();
  grdCodes->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdCodes->setSelectionMode(QAbstractItemView::SingleSelection);
  grdCodes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdCodes->horizontalHeader()->setStretchLastSection(true);
  grdCodes->setColumnWidth(0, 120);
  grid->addWidget(grdCodes, 0, 0, 1, 2);

  auto* codeCaption = new QLabel(QStringLiteral("代碼："), central);
  grid->addWidget(codeCaption, 1, 0);
  txtCODE = new QLineEdit(central);
  txtCODE->setObjectName(QStringLiteral("txtCODE"));
  // This limit counts characters while codeWidth counts Big5 bytes, so it is just an upper bound:
  // with a width of 4, four Chinese characters fit the field but need 8 bytes. The byte width is
  // left to the checks of AddCode and ChangeCode.
  txtCODE->setMaxLength(def.codeWidth);
  grid->addWidget(txtCODE, 1, 1);
  NameByCaption(codeCaption, txtCODE);
  auto* descCaption = new QLabel(QStringLiteral("說明："), central);
  grid->addWidget(descCaption, 2, 0);
  txtDESC = new QLineEdit(central);
  txtDESC->setObjectName(QStringLiteral("txtDESC"));
  txtDESC->setMaxLength(def.descWidth);
  grid->addWidget(txtDESC, 2, 1);
  NameByCaption(descCaption, txtDESC);
  grdCodes->setAccessibleName(QString::fromUtf8(def.title));
  setCentralWidget(central);
  // Enter in the code moves on to the description, as in the suite's other forms.
  connect(txtCODE, &QLineEdit::returnPressed, txtDESC, [this] { txtDESC->setFocus(); });

  status_ = FillStatusBar(statusBar(), QString())[0];

  // The signal also fires when code moves the current cell. filling_ masks those moves, so that a
  // refill cannot overwrite the fields with a row the user did not pick.
  connect(grdCodes, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    if (!filling_) choose(row);
  });
}

void frmCodeTable::ReportStatus(const QString& text) { WriteStatusLine(status_, text); }

void frmCodeTable::Form_Load() {
  Guarded(connectionString_, [&] { reload(std::nullopt); });
}

void frmCodeTable::reload(const std::optional<QString>& code) { choose(fillGrid(code)); }

// Returns the row made current, or -1 for an empty table, and leaves chosen_ and the fields to the
// caller. The read comes before any change to the grid, so a throwing read leaves rows_ and the
// grid as they were.
int frmCodeTable::fillGrid(const std::optional<QString>& code) {
  WaitCursor wait;
  rows_ = AtStep(kReadStep, [&] { return codetable::ReadCodes(gateway_, def_); });
  filling_ = true;
  grdCodes->setRowCount(static_cast<int>(rows_.size()));
  // The first row is the fallback. With rows A1, B2, C3, a code of B2 gives 1, while an unknown
  // code or nullopt gives 0.
  int current = rows_.empty() ? -1 : 0;
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const codetable::CodeRow& row = rows_[static_cast<std::size_t>(r)];
    grdCodes->setItem(r, 0, new QTableWidgetItem(row.code));
    grdCodes->setItem(r, 1, new QTableWidgetItem(row.desc));
    if (code && row.code == *code) current = r;
  }
  grdCodes->setCurrentCell(current, 0);
  filling_ = false;
  return current;
}

// Needs a chosen row, since chosen_ is dereferenced at once. Taking over the fresh row renews its
// stored texts too, so the next save is compared with what the table holds now and not refused
// again for the same change.
void frmCodeTable::refreshKeepingFields() {
  const QString code = chosen_->code;
  fillGrid(code);
  // Gone (renamed or deleted): the old row stays chosen, and saving it again says so.
  for (const codetable::CodeRow& row : rows_)
    if (row.code == code) chosen_ = row;
}

void frmCodeTable::choose(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) {
    // Reached with -1 when the table is empty; the next save then adds a code.
    chosen_.reset();
    txtCODE->clear();
    txtDESC->clear();
    return;
  }
  const codetable::CodeRow& r = rows_[static_cast<std::size_t>(row)];
  chosen_ = r;
  txtCODE->setText(r.code);
  txtDESC->setText(r.desc);
  // Choosing a row wipes the status line, which is why the commands report success after their
  // reload and not before.
  ReportStatus(QString());
}

void frmCodeTable::refuse(const codetable::Refusal& r) {
  ShowMessage(r.text, MessageIcon::Warning, r.title);
  // A refusal about no particular field also puts the focus on the code.
  QLineEdit* field = r.field == codetable::Field::Description ? txtDESC : txtCODE;
  field->setFocus();
  field->selectAll();
}

void frmCodeTable::mnuClear_Click() {
  filling_ = true;
  grdCodes->clearSelection();
  // Without a current cell, a click on the row that was current before counts as a change again
  // and brings its code back into the fields.
  grdCodes->setCurrentCell(-1, -1);
  filling_ = false;
  chosen_.reset();
  txtCODE->clear();
  txtDESC->clear();
  txtCODE->setFocus();
  ReportStatus(QStringLiteral("輸入代碼與說明後請按[存檔]鈕"));
}

// An exception from either command leaves through AtStep before the fields or chosen_ are touched,
// so the typed text survives a failed save.
void frmCodeTable::mnuSave_Click() {
  const QString code = txtCODE->text();
  const QString desc = txtDESC->text();
  const codetable::Outcome out = AtStep(kSaveStep, [&] {
    return chosen_ ? codetable::ChangeCode(gateway_, def_, *chosen_, code, desc)
                   : codetable::AddCode(gateway_, def_, code, desc);
  });
  if (out.refusal) refuse(*out.refusal);
  // The test of chosen_ guards refreshKeepingFields, which cannot run without a chosen row; a
  // refused add has none.
  if (chosen_ && out.refusal && out.refusal->stale) refreshKeepingFields();
  // Not done and no refusal is possible as well: remote mode has then already shown the reason.
  if (!out.done) return;
  // Rows hold trimmed codes, so the typed code is trimmed before the search. Typed as "A1 " it
  // would otherwise miss row A1, and the first row would be chosen instead.
  AtStep(kReloadAfterSave, [&] { reload(TrimValue(code)); });
  ReportStatus(QStringLiteral("存檔完畢！"));
}

void frmCodeTable::mnuDelete_Click() {
  if (!chosen_) {
    ShowMessage(QStringLiteral("請先選擇要刪除的代碼"), MessageIcon::Information,
                QStringLiteral("注意"));
    return;
  }
  // The copy ties the question and the delete to the same row, whatever happens to chosen_ in
  // between.
  const codetable::CodeRow read = *chosen_;
  // No is the default: Enter on the question keeps the code.
  if (AskYesNo(QStringLiteral("確定要刪除代碼「%1」嗎？").arg(read.code), QStringLiteral("刪除"),
               MessageAnswer::No) != MessageAnswer::Yes)
    return;
  const codetable::Outcome out =
      AtStep(kDeleteStep, [&] { return codetable::DeleteCode(gateway_, def_, read); });
  if (out.refusal) refuse(*out.refusal);
  if (out.refusal && out.refusal->stale) refreshKeepingFields();
  if (!out.done) return;
  // The deleted code is no longer there to look for, so the first remaining row is chosen, or the
  // fields are emptied when none is left.
  AtStep(kReloadAfterDelete, [&] { reload(std::nullopt); });
  ReportStatus(QStringLiteral("刪除完畢！"));
}

}  // namespace hx
