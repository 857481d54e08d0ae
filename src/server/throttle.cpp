#include "server/throttle.h"

#include <algorithm>
#include <iterator>

namespace hx::server {

bool AuthThrottle::BlockedLocked(const std::string& ip) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(ip);
  if (it == entries_.end() || it->second.blockedUntil == Clock::time_point{}) return false;
  if (Clock::now() < it->second.blockedUntil) return true;
  entries_.erase(it);  // the block ran out: a fresh start
  count_ = entries_.size();
  return false;
}

AuthThrottle::Verdict AuthThrottle::Fail(const std::string& ip) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  if (entries_.size() > 100'000) Purge(now);
  Entry& e = entries_[ip];
  // Failures are forgotten after a quiet spell as long as a block.
  if (e.last != Clock::time_point{} && now - e.last > blockFor_) e.failures = 0;
  e.last = now;
  ++e.failures;
  Verdict v;
  if (e.failures >= blockAt_) {
    v.nowBlocked = e.blockedUntil == Clock::time_point{};
    e.blockedUntil = now + blockFor_;
  }
  if (e.failures >= delayFrom_) {
    const int steps = std::min(e.failures - delayFrom_, 4);
    v.delay = std::chrono::milliseconds(250 << steps);
  }
  count_ = entries_.size();
  return v;
}

void AuthThrottle::SucceedLocked(const std::string& ip) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(ip);
  if (it != entries_.end() && it->second.blockedUntil == Clock::time_point{}) entries_.erase(it);
  count_ = entries_.size();
}

void AuthThrottle::Purge(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    const bool expired = it->second.blockedUntil != Clock::time_point{}
                             ? now >= it->second.blockedUntil
                             : now - it->second.last > blockFor_;
    it = expired ? entries_.erase(it) : std::next(it);
  }
}

}  // namespace hx::server
