#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace hx::server {

// Open connections, in total and per address, and which of them may be closed to make room.
//
// The fairness rule: a connection that waits for a request of which nothing has arrived
// yet (a new one before its first request, a kept-alive one between requests) is idle;
// every other one is busy. Once the open connections come within a reserve (1/32, at
// least one) of the limit, each new connection closes the connection that has been idle
// longest, whatever its address. A busy connection is never closed for another, and a
// new connection is refused only when the limit is reached with no idle connection left,
// or when its address holds its own limit. So idle connections, however many and from
// however many addresses, cannot keep a client with a request out; a flood of new
// connections pushes out the oldest idle ones first, the newest (the client's) last.
class ConnectionLimiter {
 public:
  using Id = std::uint64_t;
  enum class Result { Ok, TooMany, TooManyFromAddress };

  ConnectionLimiter(int total, int perAddress)
      : max_(total), maxPer_(perAddress), reserve_(total / 32 > 1 ? total / 32 : 1) {}

  // A new connection from `ip`: counted when Ok (with `id` to name it), to be given back
  // with Remove(). May first close the longest idle connection (through its callback,
  // called on this thread after the limiter's lock is released).
  Result Add(const std::string& ip, Id& id);
  // The connection waits for a request with nothing of it received: `close` may be called
  // (once, from another thread) to close it for a new connection.
  void Idle(Id id, std::function<void()> close);
  // Its request has begun: false when it was chosen to be closed already.
  bool Busy(Id id);
  void Remove(Id id);

  int open() const;
  int idle() const;

 private:
  enum class State { Busy, Idle, Closing };
  struct Entry {
    std::string ip;
    State state = State::Busy;
    std::list<Id>::iterator idleAt;
    std::function<void()> close;
  };

  const int max_;
  const int maxPer_;
  const int reserve_;
  mutable std::mutex mutex_;
  Id nextId_ = 1;
  std::unordered_map<Id, Entry> entries_;
  std::unordered_map<std::string, int> perAddress_;
  // Idle connections, the longest idle first.
  std::list<Id> idle_;
  // Chosen to be closed, still open until Remove().
  int closing_ = 0;
};

}  // namespace hx::server
