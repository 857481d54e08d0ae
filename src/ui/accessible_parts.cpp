/*
 * Gives Qt's accessibility layer its own interfaces for plain combo boxes and plain table views.
 * InstallAccessibleParts registers the factory Accounts, which Qt asks when such a widget needs an
 * interface. A table makes its cells on demand, registers them with QAccessible and keeps their
 * ids until the model changes or the table goes; a cell reaches its table through parent(). Two
 * column numberings meet here: the table interface counts only shown columns, while cells and
 * child numbers use model columns, and shownColumns() translates between them.
 */
#include "ui/accessible_parts.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QWidget>
#include <QWindow>

#include <map>
#include <utility>
#include <vector>

namespace hx {
namespace {

// A combo box: named by its caption; what it shows is its value. (On Linux Qt names it by
// the entry shown, and leaves the caption to a label relation that not every reader follows.)
class CaptionedComboBox : public QAccessibleWidget {
 public:
  explicit CaptionedComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  // Only the name and the value are decided here; other texts come from the base class. A box
  // without a caption falls back to its value as its name.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return value();
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    const QString caption = QAccessibleWidget::text(t);  // its own name, else its buddy's text
    return caption.isEmpty() ? value() : caption;
  }
  // Its list, and the text box of an editable one.
  int childCount() const override { return combo()->lineEdit() ? 2 : 1; }
  // Numbers must agree with childCount() and indexOfChild(). The line edit is looked up on each
  // call because a combo box can change between editable and not.
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(combo()->view());
    if (index == 1 && combo()->lineEdit()) {
      return QAccessible::queryAccessibleInterface(combo()->lineEdit());
    }
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (child->object() == combo()->view()) return 0;
    if (combo()->lineEdit() && child->object() == combo()->lineEdit()) return 1;
    return -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QStringList actionNames() const override {
    return {showMenuAction(), pressAction(), setFocusAction()};
  }
  // Pressing and showing the menu both toggle the popup, so a second press closes an open list.
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) {
      if (combo()->view()->isVisible()) {
        combo()->hidePopup();
      } else {
        combo()->showPopup();
      }
      return;
    }
    QAccessibleWidget::doAction(action);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QComboBox* combo() const { return static_cast<QComboBox*>(object()); }
  QString value() const {
    return combo()->lineEdit() ? combo()->lineEdit()->text() : combo()->currentText();
  }
};

class ShownColumnsTable;

