/*
 * Tracks open connections as Busy, Idle or Closing and makes room by evicting the longest idle
 * one. Add() starts an entry as Busy, Idle() and Busy() move it back and forth, and Remove() ends
 * it; an evicted entry stays Closing until then. One mutex guards the maps, the idle list and
 * closing_, which must change together.
 */
#include "server/connection_limiter.h"

#include <utility>

namespace hx::server {

ConnectionLimiter::Result ConnectionLimiter::Add(const std::string& ip, Id& id) {
  std::function<void()> close;
  Result result = Result::Ok;
  {
    std::lock_guard lock(mutex_);
    const auto mine = perAddress_.find(ip);
    // Checked before the eviction, so a refused address costs nobody a connection. Closing entries
    // still count here until Remove().
    if (mine != perAddress_.end() && mine->second >= maxPer_) return Result::TooManyFromAddress;
    // Connections being closed still hold their descriptors, but no longer their room.
    const int counted = static_cast<int>(entries_.size()) - closing_;
    // With a total of 320 the reserve is 10, so eviction starts at 310 counted connections.
    if (counted >= max_ - reserve_ && !idle_.empty()) {
      Entry& oldest = entries_.at(idle_.front());
      idle_.pop_front();
      oldest.state = State::Closing;
      close = std::move(oldest.close);
      ++closing_;
    }
    if (static_cast<int>(entries_.size()) - closing_ >= max_) {
      result = Result::TooMany;
    } else {
      id = nextId_++;
      entries_.emplace(id, Entry{ip, State::Busy, idle_.end(), {}});
      ++perAddress_[ip];
    }
  }
  if (close) close();
  return result;
}

void ConnectionLimiter::Idle(Id id, std::function<void()> close) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  // A connection already Closing must not return to idle_, or it could be chosen twice.
  if (it == entries_.end() || it->second.state != State::Busy) return;
  it->second.state = State::Idle;
  it->second.close = std::move(close);
  it->second.idleAt = idle_.insert(idle_.end(), id);
}

bool ConnectionLimiter::Busy(Id id) {
  std::function<void()> drop;
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  Entry& e = it->second;
  if (e.state == State::Closing) return false;
  if (e.state == State::Idle) {
    idle_.erase(e.idleAt);
    e.idleAt = idle_.end();
    e.state = State::Busy;
    // Destroyed after the lock: the callback may hold the last reference to its session.
    drop = std::move(e.close);
  }
  return true;
}

void ConnectionLimiter::Remove(Id id) {
  std::function<void()> drop;
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  Entry& e = it->second;
  // A Closing entry left idle_ in Add(), so its idleAt no longer points to an element.
  if (e.state == State::Idle) idle_.erase(e.idleAt);
  if (e.state == State::Closing) --closing_;
  drop = std::move(e.close);
  const auto mine = perAddress_.find(e.ip);
  if (mine != perAddress_.end() && --mine->second <= 0) perAddress_.erase(mine);
  entries_.erase(it);
}

int ConnectionLimiter::open() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(entries_.size());
}

int ConnectionLimiter::idle() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(idle_.size());
}

}  // namespace hx::server
