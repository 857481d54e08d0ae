#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The sessions of signed-in clients, in this process.
namespace hx::server {

struct SessionSettings {
  // A session unused this long ends ...
  std::chrono::seconds idle{900};
  // ... and any session this long after its sign-in.
  std::chrono::seconds lifetime{28'800};
  // Most sessions at once; when full, expired ones go, then the one unused longest.
  std::size_t capacity = 10'000;
};

// Who a session belongs to.
struct SessionUser {
  std::string account;  // the site account that signed in
  std::string userId;   // the suite user it starts the programs as (PMT06)
};

class SessionTable {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SessionTable(SessionSettings settings) : settings_(settings) {}

  const SessionSettings& settings() const { return settings_; }

  // A new session for `user`; its token (NewSessionToken) goes to the client only.
  std::string Open(SessionUser user) { return Open(std::move(user), Clock::now()); }
  std::string Open(SessionUser user, Clock::time_point now);

  // The session's user when `token` names one that has not expired; its idle time starts
  // again. Expired ones are forgotten here.
  std::optional<SessionUser> Use(std::string_view token) { return Use(token, Clock::now()); }
  std::optional<SessionUser> Use(std::string_view token, Clock::time_point now);

  // Whether the session's user held `program`'s grant when last checked, within `maxAge`;
  // nullopt when it has to be checked (again).
  std::optional<bool> Grant(std::string_view token, const std::string& program,
                            std::chrono::seconds maxAge, Clock::time_point now = Clock::now());
  void NoteGrant(std::string_view token, const std::string& program, bool granted,
                 Clock::time_point now = Clock::now());

  void Close(std::string_view token);
  std::size_t size() const;

 private:
  struct Entry {
    SessionUser user;
    Clock::time_point opened{};
    Clock::time_point used{};
    std::map<std::string, std::pair<bool, Clock::time_point>> grants;
  };
  // Sessions are found by the SHA-256 of their token: a look-up's timing tells nothing
  // about the tokens held, and the table holds no token a memory dump could replay.
  static std::string KeyOf(std::string_view token);
  bool Expired(const Entry& e, Clock::time_point now) const {
    return now - e.used >= settings_.idle || now - e.opened >= settings_.lifetime;
  }
  void MakeRoom(Clock::time_point now);

  const SessionSettings settings_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace hx::server
