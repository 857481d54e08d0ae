#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <string>

// What one request came to, shared by the parts of the server that decide it.
namespace hx::server {

struct Outcome {
  int status = 200;
  std::string body;
  QString summary;
  // A failed authentication: counts in the throttle, against the client's address unless
  // !countAddress, and against throttleKey when it is set (an account, a key).
  bool authFailure = false;
  bool countAddress = true;
  std::string throttleKey{};
  // A wrong password: the address's sign-in failures slow its failing replies, but never
  // block it (a neighbour behind the same address signs in with an account of their own).
  bool slowAddress = false;
};

// A reply carrying the wire format's error `number`.
Outcome ErrorOutcome(int status, qint32 number, const QString& description,
                     const QString& sqlState = {});
// A refused authentication (403), `why` for the log only.
Outcome AuthFailure(const QString& description, const QString& why);

// `text` fit for a log line, at most `max` characters.
QString Printable(const QString& text, qsizetype max = 300);

inline std::int64_t UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace hx::server
