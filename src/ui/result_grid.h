#pragma once

#include "common/grid_format.h"
#include "data/result_set.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QTableView;

namespace hx {

// Where a grid column's text comes from.
struct GridColumnSource {
  enum class Kind { Result, RowNumber, Mark };
  // Appends the shown UTF-8 text of a trimmed cell (a NULL comes as empty).
  using Derive = void (*)(std::string_view cell, std::string& out);

  Kind kind = Kind::Result;
  int field = -1;           // result column, for Kind::Result
  Derive derive = nullptr;  // formats the cell once per row when the result is set
};

// The rows of one result as a grid, without copying them: plain cells are read from the
// result's own buffer when shown (trimmed of blanks, NULL as empty); derived texts (dates,
// status words) are made once per row when the result is set. The grid always shows at
// least one row: an empty result shows one blank row.
class ResultGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  ResultGridModel(QVector<GridColumnFormat> headers, std::vector<GridColumnSource> columns,
                  QObject* parent = nullptr);

  // Replaces the rows; marks are cleared.
  void setResult(ResultSet result);
  // Adds the rows of `batch` (the same columns) after the last, unmarked, as the grid's rows
  // arrive in batches.
  void appendRows(ResultSet batch);
  // Back to the one blank row.
  void clear();

  int resultRows() const { return result_.recordCount(); }
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Where column `column` takes its text from.
  const GridColumnSource& source(int column) const {
    return columns_.at(static_cast<size_t>(column));
  }
  // The shown text of a cell (row from 0); empty outside the grid.
  QString text(int row, int column) const;
  // The same as UTF-8, valid until the rows change.
  std::string_view utf8(int row, int column) const;

  // The selection mark column ("v" or empty).
  void setMark(int row, bool marked);
  void setAllMarks(bool marked);

 private:
  std::string_view derived(int row, int slot) const;
  // Refuses rows short of a shown field before the grid changes.
  void checkColumns(const ResultSet& result) const;
  // The derived texts of rows [from, result_.recordCount()).
  void deriveRows(int from);

  QVector<GridColumnFormat> headers_;
  std::vector<GridColumnSource> columns_;
  std::vector<int> slot_;  // per column: its derived slot, or -1
  int derivedCount_ = 0;
  ResultSet result_;
  // Per derived slot: its rows' texts back to back, and each row's end in them.
  struct Derived {
    std::string text;
    std::vector<std::uint64_t> ends;
  };
  std::vector<Derived> derived_;
  std::vector<char> marks_;
  mutable std::string rowNumber_;
};

// Widens every visible column of `view` to its widest cell, the column's minimum width
// (SetColumnMinimumTwips) as the least; hidden and zero-width columns stay as they are.
// Reads each cell's bytes once and measures only the few widest candidates.
void FitColumnsToCells(QTableView* view, const ResultGridModel& model);

}  // namespace hx
