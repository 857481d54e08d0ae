#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// The server's log: where its lines go, and how refusals are summed up.
namespace hx::server {

// Lines go to standard error from a thread of their own, as many at a time as have come:
// a serving thread never waits for the file, and a busy server makes one write per batch
// rather than one per request. A line is out within a few milliseconds, and every line
// is out once the writer is destroyed.
class LogWriter {
 public:
  // `fd` is where the lines go (standard error in the server).
  explicit LogWriter(int fd);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  void Add(std::string_view line) {
    {
      std::unique_lock lock(mutex_);
      // A log that is not being read (a full pipe) holds the requests up, as a direct
      // write would, rather than growing without end.
      room_.wait(lock, [this] { return pending_.size() < kMaxPending; });
      pending_ += line;
      pending_ += '\n';
    }
    // Costs nothing while the writer is busy or gathering: it is not waiting then.
    wake_.notify_one();
  }

 private:
  void Run();
  void WriteAll(const std::string& bytes) const;

  static constexpr std::size_t kMaxPending = 8 << 20;
  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable room_;
  std::string pending_;
  bool stop_ = false;
  std::thread thread_;
};

// The server's lines: to `sink` when there is one (one call at a time), to standard error
// through a LogWriter otherwise.
class ServerLog {
 public:
  explicit ServerLog(std::function<void(const QString&)> sink);

  // Any text: made printable first.
  void Log(const QString& line);
  // A line already made printable.
  void LogPrintable(std::string_view line) {
    if (sink_) {
      std::lock_guard lock(mutex_);
      sink_(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
      return;
    }
    writer_->Add(line);
  }

 private:
  std::function<void(const QString&)> sink_;
  std::mutex mutex_;
  std::optional<LogWriter> writer_;  // only without a sink
};

// Refused connections and requests, one log line per kind: the first at once, later ones
// of the same kind counted and summed up in one line a minute at most.
class RefusalLog {
 public:
  explicit RefusalLog(std::function<void(const QString&)> log) : log_(std::move(log)) {}

  void Note(const QString& kind, const QString& peer);

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Clock::time_point logged{};
    long long unlogged = 0;
    QString lastPeer;
  };
  std::function<void(const QString&)> log_;
  std::mutex mutex_;
  std::map<QString, Entry> entries_;
};

}  // namespace hx::server
