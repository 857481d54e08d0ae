#include "ui/result_grid.h"

#include "data/database_error.h"
#include "layout/twips.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <array>
#include <functional>
#include <thread>
#include <utility>

namespace hx {
namespace {

// Blanks around a cell are not shown (as TrimValue).
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

ResultGridModel::ResultGridModel(QVector<GridColumnFormat> headers,
                                 std::vector<GridColumnSource> columns, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)), columns_(std::move(columns)) {
  columns_.resize(static_cast<size_t>(headers_.size()));
  for (const GridColumnSource& c : columns_) slot_.push_back(c.derive ? derivedCount_++ : -1);
  marks_.assign(1, 0);
}

void ResultGridModel::checkColumns(const ResultSet& result) const {
  for (const GridColumnSource& c : columns_) {
    if (result.recordCount() > 0 && c.field >= result.columnCount()) {
      throw DatabaseError(QStringLiteral("07009"), 0,
                          QStringLiteral("查詢結果沒有第 %1 欄").arg(c.field + 1));
    }
  }
}

void ResultGridModel::deriveRows(int from) {
  if (derivedCount_ == 0) return;
  const int rows = result_.recordCount();
  derived_.resize(static_cast<size_t>(derivedCount_));
  // Each derived column by itself, a large batch's in threads of their own: a column is
  // made from the result alone, row by row.
  std::vector<std::pair<const GridColumnSource*, Derived*>> work;
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].derive) {
      work.emplace_back(&columns_[c], &derived_[static_cast<size_t>(slot_[c])]);
    }
  }
  const auto make = [this, from, rows](const GridColumnSource& c, Derived& d) {
    // Batches after the first grow the buffers by doubling, not by exact steps.
    if (from == 0) {
      d.ends.reserve(static_cast<size_t>(rows));
      d.text.reserve(static_cast<size_t>(rows) * 10);  // a date or a status word each
    }
    for (int r = from; r < rows; ++r) {
      const auto cell = c.field >= 0 ? result_.utf8(r, c.field) : std::nullopt;
      c.derive(cell ? Trimmed(*cell) : std::string_view(), d.text);
      d.ends.push_back(d.text.size());
    }
  };
  constexpr int kRowsWorthAThread = 50000;
  const bool threaded = rows - from >= kRowsWorthAThread && work.size() > 1;
  std::vector<std::thread> helpers;
  for (size_t k = 1; threaded && k < work.size(); ++k) {
    helpers.emplace_back(make, std::cref(*work[k].first), std::ref(*work[k].second));
  }
  for (size_t k = 0; k < work.size(); ++k) {
    if (k == 0 || !threaded) make(*work[k].first, *work[k].second);
  }
  for (std::thread& t : helpers) t.join();
}

void ResultGridModel::setResult(ResultSet result) {
  checkColumns(result);
  beginResetModel();
  // The old rows go before the new are derived: a reload holds one list, not two.
  result_ = ResultSet();
  derived_ = std::vector<Derived>();
  result_ = std::move(result);
  deriveRows(0);
  marks_.assign(static_cast<size_t>(std::max(1, result_.recordCount())), 0);
  endResetModel();
}

void ResultGridModel::appendRows(ResultSet batch) {
  if (batch.recordCount() == 0) return;
  checkColumns(batch);
  const int before = result_.recordCount();
  const int after = before + batch.recordCount();
  // An empty result's blank row becomes the first of the new rows.
  const int firstNew = std::max(1, before);
  if (after > firstNew) beginInsertRows({}, firstNew, after - 1);
  result_.appendRows(std::move(batch));
  deriveRows(before);
  marks_.resize(static_cast<size_t>(after), 0);
  if (after > firstNew) endInsertRows();
  if (before == 0) emit dataChanged(index(0, 0), index(0, columnCount() - 1));
}

void ResultGridModel::clear() { setResult(ResultSet(result_.columnNames())); }

int ResultGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max(1, result_.recordCount());
}

int ResultGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

std::string_view ResultGridModel::derived(int row, int slot) const {
  const Derived& d = derived_[static_cast<size_t>(slot)];
  const size_t i = static_cast<size_t>(row);
  const std::uint64_t begin = i == 0 ? 0 : d.ends[i - 1];
  return std::string_view(d.text.data() + begin, d.ends[i] - begin);
}

std::string_view ResultGridModel::utf8(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return {};
  const GridColumnSource& c = columns_[static_cast<size_t>(column)];
  if (c.kind == GridColumnSource::Kind::Mark) {
    return marks_[static_cast<size_t>(row)] ? std::string_view("v") : std::string_view();
  }
  if (row >= result_.recordCount()) return {};  // the blank row of an empty result
  if (c.kind == GridColumnSource::Kind::RowNumber) {
    rowNumber_ = std::to_string(row + 1);
    return rowNumber_;
  }
  if (c.derive) return derived(row, slot_[static_cast<size_t>(column)]);
  if (c.field < 0) return {};
  const auto cell = result_.utf8(row, c.field);
  return cell ? Trimmed(*cell) : std::string_view();
}

QString ResultGridModel::text(int row, int column) const {
  const std::string_view s = utf8(row, column);
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QVariant ResultGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return text(index.row(), index.column());
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(headers_[index.column()].alignment | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
  }
  if (section < 0 || section >= headers_.size()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return headers_[section].header.trimmed();
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(headers_[section].alignment | Qt::AlignVCenter);
    default:
      return {};
  }
}

void ResultGridModel::setMark(int row, bool marked) {
  if (row < 0 || row >= rowCount()) return;
  marks_[static_cast<size_t>(row)] = marked ? 1 : 0;
  for (int c = 0; c < columnCount(); ++c) {
    if (columns_[static_cast<size_t>(c)].kind == GridColumnSource::Kind::Mark) {
      emit dataChanged(index(row, c), index(row, c), {Qt::DisplayRole});
    }
  }
}

