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
#include <thread>
#include <unordered_set>
#include <vector>

// The nonces of accepted requests, remembered so that no request runs twice.
namespace hx::server {

// Nonces seen in this process, kept as long as their timestamp is acceptable, in sets by
// ten seconds of expiry: a whole set goes, its memory with it, once its last second has
// passed, so that forgetting costs no scan and no set grows with the whole window. A
// replay carries the timestamp of its original (the MAC covers it), so the one set of its
// expiry is the only one to look in. A nonce is kept as its 128 bits, not as text.
class MemoryNonces {
 public:
  static constexpr std::int64_t kBucketSeconds = 10;
  enum class Result { Added, Seen, Full };

  explicit MemoryNonces(std::size_t maxNonces = std::size_t{4} << 20) : max_(maxNonces) {}

  // `nonce` (32 lower-case hex digits, checked before), expiring at `expires` (Unix
  // seconds): Seen when it was taken before and has not expired, Full when the store holds
  // its most nonces.
  Result Add(std::string_view nonce, std::int64_t expires, std::int64_t now = UnixSeconds()) {
    const Key key = KeyOf(nonce);
    // Nonces are random: their low bits spread them over the shards evenly.
    Shard& shard = shards_[key.low % kShards];
    Buckets gone;
    Result result = Result::Added;
    {
      std::lock_guard lock(shard.mutex);
      DropExpired(shard, now, gone);
      auto& bucket = shard.buckets[expires / kBucketSeconds];
      if (bucket.contains(key)) {
        result = Result::Seen;
      } else if (count_.fetch_add(1) >= max_) {
        --count_;
        result = Result::Full;
      } else {
        bucket.insert(key);
      }
    }
    // The sets of the other shards, once a second.
    std::int64_t last = lastSweep_;
    if (now > last && lastSweep_.compare_exchange_strong(last, now)) Sweep(now);
    return result;  // `gone` is freed here, outside the lock
  }

  // Forgets the nonces expired by `now` in every shard, giving their memory back.
  void Sweep(std::int64_t now = UnixSeconds()) {
    for (Shard& shard : shards_) {
      Buckets gone;
      std::lock_guard lock(shard.mutex);
      DropExpired(shard, now, gone);
    }
  }

  std::size_t size() const { return count_; }
  // Sets held, in all shards.
  std::size_t buckets() {
    std::size_t n = 0;
    for (Shard& shard : shards_) {
      std::lock_guard lock(shard.mutex);
      n += shard.buckets.size();
    }
    return n;
  }

 private:
  struct Key {
    std::uint64_t high = 0, low = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return static_cast<std::size_t>(k.low ^ k.high); }
  };
  using Buckets = std::map<std::int64_t, std::unordered_set<Key, KeyHash>>;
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
    // By expiry / kBucketSeconds.
    Buckets buckets;
  };

  // Under the shard's lock: moves the sets whose every nonce expired before `now` to
  // `gone`, to be freed after the lock.
  void DropExpired(Shard& shard, std::int64_t now, Buckets& gone) {
    while (!shard.buckets.empty() &&
           (shard.buckets.begin()->first + 1) * kBucketSeconds - 1 < now) {
      auto node = shard.buckets.extract(shard.buckets.begin());
      count_ -= node.mapped().size();
      gone.insert(std::move(node));
    }
  }

  const std::size_t max_;
  std::atomic<std::size_t> count_{0};
  std::atomic<std::int64_t> lastSweep_{0};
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
      : options_(options), runner_(runner), log_(log), memory_(options.maxMemoryNonces) {}

  // The memory store forgets everything with the process, so it takes no request signed
  // before it started: none that an earlier process may have carried out. A timestamp
  // has whole seconds, so the second of the start is refused as well; Open() waits for
  // the next one, so that a request signed once the server listens is taken.
  void Open(std::int64_t now = UnixSeconds()) {
    if (options_.replayStore != ReplayStore::Memory) return;
    startSecond_ = now;
    while (UnixSeconds() <= now) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Remembers the nonce of a request stamped `stamp`; the refusal when it was seen before
  // (or the database failed).
  std::optional<Outcome> Remember(Worker& w, const std::string& nonce, std::int64_t stamp) {
    const std::int64_t expires = stamp + options_.clockSkew.count();
    if (options_.replayStore == ReplayStore::Memory) {
      if (stamp <= startSecond_) return SignedBeforeStart();
      switch (memory_.Add(nonce, expires)) {
        case MemoryNonces::Result::Added:
          return std::nullopt;
        case MemoryNonces::Result::Seen:
          return Replayed();
        case MemoryNonces::Result::Full:
          return Full();
      }
    }
    return batcher_.Submit(nonce, expires,
                           [&](std::vector<NonceBatcher::Entry*>& batch) { Write(w, batch); });
  }

 private:
  static Outcome Replayed();
  static Outcome SignedBeforeStart();
  Outcome Full() const;
  // One batch of nonces, on the writing thread's own connection; a result for each.
  void Write(Worker& w, std::vector<NonceBatcher::Entry*>& batch);
  // One nonce on its own; nullopt when it was new.
  std::optional<Outcome> Insert(Worker& w, const std::string& nonce, std::int64_t expires);
  // Expired nonces go, once a minute at most.
  void Purge(Gateway& g);

 public:
  // For the server's housekeeping, once a second: the memory store's expired nonces go
  // even while no request comes.
  void Sweep() {
    if (options_.replayStore == ReplayStore::Memory) memory_.Sweep();
  }
  MemoryNonces& memory() { return memory_; }

 private:
  const ServerOptions& options_;
  StatementRunner& runner_;
  ServerLog& log_;
  MemoryNonces memory_;
  std::int64_t startSecond_ = 0;
  NonceBatcher batcher_;
  std::atomic<std::int64_t> lastPurge_{0};
};

}  // namespace hx::server
