/*
 * Watches running statements from a thread of its own. BeginStatement puts a worker's connection
 * into its Activity and EndStatement takes it out; between the two, Run may cancel the statement
 * or pass the worker's loop to handOver_. Cancels are made under the activity's lock, so none can
 * follow EndStatement. Where both locks are needed, workersMutex_ is taken before an activity's
 * mutex.
 */
#include "server/supervisor.h"

#include <algorithm>

namespace hx::server {

thread_local constinit Worker* tCurrentWorker = nullptr;

Supervisor::Supervisor(std::chrono::milliseconds statementTimeout,
                       std::chrono::milliseconds handOverAfter,
                       std::function<void(boost::asio::io_context&)> handOver)
    : statementTimeout_(statementTimeout),
      handOverAfter_(handOverAfter),
      handOver_(std::move(handOver)) {}

Supervisor::~Supervisor() { Stop(); }

void Supervisor::Start() {
  stop_ = false;
  cancelAll_ = false;
  thread_ = std::thread([this] { Run(); });
}

void Supervisor::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void Supervisor::CancelAll() {
  // Set before the walk: a statement that begins after its worker was passed over sees the flag in
  // BeginStatement and is due for cancelling at once.
  cancelAll_ = true;
  {
    std::lock_guard registry(workersMutex_);
    const Clock::time_point now = Clock::now();
    for (Worker* w : workers_) {
      std::lock_guard slot(w->activity.mutex);
      if (!w->activity.connection) continue;
      w->activity.connection->cancel();
      w->activity.cancelled = true;
      // Again by the supervisor's thread, in case it had not started yet.
      w->activity.nextCancel = now + std::chrono::milliseconds(100);
    }
  }
  std::lock_guard lock(mutex_);
  cv_.notify_one();
}

int Supervisor::running() {
  std::lock_guard registry(workersMutex_);
  int n = 0;
  for (Worker* w : workers_) {
    std::lock_guard slot(w->activity.mutex);
    if (w->activity.connection) ++n;
  }
  return n;
}

void Supervisor::Register(Worker& w) {
  std::lock_guard lock(workersMutex_);
  workers_.push_back(&w);
}

void Supervisor::Unregister(Worker& w) {
  std::lock_guard lock(workersMutex_);
  // The worker must be registered, since erasing end() is undefined.
  workers_.erase(std::find(workers_.begin(), workers_.end(), &w));
}

// Cancels statements past their time (again every 100 ms, in case one had not started
// yet), and gives the loop of a thread held by a slow statement to another thread. Looks
// every 10 ms while statements run; sleeps after a quiet second.
void Supervisor::Run() {
  std::unique_lock lock(mutex_);
  std::uint64_t seen = statementsBegun_;
  Clock::time_point lastBusy = Clock::now();
  while (!stop_) {
    if (Clock::now() - lastBusy > std::chrono::seconds(1)) {
      asleep_ = true;
      cv_.wait(lock, [&] { return stop_ || statementsBegun_ != seen; });
      asleep_ = false;
      lastBusy = Clock::now();
    } else {
      cv_.wait_for(lock, std::chrono::milliseconds(10));
    }
    if (stop_) break;
    // BeginStatement and Stop may need mutex_, so it is not held during the walk.
    lock.unlock();
    const Clock::time_point now = Clock::now();
    if (statementsBegun_ != seen) {
      seen = statementsBegun_;
      lastBusy = now;
    }
    std::vector<boost::asio::io_context*> handOver;
    {
      std::lock_guard registry(workersMutex_);
      for (Worker* w : workers_) {
        std::lock_guard slot(w->activity.mutex);
        Activity& a = w->activity;
        if (!a.connection) continue;
        lastBusy = now;
        // With a time-out of 0, nextCancel equals the start time, so the first test is what keeps
        // such statements running. With 5000 ms, cancels come from 5000 ms on, about 100 ms apart.
        if ((statementTimeout_.count() > 0 || cancelAll_) && now >= a.nextCancel) {
          a.connection->cancel();
          a.cancelled = true;
          a.nextCancel = now + std::chrono::milliseconds(100);
        }
        if (!a.handedOver && a.loop && now - a.since >= handOverAfter_) {
          a.handedOver = true;
          handOver.push_back(a.loop);
        }
      }
    }
    // Called with no lock held, so the callback may register a worker.
    for (boost::asio::io_context* loop : handOver) handOver_(*loop);
    lock.lock();
  }
}

}  // namespace hx::server
