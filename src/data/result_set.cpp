#include "data/result_set.h"

#include "data/database_error.h"
#include "data/error_text.h"

#include <utility>

namespace hx {

ResultSet::ResultSet(QStringList columnNames) : columns_(std::move(columnNames)) {}

void ResultSet::reserveRows(int rows) {
  if (rows > 0) ends_.reserve(static_cast<size_t>(rows) * static_cast<size_t>(columnCount()));
}

void ResultSet::appendRow(const std::vector<Cell>& row) {
  if (static_cast<int>(row.size()) != columnCount()) {
    throw DatabaseError(
        QStringLiteral("HY000"), 0,
        QStringLiteral("資料列欄位數不符：%1，應為 %2").arg(row.size()).arg(columnCount()));
  }
  for (const Cell& c : row) {
    if (c) {
      const QByteArray bytes = c->toUtf8();
      pushText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    } else {
      pushNull();
    }
  }
  ++rowCount_;
}

void ResultSet::appendRows(ResultSet&& batch) {
  if (rowCount_ == 0 && ends_.empty()) {
    const int current = current_;
    *this = std::move(batch);
    current_ = current;
    return;
  }
  if (batch.columnCount() != columnCount()) {
    throw DatabaseError(QStringLiteral("HY000"), 0,
                        QStringLiteral("資料欄位數不符：%1 欄，應為 %2")
                            .arg(batch.columnCount())
                            .arg(columnCount()));
  }
  const std::uint64_t offset = text_.size();
  text_.append(batch.text_);
  // No reserve: growing by doubling keeps the appends linear.
  for (const std::uint64_t end : batch.ends_) ends_.push_back(end + offset);
  rowCount_ += batch.rowCount_;
}

void ResultSet::moveNext() {
  if (current_ < rowCount_) ++current_;
}

size_t ResultSet::index(int row, int k) const {
  if (row < 0 || row >= rowCount_ || k < 0 || k >= columnCount()) {
    throw ResultSetMisuse(QStringLiteral("欄位或資料列超出範圍：列 %1，欄 %2").arg(row).arg(k));
  }
  return static_cast<size_t>(row) * static_cast<size_t>(columnCount()) + static_cast<size_t>(k);
}

std::optional<std::string_view> ResultSet::utf8(int row, int k) const { return at(index(row, k)); }

ResultSet::Cell ResultSet::cell(int row, int k) const {
  const std::optional<std::string_view> bytes = utf8(row, k);
  if (!bytes) return std::nullopt;
  return QString::fromUtf8(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

ResultSet::Cell ResultSet::value(int k) const {
  if (eof()) {
    throw ResultSetMisuse(QStringLiteral("已在資料結尾，沒有目前的資料列"));
  }
  return cell(current_, k);
}

bool ResultSet::isNull(int k) const {
  if (eof()) {
    throw ResultSetMisuse(QStringLiteral("已在資料結尾，沒有目前的資料列"));
  }
  return !utf8(current_, k).has_value();
}

void ResultSet::Builder::reserve(size_t rows, size_t bytesPerRow) {
  set_.ends_.reserve(rows * static_cast<size_t>(set_.columnCount()));
  if (bytesPerRow > 0) set_.text_.reserve(rows * bytesPerRow);
}

void ResultSet::Builder::noColumns() {
  throw DatabaseError(QStringLiteral("HY000"), 0, QStringLiteral("沒有欄位的資料集不能有資料"));
}

ResultSet ResultSet::Builder::finish() {
  const size_t columns = static_cast<size_t>(set_.columnCount());
  const size_t cells = set_.ends_.size();
  if (columns != 0 && cells % columns != 0) {
    throw DatabaseError(QStringLiteral("HY000"), 0,
                        QStringLiteral("資料欄位數不符：%1 個值，%2 欄").arg(cells).arg(columns));
  }
  set_.rowCount_ = columns == 0 ? 0 : static_cast<int>(cells / columns);
  set_.current_ = 0;
  // A large result keeps no spare room once complete.
  if (set_.text_.capacity() > set_.text_.size() + set_.text_.size() / 4 + 4096) {
    set_.text_.shrink_to_fit();
  }
  if (set_.ends_.capacity() > cells + cells / 4 + 512) set_.ends_.shrink_to_fit();
  return std::move(set_);
}

}  // namespace hx
