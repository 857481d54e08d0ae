#pragma once

#include "data/signing.h"
#include "data/wire_format.h"
#include "server/outcome.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Request authentication: the MAC headers over the HTTP request, then the remote user key
// and the signature of the SQL inside it.
namespace hx::server {

// What the MAC covers, as the request brought it; a header that is missing is nullopt.
struct MacFields {
  std::string_view target;
  std::optional<std::string_view> timestamp;
  std::optional<std::string_view> nonce;
  std::optional<std::string_view> mac;
  std::string_view body;
  // A signed-in request's session token and program; both or neither.
  std::optional<std::string_view> session{};
  std::optional<std::string_view> program{};
};

// One request-authentication key the server knows, with the rest of its key file.
struct KeySet {
  SigningKeys keys;
  // For the log and the throttle: "current", "next", "retired".
  std::string name;
  // Unix seconds from which the key is retired (0: never); a retired key's requests are
  // refused and counted against the key, not the client's address.
  std::int64_t retiresAt = 0;
  bool Retired(std::int64_t now) const { return retiresAt != 0 && now >= retiresAt; }
};

// nullopt when the MAC headers hold at `now` (Unix seconds), with `nonce` and `stamp` then
// taken from them; the refusal otherwise.
std::optional<Outcome> CheckMac(const MacFields& request, const QByteArray& authKey,
                                std::chrono::seconds clockSkew, std::int64_t now,
                                std::string& nonce, std::int64_t& stamp);

// The same against every key of `keys`; `matched` is the index of the key whose MAC held
// (also when that key is retired and the request refused for it), -1 when none did.
std::optional<Outcome> CheckMac(const MacFields& request, const std::vector<KeySet>& keys,
                                std::chrono::seconds clockSkew, std::int64_t now,
                                std::string& nonce, std::int64_t& stamp, int& matched);

// nullopt when the remote user key and the signature of `request` hold, with `sql` then
// the text that was signed; the refusal otherwise.
std::optional<Outcome> CheckSignature(const wire::Request& request, const SigningKeys& keys,
                                      QString& sql);

}  // namespace hx::server
