#include "data/row_stream.h"

#include <exception>
#include <utility>

namespace hx {

RowStream::RowStream(std::unique_ptr<Connection> connection, QString sql, std::size_t firstRows,
                     std::size_t batchRows, std::function<void()> notify)
    : connection_(std::move(connection)), notify_(std::move(notify)) {
  thread_ = std::thread(&RowStream::read, this, std::move(sql), firstRows, batchRows);
}

RowStream::~RowStream() {
  cancel();
  if (thread_.joinable()) thread_.join();
}

void RowStream::read(QString sql, std::size_t firstRows, std::size_t batchRows) {
  std::optional<DatabaseError> failure;
  try {
    connection_->queryInBatches(sql, firstRows, batchRows, [this](ResultSet&& batch) {
      bool first = false;
      {
        const std::lock_guard lock(mutex_);
        if (cancelled_) return false;
        first = batches_.empty();
        batches_.push_back(std::move(batch));
      }
      changed_.notify_all();
      if (first && notify_) notify_();
      return true;
    });
  } catch (const DatabaseError& e) {
    failure = e;
  } catch (const std::exception& e) {  // out of memory, say: the reading fails, not the program
    failure = DatabaseError(QStringLiteral("HY001"), 0, QString::fromLocal8Bit(e.what()));
  }
  {
    const std::lock_guard lock(mutex_);
    if (!cancelled_) error_ = std::move(failure);
    ended_ = true;
  }
  // Done with the connection: a server's session is not kept while the rows wait.
  connection_->close();
  changed_.notify_all();
  if (notify_) notify_();
}

void RowStream::cancel() {
  const std::lock_guard lock(mutex_);
  if (cancelled_) return;
  cancelled_ = true;
  batches_.clear();
  if (!ended_) connection_->cancel();
}

std::vector<ResultSet> RowStream::take() {
  std::vector<ResultSet> out;
  const std::lock_guard lock(mutex_);
  out.reserve(batches_.size());
  for (ResultSet& b : batches_) out.push_back(std::move(b));
  batches_.clear();
  return out;
}

void RowStream::waitForBatch() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ended_ || !batches_.empty(); });
}

bool RowStream::ended() const {
  const std::lock_guard lock(mutex_);
  return ended_;
}

bool RowStream::cancelled() const {
  const std::lock_guard lock(mutex_);
  return cancelled_;
}

std::optional<DatabaseError> RowStream::error() const {
  const std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace hx
