#pragma once

#include "data/connection.h"
#include "data/database_error.h"
#include "data/result_set.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace hx {

// Reads one query on a connection of its own, in a thread of its own, and keeps its rows in
// batches until the thread that started it takes them. A list read this way shows its
// first rows at once and leaves the window's own connection free for its other requests
// and its writes meanwhile; a statement open on that connection would hold a SQLite write
// uncommitted, and libpq cannot run a second one beside it.
class RowStream {
 public:
  // Starts reading at once. `notify` is called from the reading thread when a batch comes
  // where none was waiting, and once at the end; it may only post to the other thread.
  RowStream(std::unique_ptr<Connection> connection, QString sql, std::size_t firstRows,
            std::size_t batchRows, std::function<void()> notify);
  // Cancels the reading and waits for the thread.
  ~RowStream();
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;

  // Stops the reading: no batch is kept after this, and a statement running is cancelled.
  void cancel();
  // The batches read so far, in order, moved out.
  std::vector<ResultSet> take();
  // Blocks until a batch waits or the reading has ended.
  void waitForBatch();
  // True once the reading has ended: every row read, failed or cancelled.
  bool ended() const;
  bool cancelled() const;
  // The failure that ended the reading; none after a cancel.
  std::optional<DatabaseError> error() const;

 private:
  void read(QString sql, std::size_t firstRows, std::size_t batchRows);

  std::unique_ptr<Connection> connection_;
  std::function<void()> notify_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ResultSet> batches_;
  bool ended_ = false;
  bool cancelled_ = false;
  std::optional<DatabaseError> error_;
  std::thread thread_;  // last: started once the rest is in place
};

}  // namespace hx
