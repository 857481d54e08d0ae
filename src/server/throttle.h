#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace hx::server {

// Failed authentications per address: slowed replies, then the address refused for a while.
class AuthThrottle {
 public:
  // Replies to an address are slowed from its `delayFrom`-th failure on, and the address is
  // refused for `blockFor` at its `blockAt`-th.
  AuthThrottle(int delayFrom, int blockAt, std::chrono::milliseconds blockFor)
      : delayFrom_(delayFrom), blockAt_(blockAt), blockFor_(blockFor) {}

  bool Blocked(const std::string& ip) {
    // Nobody has failed lately: the common case takes no lock.
    if (count_.load(std::memory_order_relaxed) == 0) return false;
    return BlockedLocked(ip);
  }

  struct Verdict {
    std::chrono::milliseconds delay{0};
    // This failure started the block.
    bool nowBlocked = false;
  };
  Verdict Fail(const std::string& ip);

  // An authenticated request: the address's failures are forgotten, unless it is blocked,
  // which only time ends.
  void Succeed(const std::string& ip) {
    if (count_.load(std::memory_order_relaxed) == 0) return;
    SucceedLocked(ip);
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    int failures = 0;
    Clock::time_point last{};
    Clock::time_point blockedUntil{};
  };

  bool BlockedLocked(const std::string& ip);
  void SucceedLocked(const std::string& ip);
  void Purge(Clock::time_point now);

  const int delayFrom_;
  const int blockAt_;
  const std::chrono::milliseconds blockFor_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  // entries_.size(), readable without the lock.
  std::atomic<std::size_t> count_{0};
};

}  // namespace hx::server
