#include "data/result_set.h"

#include "data/database_error.h"
#include "data/error_text.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace hx {

namespace detail {
namespace {

// From this size on a block is mapped by itself, in whole huge pages.
constexpr size_t kMappedBytes = size_t{1} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

size_t MappedSize(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

void* Map(size_t mapped) {
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ::madvise(p, mapped, MADV_HUGEPAGE);  // a hint: without huge pages it still works
  return p;
}

}  // namespace

void* GrowBlock(void* block, size_t oldBytes, size_t newBytes) {
  const bool wasMapped = oldBytes >= kMappedBytes;
  const bool mapped = newBytes >= kMappedBytes;
  if (newBytes == 0) {
    FreeBlock(block, oldBytes);
    return nullptr;
  }
  if (!wasMapped && !mapped) {
    void* p = std::realloc(block, newBytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  if (wasMapped && mapped) {
    const size_t from = MappedSize(oldBytes), to = MappedSize(newBytes);
    if (from == to) return block;
    void* p = ::mremap(block, from, to, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (to > from) ::madvise(p, to, MADV_HUGEPAGE);
    return p;
  }
  // Between the two kinds: copied once.
  void* p = mapped ? Map(MappedSize(newBytes)) : std::malloc(newBytes);
  if (p == nullptr) throw std::bad_alloc();
  if (block != nullptr) std::memcpy(p, block, std::min(oldBytes, newBytes));
  FreeBlock(block, oldBytes);
  return p;
}

void FreeBlock(void* block, size_t bytes) {
  if (block == nullptr) return;
  if (bytes >= kMappedBytes) {
    ::munmap(block, MappedSize(bytes));
  } else {
    std::free(block);
  }
}

}  // namespace detail

ResultSet::ResultSet(QStringList columnNames)
    : columns_(std::move(columnNames)), columnCount_(static_cast<int>(columns_.size())) {}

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
  if (rowCount_ == 0 && ends_.size() == 0) {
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
  text_.append(batch.text_.data(), batch.text_.size());
  // No reserve: growing by doubling keeps the appends linear.
  for (size_t i = 0; i < batch.ends_.size(); ++i) ends_.push_back(batch.ends_[i] + offset);
  rowCount_ += batch.rowCount_;
}

void ResultSet::moveNext() {
  if (current_ < rowCount_) ++current_;
}

void ResultSet::outOfRange(int row, int k) {
  throw ResultSetMisuse(QStringLiteral("欄位或資料列超出範圍：列 %1，欄 %2").arg(row).arg(k));
}

void ResultSet::noCurrentRow() {
  throw ResultSetMisuse(QStringLiteral("已在資料結尾，沒有目前的資料列"));
}

bool ResultSet::isNull(int k) const {
  if (eof()) noCurrentRow();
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
  // A large result keeps no spare room once complete (a large block shrinks in place).
  set_.text_.shrink_to_fit();
  set_.ends_.shrink_to_fit();
  return std::move(set_);
}

}  // namespace hx
