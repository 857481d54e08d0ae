#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace hx {

namespace detail {

// Blocks for large buffers straight from the system, in huge pages where it gives them: a
// result of many megabytes is then touched in a few hundred faults, not in thousands, and
// grows and shrinks in place (remapped, never copied). Small ones come from malloc.
void* GrowBlock(void* block, size_t oldBytes, size_t newBytes);
void FreeBlock(void* block, size_t bytes);

// A growable array of plain values in such blocks.
template <typename T>
class PlainBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PlainBuffer() = default;
  PlainBuffer(const PlainBuffer& o) { assign(o); }
  PlainBuffer(PlainBuffer&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        capacity_(std::exchange(o.capacity_, 0)) {}
  PlainBuffer& operator=(const PlainBuffer& o) {
    if (this != &o) assign(o);
    return *this;
  }
  PlainBuffer& operator=(PlainBuffer&& o) noexcept {
    if (this != &o) {
      FreeBlock(data_, capacity_ * sizeof(T));
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
  }
  ~PlainBuffer() { FreeBlock(data_, capacity_ * sizeof(T)); }

  const T* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  const T& operator[](size_t i) const { return data_[i]; }

  void push_back(T v) {
    if (size_ == capacity_) grow(size_ + 1);
    data_[size_++] = v;
  }
  void append(const T* p, size_t n) {
    if (n == 0) return;
    if (capacity_ - size_ < n) grow(size_ + n);
    std::memcpy(data_ + size_, p, n * sizeof(T));
    size_ += n;
  }
  void reserve(size_t n) {
    if (n > capacity_) resize(n);
  }
  void shrink_to_fit() {
    if (capacity_ > size_) resize(size_);
  }
  void clear() { size_ = 0; }

 private:
  void grow(size_t least) { resize(std::max(least, capacity_ < 64 ? 64 : capacity_ * 2)); }
  void resize(size_t n) {
    data_ = static_cast<T*>(GrowBlock(data_, capacity_ * sizeof(T), n * sizeof(T)));
    capacity_ = n;
  }
  void assign(const PlainBuffer& o) {
    PlainBuffer copy;
    copy.reserve(o.size_);
    copy.append(o.data_, o.size_);
    *this = std::move(copy);
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace detail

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
  ResultSet(const ResultSet&) = default;
  ResultSet& operator=(const ResultSet&) = default;
  // A result moved from is empty, without columns.
  ResultSet(ResultSet&& o) noexcept
      : columns_(std::move(o.columns_)),
        columnCount_(std::exchange(o.columnCount_, 0)),
        text_(std::move(o.text_)),
        ends_(std::move(o.ends_)),
        rowCount_(std::exchange(o.rowCount_, 0)),
        current_(std::exchange(o.current_, 0)) {
    o.columns_.clear();
  }
  ResultSet& operator=(ResultSet&& o) noexcept {
    if (this != &o) {
      columns_ = std::move(o.columns_);
      o.columns_.clear();
      columnCount_ = std::exchange(o.columnCount_, 0);
      text_ = std::move(o.text_);
      ends_ = std::move(o.ends_);
      rowCount_ = std::exchange(o.rowCount_, 0);
      current_ = std::exchange(o.current_, 0);
    }
    return *this;
  }

  // Building row by row (small results). `row` must hold exactly columnCount() cells.
  void reserveRows(int rows);
  void appendRow(const std::vector<Cell>& row);
  // Appends the rows of `batch`, a result of the same columns (a list read in batches).
  void appendRows(ResultSet&& batch);

  // Reading.
  int recordCount() const { return rowCount_; }
  int columnCount() const { return columnCount_; }
  const QStringList& columnNames() const { return columns_; }
  bool eof() const { return current_ >= rowCount_; }
  void moveNext();
  // Column k (from 0) of the current row; nullopt for NULL.
  // Throws ResultSetMisuse past the last row or for a column out of range.
  Cell value(int k) const {
    if (eof()) noCurrentRow();
    return cell(current_, k);
  }
  bool isNull(int k) const;
  // Cell of any row, for callers that index rows directly.
  Cell cell(int row, int k) const {
    const std::optional<std::string_view> bytes = utf8(row, k);
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(bytes->data(), static_cast<qsizetype>(bytes->size()));
  }
  // The cell's UTF-8 bytes without a copy, valid while this result lives and is not
  // changed; nullopt for NULL. Throws like cell().
  std::optional<std::string_view> utf8(int row, int k) const { return at(index(row, k)); }
  // Bytes held for the cells (texts and offsets), for measurements.
  size_t byteSize() const { return text_.capacity() + ends_.capacity() * sizeof(std::uint64_t); }

 private:
  static constexpr std::uint64_t kNullBit = std::uint64_t{1} << 63;

  size_t index(int row, int k) const {
    if (row < 0 || row >= rowCount_ || k < 0 || k >= columnCount_) outOfRange(row, k);
    return static_cast<size_t>(row) * static_cast<size_t>(columnCount_) + static_cast<size_t>(k);
  }
  [[noreturn]] static void outOfRange(int row, int k);
  [[noreturn]] static void noCurrentRow();
  std::optional<std::string_view> at(size_t index) const {
    const std::uint64_t end = ends_[index];
    if (end & kNullBit) return std::nullopt;
    const std::uint64_t begin = index == 0 ? 0 : ends_[index - 1] & ~kNullBit;
    return std::string_view(text_.data() + begin, static_cast<size_t>(end - begin));
  }
  void pushText(std::string_view utf8) {
    text_.append(utf8.data(), utf8.size());
    ends_.push_back(text_.size());
  }
  void pushNull() { ends_.push_back(text_.size() | kNullBit); }

  QStringList columns_;
  int columnCount_ = 0;                      // columns_.size()
  detail::PlainBuffer<char> text_;           // every cell's UTF-8, row-major
  detail::PlainBuffer<std::uint64_t> ends_;  // per cell: end in text_, kNullBit for NULL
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
    if (set_.columnCount_ == 0) noColumns();
    set_.pushText(utf8);
  }
  void addNull() {
    if (set_.columnCount_ == 0) noColumns();
    set_.pushNull();
  }
  // A text cell written in pieces: begin, append any number of times, end.
  void beginText() {
    if (set_.columnCount_ == 0) noColumns();
  }
  void appendText(std::string_view piece) { set_.text_.append(piece.data(), piece.size()); }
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