void ResultGridModel::setAllMarks(bool marked) {
  std::fill(marks_.begin(), marks_.end(), marked ? 1 : 0);
  for (int c = 0; c < columnCount(); ++c) {
    if (columns_[static_cast<size_t>(c)].kind == GridColumnSource::Kind::Mark) {
      emit dataChanged(index(0, c), index(rowCount() - 1, c), {Qt::DisplayRole});
    }
  }
}

void FitColumnsToCells(QTableView* view, const ResultGridModel& model) {
  // Each cell's width is estimated from its bytes with the font's advances; only the widest
  // candidates of a column are measured as the grid draws them.
  constexpr size_t kCandidates = 8;
  const QFontMetricsF fm(view->font());
  // One advance per UTF-8 byte, in 1/64 pixel: an ASCII character's own, a lead byte's for
  // its character (wide for three and four bytes: CJK), nothing for continuation bytes.
  // Whole numbers keep the sum per byte a one-cycle add.
  std::array<int, 256> advance{};
  const auto units = [](double px) { return static_cast<int>(px * 64 + 0.5); };
  for (int c = 32; c < 127; ++c) {
    advance[static_cast<size_t>(c)] = units(fm.horizontalAdvance(QChar(c)));
  }
  const int wide = units(fm.horizontalAdvance(QChar(0x4E2D)));
  const int other = units(fm.averageCharWidth());
  for (size_t b = 0xC0; b < 0x100; ++b) advance[b] = b < 0xE0 ? other : wide;
  const auto estimate = [&](std::string_view s) {
    int w = 0;
    for (const char ch : s) w += advance[static_cast<unsigned char>(ch)];
    return w;
  };

  const double tpp = TwipsPerPixelX(view);
  const int gridLine = view->showGrid() ? 1 : 0;
  // The columns to fit, each with its candidates: a heap of the widest (estimate, row).
  struct Fitted {
    int column;
    bool rowNumber;  // its texts counted here rather than made anew for every row
    std::vector<std::pair<int, int>> best;
  };
  std::vector<Fitted> fitted;
  for (int c = 0; c < model.columnCount(); ++c) {
    if (view->isColumnHidden(c) || ColumnTwips(view, c) <= 0) continue;
    fitted.push_back({c, model.source(c).kind == GridColumnSource::Kind::RowNumber, {}});
  }
  const auto smaller = std::greater<>();
  const auto consider = [&](std::vector<std::pair<int, int>>& best, int r, std::string_view text) {
    const int w = estimate(text);
    if (best.size() < kCandidates) {
      best.emplace_back(w, r);
      std::push_heap(best.begin(), best.end(), smaller);
    } else if (w > best.front().first) {
      std::pop_heap(best.begin(), best.end(), smaller);
      best.back() = {w, r};
      std::push_heap(best.begin(), best.end(), smaller);
    }
  };
  const int rows = model.rowCount();
  const bool numbered = model.resultRows() > 0;  // an empty result's blank row has no number
  // Every row of the columns [first, last) of `fitted`, row by row: one pass over the
  // result's cells, which lie row by row, for all of them. Reads the model only.
  const auto scan = [&](size_t first, size_t last) {
    std::string number = "0";  // the row number, counted up in decimal
    for (int r = 0; r < rows; ++r) {
      if (numbered) {
        size_t i = number.size();
        while (i > 0 && number[i - 1] == '9') number[--i] = '0';
        if (i == 0) {
          number.insert(number.begin(), '1');
        } else {
          ++number[i - 1];
        }
      }
      for (size_t k = first; k < last; ++k) {
        Fitted& f = fitted[k];
        consider(f.best, r,
                 f.rowNumber && numbered ? std::string_view(number) : model.utf8(r, f.column));
      }
    }
  };
  // A large result's columns are scanned in a few threads at once; each column still sees its
  // rows in order, so its candidates are the same.
  constexpr int kRowsPerThreadWorth = 50000;
  const size_t threads =
      rows < kRowsPerThreadWorth
          ? 1
          : std::min<size_t>({fitted.size(), 4, std::max(1u, std::thread::hardware_concurrency())});
  if (threads <= 1) {
    scan(0, fitted.size());
  } else {
    std::vector<std::thread> helpers;
    const size_t per = (fitted.size() + threads - 1) / threads;
    for (size_t first = per; first < fitted.size(); first += per) {
      helpers.emplace_back(scan, first, std::min(fitted.size(), first + per));
    }
    scan(0, std::min(fitted.size(), per));
    for (std::thread& t : helpers) t.join();
  }
  for (Fitted& f : fitted) {
    const int c = f.column;
    std::vector<std::pair<int, int>>& best = f.best;
    // Only candidates near the widest estimate are measured, each text once.
    const int top = best.empty() ? 0 : std::max_element(best.begin(), best.end())->first;
    std::vector<std::string> measured;
    int widest = 0;
    for (const auto& [w, r] : best) {
      if (w <= 0 || w < top - top / 10) continue;
      std::string text(model.utf8(r, c));
      if (std::find(measured.begin(), measured.end(), text) != measured.end()) continue;
      measured.push_back(std::move(text));
      widest = std::max(widest, view->sizeHintForIndex(model.index(r, c)).width());
    }
    // A grid without minima keeps what it has as the least.
    double minimum = ColumnMinimumTwips(view, c);
    if (minimum <= 0) minimum = ColumnTwips(view, c);
    SetColumnTwips(view, c, std::max(minimum, (widest + gridLine) * tpp));
  }
}

}  // namespace hx