// One cell of a grid, or a column's header (row -1), by its model row and column.
class GridCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  GridCell(QTableView* view, int row, int column) : view_(view), row_(row), column_(column) {}

  // False once the view is gone, has no model, or the model has shrunk past this row or column.
  // text(), rect(), state() and isSelected() test it before they use the view.
  bool isValid() const override {
    const QAbstractItemModel* m = view_ ? view_->model() : nullptr;
    return m && row_ >= -1 && row_ < m->rowCount(view_->rootIndex()) && column_ >= 0 &&
           column_ < m->columnCount(view_->rootIndex());
  }
  // A cell has no QObject of its own, so Qt cannot find its interface by object; the table
  // registers it and keeps the id.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return view_ && view_->window() ? view_->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(view_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override {
    return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
  }
  // Name and value are the same text. The model's accessible text wins whenever it is a valid
  // variant, even an empty string; only an invalid one falls back to the displayed text.
  QString text(QAccessible::Text t) const override {
    if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value)) return {};
    const QAbstractItemModel* m = view_->model();
    if (row_ < 0) return m->headerData(column_, Qt::Horizontal, Qt::DisplayRole).toString();
    const QModelIndex i = index();
    const QVariant spoken = m->data(i, Qt::AccessibleTextRole);
    return spoken.isValid() ? spoken.toString() : m->data(i, Qt::DisplayRole).toString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    if (row_ < 0) {
      const QHeaderView* h = view_->horizontalHeader();
      // The header scrolls sideways with the grid, so the section's place is taken in the header's
      // viewport and mapped from there to the screen.
      const QPoint at = h->viewport()->mapToGlobal(QPoint(h->sectionViewportPosition(column_), 0));
      return {at, QSize(h->sectionSize(column_), h->height())};
    }
    const QRect r = view_->visualRect(index());
    return r.isEmpty() ? QRect() : QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    const QRect r = row_ < 0 ? QRect() : view_->visualRect(index());
    if (row_ >= 0) {
      s.selectable = view_->selectionMode() != QAbstractItemView::NoSelection;
      s.selected = isSelected();
      s.focusable = true;
      s.focused = view_->hasFocus() && view_->currentIndex() == index();
      // visualRect() is in viewport coordinates, so a cell scrolled out of sight does not meet the
      // viewport's rectangle; an empty rectangle meets nothing and counts as invisible too.
      s.invisible = !r.intersects(view_->viewport()->rect());
      s.readOnly = view_->editTriggers() == QAbstractItemView::NoEditTriggers;
    }
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::TableCellInterface && row_ >= 0
               ? static_cast<QAccessibleTableCellInterface*>(this)
               : nullptr;
  }

  bool isSelected() const override {
    return isValid() && row_ >= 0 && view_->selectionModel() &&
           view_->selectionModel()->isSelected(index());
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override;
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  int row() const { return row_; }
  int column() const { return column_; }

 private:
  QModelIndex index() const { return view_->model()->index(row_, column_, view_->rootIndex()); }

  QPointer<QTableView> view_;
  int row_, column_;
};

