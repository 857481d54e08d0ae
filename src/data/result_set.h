#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

// Rows of one query, all held on the client side, read forward by column position.
// A null cell is distinct from an empty text.
//
// The cells are kept as UTF-8, back to back in one buffer, with one end offset per cell:
// a QString is made only when a cell is read, so a large result costs its bytes and not
// one allocation per cell.
class ResultSet {
 public:
  using Cell = std::optional<QString>;
  class Builder;

  ResultSet() = default;
  explicit ResultSet(QStringList columnNames);

  // Building row by row (small results). `row` must hold exactly columnCount() cells.
  void reserveRows(int rows);
  void appendRow(const std::vector<Cell>& row);
  // Appends the rows of `batch`, a result of the same columns (a list read in batches).
  void appendRows(ResultSet&& batch);

  // Reading.
  int recordCount() const { return rowCount_; }
  int columnCount() const { return static_cast<int>(columns_.size()); }
  const QStringList& columnNames() const { return columns_; }
  bool eof() const { return current_ >= rowCount_; }
  void moveNext();
  // Column k (from 0) of the current row; nullopt for NULL.
  // Throws ResultSetMisuse past the last row or for a column out of range.
  Cell value(int k) const;
  bool isNull(int k) const;
  // Cell of any row, for callers that index rows directly.
  Cell cell(int row, int k) const;
  // The cell's UTF-8 bytes without a copy, valid while this result lives and is not
  // changed; nullopt for NULL. Throws like cell().
  std::optional<std::string_view> utf8(int row, int k) const;
  // Bytes held for the cells (texts and offsets), for measurements.
  size_t byteSize() const { return text_.capacity() + ends_.capacity() * sizeof(std::uint64_t); }

 private:
  static constexpr std::uint64_t kNullBit = std::uint64_t{1} << 63;

  size_t index(int row, int k) const;
  std::optional<std::string_view> at(size_t index) const {
    const std::uint64_t end = ends_[index];
    if (end & kNullBit) return std::nullopt;
    const std::uint64_t begin = index == 0 ? 0 : ends_[index - 1] & ~kNullBit;
    return std::string_view(text_.data() + begin, static_cast<size_t>(end - begin));
  }
  void pushText(std::string_view utf8) {
    text_.append(utf8);
    ends_.push_back(text_.size());
  }
  void pushNull() { ends_.push_back(text_.size() | kNullBit); }

  QStringList columns_;
  std::string text_;                 // every cell's UTF-8, row-major
  std::vector<std::uint64_t> ends_;  // per cell: end in text_, kNullBit for NULL
  int rowCount_ = 0;
  int current_ = 0;
};

// Fills a result cell by cell, row-major, straight into its buffer: every backend and the
// remote tier's reply decoding build through this.
class ResultSet::Builder {
 public:
  explicit Builder(QStringList columnNames) : set_(std::move(columnNames)) {}

  // Room for `rows` rows of about `bytesPerRow` bytes, to spare regrowth.
  void reserve(size_t rows, size_t bytesPerRow = 0);
  // Throw DatabaseError for a result without columns.
  void addText(std::string_view utf8) {
    if (set_.columns_.isEmpty()) noColumns();
    set_.pushText(utf8);
  }
  void addNull() {
    if (set_.columns_.isEmpty()) noColumns();
    set_.pushNull();
  }
  // A text cell written in pieces: begin, append any number of times, end.
  void beginText() {
    if (set_.columns_.isEmpty()) noColumns();
  }
  void appendText(std::string_view piece) { set_.text_.append(piece); }
  void endText() { set_.ends_.push_back(set_.text_.size()); }

  size_t cellCount() const { return set_.ends_.size(); }
  // The bytes of the cells so far, as written to a reply: their text and at least three
  // bytes around each (quotes and comma, or null and comma).
  size_t replyBytes() const { return set_.text_.size() + 3 * set_.ends_.size(); }
  // The finished result, current row the first. Throws DatabaseError when the last row
  // is incomplete.
  ResultSet finish();

 private:
  [[noreturn]] static void noColumns();

  ResultSet set_;
};

}  // namespace hx
