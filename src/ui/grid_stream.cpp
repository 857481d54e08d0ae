/*
 * Feeds a result grid from a running query. start() waits for the first batch and puts it in the
 * model; later batches are announced by a callback that posts drain(), which moves them into the
 * model, ends the stream and tells the listeners. waitForWhole() and waitForRow() call the same
 * drain() from a waiting loop instead of the event loop. state_ says how far the reading is and
 * decides what the count panel shows.
 */
#include "ui/grid_stream.h"

#include "data/error_text.h"
#include "data/gateway.h"
#include "data/row_stream.h"
#include "ui/result_grid.h"

#include <QLabel>
#include <QPointer>

#include <utility>
#include <vector>

namespace hx {

GridStream::GridStream(ResultGridModel& model, QObject* parent) : QObject(parent), model_(model) {}

GridStream::~GridStream() { stream_.reset(); }

void GridStream::setCountPanel(QLabel* panel) {
  countPanel_ = panel;
  showCount();
}

void GridStream::showCount() {
  if (countPanel_ == nullptr) return;
  const int rows = model_.resultRows();
  switch (state_) {
    case State::Idle:
      countPanel_->clear();
      break;
    case State::Streaming:
      countPanel_->setText(QStringLiteral("讀取中 %1 筆").arg(rows));
      break;
    case State::Complete:
      countPanel_->setText(QStringLiteral("共 %1 筆").arg(rows));
      break;
    case State::Stopped:
      countPanel_->setText(QStringLiteral("未讀完 %1 筆").arg(rows));
      break;
  }
}

// Only a reading under way becomes Stopped; an idle or complete list keeps its state.
void GridStream::cancel() {
  if (stream_) {
    stream_->cancel();
    stream_.reset();
  }
  if (state_ == State::Streaming) state_ = State::Stopped;
  showCount();
}

void GridStream::clear() {
  cancel();
  model_.clear();
  state_ = State::Idle;
  showCount();
}

void GridStream::start(Gateway& gateway, const QString& sql) {
  cancel();
  std::unique_ptr<Connection> reader = gateway.OpenReader();
  if (!reader) {
    // Remote: one reply with every row.
    const ResultLease lease(gateway);
    gateway.OpenQuery(sql);
    model_.setResult(std::move(gateway.SharedResult()));
    state_ = State::Complete;
    showCount();
    return;
  }
  const QString text = gateway.ForEngine(sql);
  // Only the first batch is waited for; later ones are posted to this object's thread.
  const QPointer<GridStream> self(this);
  const auto notify = [self] {
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (self) self->drain();
        },
        Qt::QueuedConnection);
  };
  std::unique_ptr<RowStream> stream;
  std::vector<ResultSet> batches;
  // A query changes nothing: one whose connection was lost is asked again, once.
  for (int attempt = 1;; ++attempt) {
    stream = std::make_unique<RowStream>(std::move(reader), text, kFirstRows, kBatchRows, notify);
    stream->waitForBatch();
    batches = stream->take();
    if (!batches.empty()) break;
    const std::optional<DatabaseError> error = stream->error();
    stream.reset();
    if (!error) throw DatabaseError(QStringLiteral("HY000"), 0, QStringLiteral("查詢沒有結果"));
    // A lost connection on attempt 1 opens a new reader and asks again; any error on attempt 2 is
    // thrown.
    if (attempt > 1 || !IsConnectionFailure(KindOf(*error))) throw *error;
    reader = gateway.OpenReader();
  }
  // On this path the model is first touched here, so a throw above leaves the grid's rows as they
  // were.
  model_.setResult(std::move(batches.front()));
  for (size_t i = 1; i < batches.size(); ++i) model_.appendRows(std::move(batches[i]));
  stream_ = std::move(stream);
  state_ = State::Streaming;
  showCount();
  if (stream_->ended() && !stream_->error()) {
    drain();  // a small list is whole already
  } else if (stream_->ended()) {
    // The failure is posted, so onFailed is called after start() has returned.
    QMetaObject::invokeMethod(this, &GridStream::drain, Qt::QueuedConnection);
  }
}

void GridStream::drain() {
  if (!stream_ || draining_) return;
  draining_ = true;
  const bool ended = stream_->ended();  // before taking: no batch comes after the end
  std::vector<ResultSet> batches = stream_->take();
  const int before = model_.resultRows();
  for (ResultSet& b : batches) model_.appendRows(std::move(b));
  const int after = model_.resultRows();
  std::optional<DatabaseError> error;
  if (ended) {
    error = stream_->error();
    stream_.reset();
    state_ = error ? State::Stopped : State::Complete;
  }
  showCount();
  // Cleared before the listeners run, so that one of them may call waitForWhole() or waitForRow().
  draining_ = false;
  // With 256 rows held and 100 added, this tells rows 256 to 355.
  if (after > before && onRows) onRows(before, after - 1);
  if (ended && error && onFailed) onFailed(*error);
  if (ended && !error && onComplete) onComplete();
}

bool GridStream::waitForWhole() {
  while (state_ == State::Streaming && stream_ && !draining_) {
    stream_->waitForBatch();
    drain();
  }
  // Idle counts as whole: nothing is being read.
  return state_ == State::Complete || state_ == State::Idle;
}

int GridStream::waitForRow(int from, const std::function<bool(int row)>& wanted) {
  for (int row = from;;) {
    for (; row < model_.resultRows(); ++row) {
      if (wanted(row)) return row;
    }
    // While drain() is running, a nested drain() takes nothing, so waiting here would loop without
    // end.
    if (state_ != State::Streaming || !stream_ || draining_) return -1;
    stream_->waitForBatch();
    drain();
  }
}

}  // namespace hx
