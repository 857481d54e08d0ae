#include "server/throttle.h"

#include <algorithm>
#include <cmath>

namespace hx::server {

namespace {
// A burst of failures counts whole: what decayed within it (a second or so at the
// defaults) does not put the block or a delay off by one.
constexpr double kSlack = 0.05;
}  // namespace

AuthThrottle::AuthThrottle(ThrottleSettings settings)
    : settings_(settings), perShard_(std::max<std::size_t>(1, (settings.capacity + 15) / 16)) {}

void AuthThrottle::Decay(Entry& e, Clock::time_point now) const {
  if (now <= e.updated) return;
  const double windows = std::chrono::duration<double>(now - e.updated).count() /
                         std::chrono::duration<double>(settings_.window).count();
  e.score = std::max(0.0, e.score - windows * settings_.blockAt);
  e.updated = now;
}

bool AuthThrottle::Blocked(std::string_view key, Clock::time_point now) {
  Shard& shard = ShardOf(key);
  std::lock_guard lock(shard.mutex);
  const auto it = shard.index.find(key);
  return it != shard.index.end() && now < it->second->blockedUntil;
}

double AuthThrottle::Score(std::string_view key, Clock::time_point now) {
  Shard& shard = ShardOf(key);
  std::lock_guard lock(shard.mutex);
  const auto it = shard.index.find(key);
  if (it == shard.index.end()) return 0;
  Entry copy = *it->second;
  Decay(copy, now);
  return copy.score;
}

AuthThrottle::Verdict AuthThrottle::Fail(std::string_view key, Clock::time_point now) {
  Shard& shard = ShardOf(key);
  std::lock_guard lock(shard.mutex);
  auto it = shard.index.find(key);
  std::list<Entry>::iterator entry;
  if (it != shard.index.end()) {
    entry = it->second;
    shard.order.splice(shard.order.begin(), shard.order, entry);
  } else {
    if (shard.index.size() >= perShard_) {
      // Full: the key failed least recently makes room.
      shard.index.erase(shard.order.back().key);
      shard.order.pop_back();
      count_.fetch_sub(1, std::memory_order_relaxed);
    }
    shard.order.push_front(Entry{std::string(key), 0, now, {}});
    entry = shard.order.begin();
    shard.index.emplace(entry->key, entry);
    count_.fetch_add(1, std::memory_order_relaxed);
  }
  Entry& e = *entry;
  Decay(e, now);
  // A key kept failing through its block is blocked again as soon as it ends.
  e.score = std::min(e.score + 1, static_cast<double>(settings_.blockAt));
  Verdict v;
  const bool blocked = now < e.blockedUntil;
  if (!blocked && e.score + kSlack >= settings_.blockAt) {
    e.blockedUntil = now + settings_.blockFor;
    v.nowBlocked = true;
  }
  v.blocked = now < e.blockedUntil;
  const int whole = static_cast<int>(std::floor(e.score + kSlack));
  if (whole >= settings_.delayFrom) {
    v.delay = std::chrono::milliseconds(250 << std::min(whole - settings_.delayFrom, 4));
  }
  return v;
}

}  // namespace hx::server
