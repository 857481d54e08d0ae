#include "employee/frm_hx40210.h"

#include "data/database_error.h"
#include "employee/maintenance_form.h"
#include "layout/twips.h"
#include "ui/form_parts.h"
#include "ui/grid_stream.h"
#include "ui/guarded.h"
#include "ui/result_grid.h"
#include "ui/wait_cursor.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTableView>

#include <algorithm>
#include <utility>

// The maintenance window's employee list: the grid, the status boxes above it and stepping
// through it.
namespace hx {
namespace {

const EventStep kReadList{QStringLiteral("讀取員工清單失敗"),
                          QStringLiteral("清單與畫面上的資料保持不變")};
const EventStep kListCutShort{QStringLiteral("讀取員工清單失敗"),
                              QStringLiteral("清單只列出已讀到的員工")};

}  // namespace

void frmHX40210::wireListStream() {
  listStream_ = std::make_unique<GridStream>(*ui_->listModel);
  auto* count = new QLabel(statusBar());
  count->setObjectName(QStringLiteral("stbListCount"));
  count->setFrameShape(QFrame::Panel);
  count->setFrameShadow(QFrame::Sunken);
  count->setAlignment(Qt::AlignCenter);
  statusBar()->insertPermanentWidget(1, count);  // before the date
  listStream_->setCountPanel(count);
  listStream_->onRows = [this](int first, int last) {
    // The employee shown gets its row as soon as the row comes.
    if (fillingGrid_ || ui_->txtEMP_NO->text().isEmpty() || currentRow() > 0) return;
    const QByteArray shown = (session_.startupArgs.Branch + ui_->txtEMP_NO->text()).toUtf8();
    const std::string_view want(shown.constData(), static_cast<size_t>(shown.size()));
    for (int r = first; r <= last; ++r) {
      if (ui_->listModel->utf8(r, 2) == want) {
        HighlightShownEmployee();
        return;
      }
    }
  };
  listStream_->onComplete = [this] { FitColumnsToCells(ui_->grdHX40210, *ui_->listModel); };
  listStream_->onFailed = [this](const DatabaseError& e) {
    Guarded(session_.ConnectionString, [&] { AtStep(kListCutShort, [&]() -> void { throw e; }); });
  };
}

bool frmHX40210::ListComplete() const { return listStream_->complete(); }

void frmHX40210::StartList() {
  fillingGrid_ = true;
  auto done = qScopeGuard([this] { fillingGrid_ = false; });
  // Read first: a failed read leaves the grid and the record shown as they were.
  AtStep(kReadList, [this] {
    listStream_->start(session_.gateway,
                       employee::EmployeeListSql(store().branch(), ui_->chkON_DUTY->isChecked(),
                                                 ui_->chkOFF_DUTY->isChecked()));
  });
  QTableView* grid = ui_->grdHX40210;
  SetColumnTwips(grid, 2, 0);
  FitColumnsToCells(grid, *ui_->listModel);
}

bool frmHX40210::NeedWholeList() {
  if (listStream_->waitForWhole()) return true;
  WaitCursor wait;
  StartList();
  HighlightShownEmployee();
  return listStream_->waitForWhole();
}

int frmHX40210::currentRow() const {
  const QModelIndex current = ui_->grdHX40210->currentIndex();
  return current.isValid() ? current.row() + 1 : 0;
}

void frmHX40210::setCurrentRow(int row) {
  const int last = ui_->listModel->rowCount();
  row = qBound(1, row, qMax(1, last));
  ui_->grdHX40210->setCurrentIndex(ui_->listModel->index(row - 1, 0));
}

QString frmHX40210::rowEmpNo(int row) const { return ui_->listModel->text(row - 1, 2); }

void frmHX40210::scrollToRow(int topRow) {
  if (topRow < 1 || topRow > ui_->listModel->rowCount()) return;
  ui_->grdHX40210->scrollTo(ui_->listModel->index(topRow - 1, 0), QAbstractItemView::PositionAtTop);
}

void frmHX40210::selectCurrentRowAcross() {
  const int r = currentRow();
  if (r >= 1) ui_->grdHX40210->selectRow(r - 1);
}

int frmHX40210::rowOf(const QString& storedEmpNo) const {
  if (storedEmpNo.isEmpty()) return 0;
  const int current = currentRow();
  if (current > 0 && rowEmpNo(current) == storedEmpNo) return current;
  for (int row = 1; row <= ui_->listModel->rowCount(); ++row) {
    if (rowEmpNo(row) == storedEmpNo) return row;
  }
  return 0;
}

void frmHX40210::HighlightShownEmployee() {
  const QString shown = ui_->txtEMP_NO->text();
  const int row = shown.isEmpty() ? 0 : rowOf(session_.startupArgs.Branch + shown);
  syncingGrid_ = true;
  const auto done = qScopeGuard([this] { syncingGrid_ = false; });
  if (row > 0) {
    if (currentRow() != row) setCurrentRow(row);
    selectCurrentRowAcross();
  } else {
    ui_->grdHX40210->selectionModel()->clearCurrentIndex();
    ui_->grdHX40210->clearSelection();
  }
}

void frmHX40210::grdHX40210_SelectionChange() {
  if (fillingGrid_ || syncingGrid_) return;
  // The view selects the row it moved to even when the move was held back (after a
  // question, on a press or a key): the highlight stays on the current row alone.
  const int current = currentRow();
  const QModelIndexList selected = ui_->grdHX40210->selectionModel()->selectedIndexes();
  const bool onCurrentAlone =
      current > 0
          ? !selected.isEmpty() &&
                std::all_of(selected.begin(), selected.end(),
                            [current](const QModelIndex& i) { return i.row() == current - 1; })
          : selected.isEmpty();
  if (onCurrentAlone) return;
  syncingGrid_ = true;
  const auto done = qScopeGuard([this] { syncingGrid_ = false; });
  if (current > 0) {
    selectCurrentRowAcross();
  } else {
    ui_->grdHX40210->clearSelection();
  }
}

void frmHX40210::grdHX40210_RowColChange() {
  if (fillingGrid_ || syncingGrid_ || currentRow() < 1) return;
  clickDecided_ = true;
  // Whatever the boxes answered, the grid ends on the employee the form shows.
  const auto keep = qScopeGuard([this] { HighlightShownEmployee(); });
  Guarded(session_.ConnectionString, [this] {
    const int wasDirty = isDirty_;
    if (!OfferSaveChanges()) return;  // the record stays as typed, and so does the grid
    clickMoved_ = true;
    try {
      ShowEmployee(rowEmpNo(currentRow()));
    } catch (...) {         // the boundary shows it
      isDirty_ = wasDirty;  // still the record as typed
      throw;
    }
  });
}

void frmHX40210::grdHX40210_Click() {
  // The press of this click moved the current row: that move was the click's question.
  if (std::exchange(clickDecided_, false)) {
    if (std::exchange(clickMoved_, false)) ReportStatus(QString());
    return;
  }
  const auto keep = qScopeGuard([this] { HighlightShownEmployee(); });
  Guarded(session_.ConnectionString, [this] {
    const int wasDirty = isDirty_;
    if (!OfferSaveChanges()) return;
    ReportStatus(QString());
    try {
      ShowEmployee(rowEmpNo(currentRow()));
    } catch (const DatabaseError&) {
      isDirty_ = wasDirty;
      throw;
    }
  });
}

void frmHX40210::chkStatus_Click(QCheckBox* box) {
  Guarded(session_.ConnectionString, [&] {
    try {
      if (!OfferSaveChanges()) {
        box->setChecked(!box->isChecked());  // the click is undone
        return;
      }
      ReportStatus(QString());
      LoadEmployeeList();
    } catch (...) {  // the list and the box stay as they were
      box->setChecked(!box->isChecked());
      throw;
    }
  });
}

void frmHX40210::mnuPrevious_Click() { StepThroughList(employee::Step::Previous); }

void frmHX40210::mnuNext_Click() { StepThroughList(employee::Step::Next); }

void frmHX40210::StepThroughList(employee::Step step) {
  // The row to step to must be in: the one after the last come, or a row not come yet,
  // waits for the rest of the list.
  const int at = rowOf(lastShownEmpNo_);
  const bool inHand = !ui_->txtEMP_NO->text().isEmpty() && at > 0 &&
                      (step == employee::Step::Previous || at < ui_->listModel->resultRows());
  if (!inHand && !NeedWholeList()) return;
  // An empty list keeps one blank row.
  const int listed = ui_->listModel->rowCount();
  const int rows = listed == 1 && rowEmpNo(1).isEmpty() ? 0 : listed;
  const int row =
      employee::SteppedRow(rowOf(lastShownEmpNo_), rows, step, ui_->txtEMP_NO->text().isEmpty());
  if (row == 0) {
    ReportStatus(step == employee::Step::Previous ? QStringLiteral("已是第一筆")
                                                  : QStringLiteral("已是最後一筆"));
    return;
  }
  ShowRowAsClicked(row);
}

void frmHX40210::ShowRowAsClicked(int row) {
  if (row != currentRow()) {
    // The grid's own row change offers to save and shows the row, or goes back.
    setCurrentRow(row);
    if (ui_->txtEMP_NO->text().isEmpty() || rowOf(lastShownEmpNo_) != row) return;
  } else {
    if (!OfferSaveChanges()) return;
    ShowEmployee(rowEmpNo(row));
  }
  ReportStatus(QString());
  selectCurrentRowAcross();
  ui_->grdHX40210->scrollTo(ui_->listModel->index(row - 1, 0));
}

bool frmHX40210::grdHX40210_KeyPress(const QKeyEvent* key) {
  // The view's own End and Home go to the row's last or first column: sideways only.
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if ((key->key() != Qt::Key_End && key->key() != Qt::Key_Home) || mods != Qt::NoModifier) {
    return false;
  }
  const OneBoxPerEvent event;
  if (key->key() == Qt::Key_End) {
    bool whole = false;
    Guarded(session_.ConnectionString, [&] { whole = NeedWholeList(); });
    if (!whole) return true;
  }
  const int listed = ui_->listModel->rowCount();
  if (listed == 1 && rowEmpNo(1).isEmpty()) return true;  // an empty list's blank row
  const int row = key->key() == Qt::Key_End ? listed : 1;
  if (!ui_->txtEMP_NO->text().isEmpty() && rowOf(lastShownEmpNo_) == row) {
    ui_->grdHX40210->scrollTo(ui_->listModel->index(row - 1, 0));  // shown already
    return true;
  }
  if (LeaveFocusedField()) Guarded([&] { ShowRowAsClicked(row); });
  return true;
}

void frmHX40210::LoadEmployeeList() {
  WaitCursor wait;
  StartList();
  {
    fillingGrid_ = true;
    auto done = qScopeGuard([this] { fillingGrid_ = false; });
    setCurrentRow(1);
  }
  const auto keep = qScopeGuard([this] { HighlightShownEmployee(); });
  ShowEmployee(rowEmpNo(1));
}

}  // namespace hx