// A grid whose table holds only the columns shown: neither hidden nor zero wide, in the
// order shown. Its children are numbered as Qt numbers a table's (the view's focus events
// name the current cell by that number); a hidden column's numbers name nothing.
class ShownColumnsTable : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit ShownColumnsTable(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
  ~ShownColumnsTable() override { dropCells(); }

  QTableView* view() const { return static_cast<QTableView*>(object()); }

  // The model columns shown, in the order shown.
  std::vector<int> shownColumns() const {
    // Walks the header by visual position. With columns 0 to 3, column 1 hidden and column 3
    // dragged to the front, the result is {3, 0, 2}. Built anew on each call, so it follows the
    // header's current state.
    std::vector<int> shown;
    const QHeaderView* h = view()->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
      const int column = h->logicalIndex(v);
      if (!h->isSectionHidden(column) && h->sectionSize(column) > 0) shown.push_back(column);
    }
    return shown;
  }
  // The reverse of shownColumns(): with {3, 0, 2}, model column 2 gives 2 and the hidden column 1
  // gives -1, which cell() takes as a refusal.
  int shownPosition(int column) const {
    const std::vector<int> shown = shownColumns();
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == column) return static_cast<int>(i);
    }
    return -1;
  }
  // Takes model numbers, with row -1 for the column's header. The checks come before the cache
  // lookup, so a cell made earlier is not handed out once its column has been hidden.
  QAccessibleInterface* cell(int row, int column) const {
    const QAbstractItemModel* m = view()->model();
    if (!m || row < -1 || row >= m->rowCount(view()->rootIndex()) || shownPosition(column) < 0) {
      return nullptr;
    }
    const auto key = std::make_pair(row, column);
    const auto it = cells_.find(key);
    if (it != cells_.end()) return QAccessible::accessibleInterface(it->second);
    auto* c = new GridCell(view(), row, column);
    // Registering passes ownership to QAccessible, so the map keeps an id and dropCells() deletes
    // through it.
    cells_.emplace(key, QAccessible::registerAccessibleInterface(c));
    return c;
  }

  // The child numbers of Qt's table: the header row first, then the rows; a row header
  // column first when the rows have headers.
  int headerRows() const { return view()->horizontalHeader()->isHidden() ? 0 : 1; }
  int headerColumns() const { return view()->verticalHeader()->isHidden() ? 0 : 1; }
  int modelColumns() const {
    return view()->model() ? view()->model()->columnCount(view()->rootIndex()) : 0;
  }
  int modelRows() const {
    return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0;
  }

  // Hidden columns count too, so some numbers below this have no child. Ten rows of three columns
  // with both headers make 11 * 4 = 44.
  int childCount() const override {
    return (modelRows() + headerRows()) * (modelColumns() + headerColumns());
  }
  // Undoes the numbering of indexOfChild(). With three model columns and both headers the width is
  // 4, so index 6 gives row 6 / 4 - 1 = 0 and column 6 % 4 - 1 = 1.
  QAccessibleInterface* child(int index) const override {
    const int width = modelColumns() + headerColumns();
    if (index < 0 || width == 0) return nullptr;
    const int row = index / width - headerRows();
    const int column = index % width - headerColumns();
    if (column < 0 || row < -1 || (row == -1 && headerRows() == 0)) return nullptr;
    return cell(row, column);
  }
  // Searches only the cells handed out so far; anything else gives -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (const auto& [key, id] : cells_) {
      if (QAccessible::accessibleInterface(id) == child) {
        return (key.first + headerRows()) * (modelColumns() + headerColumns()) + key.second +
               headerColumns();
      }
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex i = view()->indexAt(at);
    return i.isValid() ? cell(i.row(), i.column()) : nullptr;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  // Here the column is a position among those shown: with {3, 0, 2}, column 1 is model column 0.
  // Header cells are not reached this way.
  QAccessibleInterface* cellAt(int row, int column) const override {
    const std::vector<int> shown = shownColumns();
    if (column < 0 || column >= static_cast<int>(shown.size()) || row < 0) return nullptr;
    return cell(row, shown[static_cast<size_t>(column)]);
  }
  int selectedCellCount() const override { return static_cast<int>(selectedCells().size()); }
  // A selected row includes its hidden columns in the selection model; cell() returns null for
  // those, so they are left out here and in selectedCellCount().
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> out;
    if (!view()->selectionModel()) return out;
    for (const QModelIndex& i : view()->selectionModel()->selectedIndexes()) {
      if (QAccessibleInterface* c = cell(i.row(), i.column())) out << c;
    }
    return out;
  }
  QString columnDescription(int column) const override {
    const std::vector<int> shown = shownColumns();
    if (column < 0 || column >= static_cast<int>(shown.size())) return {};
    return view()
        ->model()
        ->headerData(shown[static_cast<size_t>(column)], Qt::Horizontal)
        .toString();
  }
  QString rowDescription(int row) const override {
    if (headerColumns() == 0 || !view()->model()) return {};
    return view()->model()->headerData(row, Qt::Vertical).toString();
  }
  int columnCount() const override { return static_cast<int>(shownColumns().size()); }
  int rowCount() const override { return modelRows(); }
  int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  QList<int> selectedColumns() const override {
    QList<int> out;
    const std::vector<int> shown = shownColumns();
    for (size_t i = 0; i < shown.size(); ++i) {
      if (isColumnSelected(static_cast<int>(i))) out << static_cast<int>(i);
    }
    return out;
  }
  QList<int> selectedRows() const override {
    QList<int> out;
    if (!view()->selectionModel()) return out;
    for (const QModelIndex& i : view()->selectionModel()->selectedRows()) out << i.row();
    return out;
  }
  bool isColumnSelected(int column) const override {
    const std::vector<int> shown = shownColumns();
    if (column < 0 || column >= static_cast<int>(shown.size()) || !view()->selectionModel()) {
      return false;
    }
    return view()->selectionModel()->isColumnSelected(shown[static_cast<size_t>(column)],
                                                      view()->rootIndex());
  }
  bool isRowSelected(int row) const override {
    return view()->selectionModel() &&
           view()->selectionModel()->isRowSelected(row, view()->rootIndex());
  }
  // -1 marks the direction not meant. A negative row is refused too: it falls to the column
  // branch, where column -1 fails the range check.
  bool selectRow(int row) override { return selectLine(row, -1, true); }
  bool selectColumn(int column) override { return selectLine(-1, column, true); }
  bool unselectRow(int row) override { return selectLine(row, -1, false); }
  bool unselectColumn(int column) override { return selectLine(-1, column, false); }
  // Cells are keyed by row and column numbers, which may stand for other data after a change.
  // Pointers handed out before are dead after this.
  void modelChange(QAccessibleTableModelChangeEvent*) override { dropCells(); }

 private:
  // Selects or deselects a whole row, or a whole shown column, as the view allows.
  bool selectLine(int row, int column, bool select) {
    QItemSelectionModel* s = view()->selectionModel();
    const QAbstractItemView::SelectionBehavior behaviour = view()->selectionBehavior();
    if (!s || view()->selectionMode() == QAbstractItemView::NoSelection) return false;
    QModelIndex at;
    QItemSelectionModel::SelectionFlags how;
    if (row >= 0) {
      // A view that selects by columns cannot take a single row, nor one that selects by rows a
      // single column; the call is refused rather than widened.
      if (behaviour == QAbstractItemView::SelectColumns || row >= modelRows()) return false;
      at = view()->model()->index(row, 0, view()->rootIndex());
      how = QItemSelectionModel::Rows;
    } else {
      const std::vector<int> shown = shownColumns();
      if (behaviour == QAbstractItemView::SelectRows || column < 0 ||
          column >= static_cast<int>(shown.size())) {
        return false;
      }
      at = view()->model()->index(0, shown[static_cast<size_t>(column)], view()->rootIndex());
      how = QItemSelectionModel::Columns;
    }
    if (!select) {
      how |= QItemSelectionModel::Deselect;
    } else if (view()->selectionMode() == QAbstractItemView::SingleSelection) {
      // The selection model does not enforce the view's single-selection mode, so the earlier
      // selection has to be cleared here.
      how |= QItemSelectionModel::ClearAndSelect;
    } else {
      how |= QItemSelectionModel::Select;
    }
    s->select(at, how);
    return true;
  }
  void dropCells() {
    for (const auto& [key, id] : cells_) QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
  }

  // Ids by model row (-1 for a header) and model column. Mutable because const queries such as
  // child() fill it; a pair keeps the same interface until dropCells().
  mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

