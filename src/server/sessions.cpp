/*
 * Keeps sessions in a map keyed by a digest of the token, so each call that takes a token hashes
 * it first and then locks the one mutex for its look-up. Open adds an entry, Use renews it and
 * Close drops it. Expiry has no timer: stale entries stay, and count in size(), until Use meets
 * them or Open needs room.
 */
#include "server/sessions.h"

#include "data/signing.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace hx::server {

std::string SessionTable::KeyOf(std::string_view token) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(token.data(), token.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  // The key is the 32 raw digest bytes, which may include zeros, hence the explicit length.
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string SessionTable::Open(SessionUser user, Clock::time_point now) {
  std::string token = auth::NewSessionToken();
  const std::string key = KeyOf(token);
  std::lock_guard lock(mutex_);
  if (entries_.size() >= settings_.capacity) MakeRoom(now);
  entries_[key] = Entry{std::move(user), now, now, {}};
  return token;
}

// Runs with mutex_ already held by Open; locking it again here would deadlock.
void SessionTable::MakeRoom(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = Expired(it->second, now) ? entries_.erase(it) : std::next(it);
  }
  // With a capacity of 0 the map can be empty here, and there would be no oldest entry to erase.
  if (entries_.size() < settings_.capacity || entries_.empty()) return;
  auto oldest = entries_.begin();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second.used < oldest->second.used) oldest = it;
  }
  entries_.erase(oldest);
}

std::optional<SessionUser> SessionTable::Use(std::string_view token, Clock::time_point now) {
  if (!auth::WellFormedSessionToken(token)) return std::nullopt;
  const std::string key = KeyOf(token);
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  if (Expired(it->second, now)) {
    entries_.erase(it);
    return std::nullopt;
  }
  // Only the idle clock restarts; opened stays, so by default even a busy session ends after 8
  // hours.
  it->second.used = now;
  return it->second.user;
}

std::optional<bool> SessionTable::Grant(std::string_view token, const std::string& program,
                                        std::chrono::seconds maxAge, Clock::time_point now) {
  const std::string key = KeyOf(token);
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  const auto g = it->second.grants.find(program);
  // An answer exactly maxAge old is already stale: with 60 seconds, one noted at 0 serves until
  // just before 60.
  if (g == it->second.grants.end() || now - g->second.second >= maxAge) return std::nullopt;
  return g->second.first;
}

void SessionTable::NoteGrant(std::string_view token, const std::string& program, bool granted,
                             Clock::time_point now) {
  const std::string key = KeyOf(token);
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return;
  // A handful of programs per session at most: the client names its own.
  if (it->second.grants.size() >= 16) it->second.grants.clear();
  // Refusals are stored too, so Grant can return false without a new check.
  it->second.grants[program] = {granted, now};
}

void SessionTable::Close(std::string_view token) {
  const std::string key = KeyOf(token);
  std::lock_guard lock(mutex_);
  entries_.erase(key);
}

std::size_t SessionTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace hx::server
