#pragma once

#include "server/app_server.h"
#include "server/outcome.h"
#include "server/server_log.h"
#include "server/statement_runner.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The nonces of accepted requests, remembered so that no request runs twice.
namespace hx::server {

// Nonces seen in this process, kept as long as their timestamp is acceptable; forgotten by
// the second of their expiry, so that forgetting costs no scan of the rest. A nonce is
// kept as its 128 bits, not as text: no allocation per request for the set.
class MemoryNonces {
 public:
  // False when `nonce` (32 lower-case hex digits, checked before) was seen before and has
  // not expired; `expires` in Unix seconds.
  bool Add(std::string_view nonce, std::int64_t expires) {
    const Key key = KeyOf(nonce);
    // Nonces are random: their low bits spread them over the shards evenly.
    Shard& shard = shards_[key.low % kShards];
    std::lock_guard lock(shard.mutex);
    const std::int64_t now = UnixSeconds();
    while (!shard.byExpiry.empty() && shard.byExpiry.begin()->first < now) {
      for (const Key& old : shard.byExpiry.begin()->second) shard.seen.erase(old);
      shard.byExpiry.erase(shard.byExpiry.begin());
    }
    if (!shard.seen.insert(key).second) return false;
    shard.byExpiry[expires].push_back(key);
    return true;
  }

 private:
  struct Key {
    std::uint64_t high = 0, low = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return static_cast<std::size_t>(k.low ^ k.high); }
  };
  static Key KeyOf(std::string_view hex) {
    Key k;
    for (std::size_t i = 0; i < hex.size() && i < 32; ++i) {
      const char c = hex[i];
      const std::uint64_t digit =
          c <= '9' ? static_cast<std::uint64_t>(c - '0') : static_cast<std::uint64_t>(c - 'a' + 10);
      std::uint64_t& half = i < 16 ? k.high : k.low;
      half = half << 4 | (digit & 0xF);
    }
    return k;
  }

  // One lock per shard, so that serving threads seldom wait for each other.
  static constexpr std::size_t kShards = 16;
  struct Shard {
    std::mutex mutex;
    std::unordered_set<Key, KeyHash> seen;
    std::map<std::int64_t, std::vector<Key>> byExpiry;
  };
  std::array<Shard, kShards> shards_;
};

// Nonces of concurrent requests go into the database together: one statement, one commit
// and one wait for the disk for many requests, where a statement each had every serving
// thread queue for the single writer SQLite allows. Whoever comes while no batch is being
// written writes the batch of everyone waiting, its own included; the rest wait for it.
class NonceBatcher {
 public:
  // nullopt: the nonce is new; otherwise the request's refusal.
  using Result = std::optional<Outcome>;
  struct Entry {
    std::string nonce;
    std::int64_t expires = 0;
    Result result{};
    bool done = false;  // under the batcher's lock
  };
  static constexpr std::size_t kMaxBatch = 256;

  // `write` gives every entry of a batch its result and must not throw.
  template <class Write>
  Result Submit(std::string nonce, std::int64_t expires, Write&& write) {
    Entry entry{std::move(nonce), expires};
    std::unique_lock lock(mutex_);
    pending_.push_back(&entry);
    while (!entry.done) {
      if (writing_) {
        wake_.wait(lock);
        continue;
      }
      writing_ = true;
      const std::size_t n = std::min(pending_.size(), kMaxBatch);
      std::vector<Entry*> batch(pending_.begin(), pending_.begin() + static_cast<long>(n));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
      lock.unlock();
      write(batch);
      lock.lock();
      for (Entry* e : batch) e->done = true;
      writing_ = false;
      wake_.notify_all();
    }
    return std::move(entry.result);
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Entry*> pending_;
  bool writing_ = false;
};

// The replay check of authenticated requests, in the store the options name: table
// HX_NONCE of the database (through the calling thread's worker) or this process's memory.
class NonceStore {
 public:
  NonceStore(const ServerOptions& options, StatementRunner& runner, ServerLog& log)
      : options_(options), runner_(runner), log_(log) {}

  // Remembers the nonce of a request stamped `stamp`; the refusal when it was seen before
  // (or the database failed).
  std::optional<Outcome> Remember(Worker& w, const std::string& nonce, std::int64_t stamp) {
    const std::int64_t expires = stamp + options_.clockSkew.count();
    if (options_.replayStore == ReplayStore::Memory) {
      if (memory_.Add(nonce, expires)) return std::nullopt;
      return Replayed();
    }
    return batcher_.Submit(nonce, expires,
                           [&](std::vector<NonceBatcher::Entry*>& batch) { Write(w, batch); });
  }

 private:
  static Outcome Replayed();
  // One batch of nonces, on the writing thread's own connection; a result for each.
  void Write(Worker& w, std::vector<NonceBatcher::Entry*>& batch);
  // One nonce on its own; nullopt when it was new.
  std::optional<Outcome> Insert(Worker& w, const std::string& nonce, std::int64_t expires);
  // Expired nonces go, once a minute at most.
  void Purge(Gateway& g);

  const ServerOptions& options_;
  StatementRunner& runner_;
  ServerLog& log_;
  MemoryNonces memory_;
  NonceBatcher batcher_;
  std::atomic<std::int64_t> lastPurge_{0};
};

}  // namespace hx::server