QList<QAccessibleInterface*> GridCell::columnHeaderCells() const {
  auto* table = dynamic_cast<ShownColumnsTable*>(parent());
  QAccessibleInterface* header = table ? table->cell(-1, column_) : nullptr;
  return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

// A position among the shown columns, not column_ itself, to agree with the table's cellAt(); -1
// when the column is hidden or there is no table.
int GridCell::columnIndex() const {
  const auto* table = dynamic_cast<ShownColumnsTable*>(parent());
  return table ? table->shownPosition(column_) : -1;
}

// The class name is ignored: Qt asks with base-class names as well, so only the object's own
// meta-object tells a subclass apart. Null leaves the object to Qt's other interfaces.
QAccessibleInterface* Accounts(const QString&, QObject* object) {
  // Only the classes themselves: a subclass may give its own account.
  if (!object || !object->isWidgetType()) return nullptr;
  if (object->metaObject() == &QComboBox::staticMetaObject) {
    return new CaptionedComboBox(static_cast<QComboBox*>(object));
  }
  if (object->metaObject() == &QTableView::staticMetaObject) {
    return new ShownColumnsTable(static_cast<QTableView*>(object));
  }
  return nullptr;
}

}  // namespace

void InstallAccessibleParts() {
  // A function-local static is initialised on the first call only, so the factory is registered
  // once however often this runs.
  static const bool installed = [] {
    QAccessible::installFactory(Accounts);
    return true;
  }();
  (void)installed;
}

}  // namespace hx
