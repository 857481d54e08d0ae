#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hx::server {

struct ThrottleSettings {
  // Replies to a failing key are slowed from this score on (250 ms, doubling up to 4 s) ...
  int delayFrom = 3;
  // ... and the key is blocked for blockFor when its score reaches this.
  int blockAt = 10;
  // The score goes up by one per failure and down by blockAt per window, continuously: a
  // steady blockAt failures per window are what a key can keep up without being blocked.
  std::chrono::milliseconds window{300'000};
  std::chrono::milliseconds blockFor{300'000};
  // Most keys remembered; the one failed least recently goes first when full.
  std::size_t capacity = 65'536;
};

// Failed authentications per key: an address ("a:" AddressKey, "s:" SignInAddressKey), a
// site account ("u:" UserKey) or a request-authentication key ("k:" KeyKey). Nothing a success does
// wipes a score; only time does. Look-ups and updates are O(1): one hash look-up in one of 16
// shards, each under its own lock.
class AuthThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit AuthThrottle(ThrottleSettings settings);

  static std::string AddressKey(std::string_view ip) { return Prefixed("a:", ip); }
  static std::string UserKey(std::string_view account) { return Prefixed("u:", account); }
  static std::string KeyKey(std::string_view name) { return Prefixed("k:", name); }
  // The failed sign-ins of an address: only ever slowed.
  static std::string SignInAddressKey(std::string_view ip) { return Prefixed("s:", ip); }

  bool Blocked(std::string_view key) {
    // Nobody has failed lately: the common case takes no lock.
    if (count_.load(std::memory_order_relaxed) == 0) return false;
    return Blocked(key, Clock::now());
  }
  bool Blocked(std::string_view key, Clock::time_point now);

  struct Verdict {
    std::chrono::milliseconds delay{0};
    // This failure started the block.
    bool nowBlocked = false;
    bool blocked = false;
  };
  Verdict Fail(std::string_view key) { return Fail(key, Clock::now()); }
  Verdict Fail(std::string_view key, Clock::time_point now);

  // The key's score at `now`; 0 for a key not remembered.
  double Score(std::string_view key, Clock::time_point now);
  std::size_t size() const { return count_.load(std::memory_order_relaxed); }

 private:
  static std::string Prefixed(const char* prefix, std::string_view text) {
    std::string out(prefix);
    out += text;
    return out;
  }
  struct Entry {
    std::string key;
    double score = 0;
    Clock::time_point updated{};
    Clock::time_point blockedUntil{};
  };
  struct Shard {
    std::mutex mutex;
    // Most recently failed first.
    std::list<Entry> order;
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index;
  };
  Shard& ShardOf(std::string_view key) {
    return shards_[std::hash<std::string_view>{}(key) % shards_.size()];
  }
  // The entry's score brought to `now`.
  void Decay(Entry& e, Clock::time_point now) const;

  const ThrottleSettings settings_;
  const std::size_t perShard_;
  std::array<Shard, 16> shards_;
  // Keys remembered, readable without a lock.
  std::atomic<std::size_t> count_{0};
};

}  // namespace hx::server
