#pragma once

#include "data/connection.h"
#include "data/gateway.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boost::asio {
class io_context;
}

// The serving threads' statements, watched: cancelled past their time, and the loop of a
// thread held by a slow one handed to another thread.
namespace hx::server {

// What one serving thread is doing, read by the supervisor. The thread takes the lock
// twice per statement, the supervisor a few times a second: it is practically never waited
// for.
struct Activity {
  std::mutex mutex;
  Connection* connection = nullptr;  // while a statement runs
  std::chrono::steady_clock::time_point since{};
  std::chrono::steady_clock::time_point nextCancel{};
  bool cancelled = false;
  // The loop this thread runs, and whether another thread took it over meanwhile.
  boost::asio::io_context* loop = nullptr;
  bool handedOver = false;
};

// The database side of one serving thread: its own connection, reused request after request.
struct Worker {
  std::unique_ptr<Gateway> gateway;
  std::uint64_t generation = 0;
  // The signed-in account of the statement being run (hx_user() on SQLite); empty between.
  std::string requestUser;
  // The connection hx_user() is defined on.
  const void* userFunctionOn = nullptr;
  Activity activity;
};

// The worker of the calling thread: every thread that runs the network side serves the
// requests it reads itself, so that a request costs no hand-over between threads.
extern thread_local constinit Worker* tCurrentWorker;

// Thrown out of a loop's handler by a thread whose loop another thread took over while it
// waited for its statement: the thread leaves the loop and becomes a spare.
struct LoopHandedOver {};

class Supervisor {
 public:
  using Clock = std::chrono::steady_clock;

  // A statement past `statementTimeout` (none when 0) is cancelled; a loop whose thread
  // is in a statement for `handOverAfter` goes to `handOver`.
  Supervisor(std::chrono::milliseconds statementTimeout, std::chrono::milliseconds handOverAfter,
             std::function<void(boost::asio::io_context&)> handOver);
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  void Start();
  void Stop();
  // The server stops: every running statement is cancelled now, and every one that begins
  // later at once.
  void CancelAll();
  bool cancellingAll() const { return cancelAll_; }
  // Statements running now.
  int running();

  // The workers watched: each serving thread's, for as long as the thread runs.
  void Register(Worker& w);
  void Unregister(Worker& w);

  void BeginStatement(Worker& w, Connection* connection) {
    {
      std::lock_guard lock(w.activity.mutex);
      w.activity.connection = connection;
      w.activity.since = Clock::now();
      w.activity.nextCancel = cancelAll_ ? w.activity.since : w.activity.since + statementTimeout_;
      w.activity.cancelled = false;
    }
    // Both sequentially consistent: either the supervisor sees the count move or this
    // thread sees it asleep, so a statement is never left unwatched.
    ++statementsBegun_;
    if (asleep_) {
      std::lock_guard lock(mutex_);
      cv_.notify_one();
    }
  }

  // True when the statement was cancelled. No cancel reaches the connection afterwards.
  static bool EndStatement(Worker& w) {
    std::lock_guard lock(w.activity.mutex);
    if (!w.activity.connection) return false;  // ended before
    w.activity.connection = nullptr;
    return w.activity.cancelled;
  }

  // Leaves the loop when it was given to another thread while this one ran a statement.
  static void LeaveLoopIfHandedOver() {
    Worker* w = tCurrentWorker;
    if (!w) return;
    bool handedOver = false;
    {
      std::lock_guard slot(w->activity.mutex);
      handedOver = w->activity.handedOver;
    }
    if (handedOver) throw LoopHandedOver{};
  }

 private:
  void Run();

  const std::chrono::milliseconds statementTimeout_;
  const std::chrono::milliseconds handOverAfter_;
  const std::function<void(boost::asio::io_context&)> handOver_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::atomic<bool> cancelAll_{false};
  std::atomic<bool> asleep_{false};
  std::atomic<std::uint64_t> statementsBegun_{0};
  std::mutex workersMutex_;
  std::vector<Worker*> workers_;
};

}  // namespace hx::server
