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
};

// nullopt when the MAC headers hold at `now` (Unix seconds), with `nonce` and `stamp` then
// taken from them; the refusal otherwise.
std::optional<Outcome> CheckMac(const MacFields& request, const QByteArray& authKey,
                                std::chrono::seconds clockSkew, std::int64_t now,
                                std::string& nonce, std::int64_t& stamp);

// nullopt when the remote user key and the signature of `request` hold, with `sql` then
// the text that was signed; the refusal otherwise.
std::optional<Outcome> CheckSignature(const wire::Request& request, const SigningKeys& keys,
                                      QString& sql);

}  // namespace hx::server
