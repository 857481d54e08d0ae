#include "data/result_set.h"

#include "data/database_error.h"
#include "data/error_text.h"

#include <utility>

namespace hx {

ResultSet::ResultSet(QStringList columnNames) : columns_(std::move(columnNames)) {}

void ResultSet::reserveRows(int rows) {
  cells_.reserve(static_cast<size_t>(rows) * static_cast<size_t>(columnCount()));
}

void ResultSet::appendRow(std::vector<Cell> row) {
  if (static_cast<int>(row.size()) != columnCount()) {
    throw DatabaseError(
        QStringLiteral("HY000"), 0,
        QStringLiteral("資料列欄位數不符：%1，應為 %2").arg(row.size()).arg(columnCount()));
  }
  for (auto& c : row) cells_.push_back(std::move(c));
  ++rowCount_;
}

void ResultSet::assignCells(std::vector<Cell> cells) {
  const size_t columns = static_cast<size_t>(columnCount());
  if (columns == 0 ? !cells.empty() : cells.size() % columns != 0) {
    throw DatabaseError(
        QStringLiteral("HY000"), 0,
        QStringLiteral("資料欄位數不符：%1 個值，%2 欄").arg(cells.size()).arg(columns));
  }
  rowCount_ = columns == 0 ? 0 : static_cast<int>(cells.size() / columns);
  cells_ = std::move(cells);
  current_ = 0;
}

void ResultSet::moveNext() {
  if (current_ < rowCount_) ++current_;
}

const ResultSet::Cell& ResultSet::value(int k) const {
  if (eof()) {
    throw ResultSetMisuse(QStringLiteral("已在資料結尾，沒有目前的資料列"));
  }
  return cell(current_, k);
}

const ResultSet::Cell& ResultSet::cell(int row, int k) const {
  if (row < 0 || row >= rowCount_ || k < 0 || k >= columnCount()) {
    throw ResultSetMisuse(QStringLiteral("欄位或資料列超出範圍：列 %1，欄 %2").arg(row).arg(k));
  }
  return cells_[static_cast<size_t>(row) * static_cast<size_t>(columnCount()) +
                static_cast<size_t>(k)];
}

}  // namespace hx
