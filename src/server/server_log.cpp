/*
 * Gathers log lines in a buffer that one writer thread empties in batches, and thins out repeated
 * refusals. ServerLog settles at construction whether lines go to the sink or the writer; with a
 * sink no thread is started.
 */
#include "server/server_log.h"

#include "server/log_text.h"

#include <cerrno>

#include <unistd.h>

namespace hx::server {

// thread_ is the last member declared, so the mutex, conditions and buffer exist before Run() uses
// them.
LogWriter::LogWriter(int fd) : fd_(fd), thread_([this] { Run(); }) {}

LogWriter::~LogWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void LogWriter::Run() {
  std::string batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, all written
    batch.swap(pending_);
    // The write runs without the lock, so Add() can go on filling pending_ meanwhile.
    lock.unlock();
    room_.notify_all();
    WriteAll(batch);
    batch.clear();
    // Let the next batch gather instead of waking for every line.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    lock.lock();
  }
}

void LogWriter::WriteAll(const std::string& bytes) const {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Any other failure drops the rest of this batch instead of retrying.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

ServerLog::ServerLog(std::function<void(const QString&)> sink) : sink_(std::move(sink)) {
  if (!sink_) writer_.emplace(STDERR_FILENO);
}

void ServerLog::Log(const QString& line) {
  std::string clean;
  AppendPrintable(clean, line.toStdString(), 2000);
  LogPrintable(clean);
}

void RefusalLog::Note(const QString& kind, const QString& peer) {
  const Clock::time_point now = Clock::now();
  QString line;
  {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[kind];
    // Refusals of one kind at 0, 10, 20 and 70 seconds give two lines, the second with "2 more".
    if (e.logged != Clock::time_point{} && now - e.logged < std::chrono::minutes(1)) {
      ++e.unlogged;
      e.lastPeer = peer;
      return;
    }
    line = e.unlogged > 0 ? QStringLiteral(
                                "refused %1: %2 (and %3 more since the last line, "
                                "the latest from %4)")
                                .arg(kind, peer)
                                .arg(e.unlogged)
                                .arg(e.lastPeer)
                          : QStringLiteral("refused %1: %2").arg(kind, peer);
    e.logged = now;
    e.unlogged = 0;
  }
  // Called after the lock is released, so a slow log does not block other callers of Note().
  log_(line);
}

}  // namespace hx::server
