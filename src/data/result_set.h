#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace hx {

// Rows of one query, all held on the client side, read forward by column position.
// A null cell is distinct from an empty text.
class ResultSet {
 public:
  using Cell = std::optional<QString>;

  ResultSet() = default;
  explicit ResultSet(QStringList columnNames);

  // Building.
  void reserveRows(int rows);
  // `row` must hold exactly columnCount() cells.
  void appendRow(std::vector<Cell> row);
  // Replaces the rows by `cells`, row-major; their number must be a multiple of columnCount().
  void assignCells(std::vector<Cell> cells);

  // Reading.
  int recordCount() const { return rowCount_; }
  int columnCount() const { return static_cast<int>(columns_.size()); }
  const QStringList& columnNames() const { return columns_; }
  bool eof() const { return current_ >= rowCount_; }
  void moveNext();
  // Column k (from 0) of the current row; nullopt for NULL.
  // Throws ResultSetMisuse past the last row or for a column out of range.
  const Cell& value(int k) const;
  bool isNull(int k) const { return !value(k).has_value(); }
  // Cell of any row, for callers that index rows directly.
  const Cell& cell(int row, int k) const;

 private:
  QStringList columns_;
  std::vector<Cell> cells_;  // row-major
  int rowCount_ = 0;
  int current_ = 0;
};

}  // namespace hx
