#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The address a request is counted against: the connection's own, or the one a trusted
// balancer in front of the server says the client has.
namespace hx::server {

// Where the client's address comes from.
enum class ClientAddressSource {
  // The connection's peer: no balancer, or one that keeps client addresses (HAProxy's
  // transparent mode).
  Peer,
  // The PROXY protocol version 2 header a trusted balancer sends first on every connection
  // (HAProxy: send-proxy-v2).
  ProxyProtocol,
  // The X-Forwarded-For header of a trusted balancer that ends TLS and passes the request
  // on (HAProxy: option forwardfor).
  ForwardedFor,
};

// The balancers' addresses: single addresses or networks ("10.0.0.5", "10.1.0.0/16",
// "fd00::/8"). Only a connection from one of them may name another address.
class TrustedProxies {
 public:
  TrustedProxies() = default;
  // Addresses separated by commas or blanks; throws std::invalid_argument naming the first
  // one that is not an address or network.
  explicit TrustedProxies(std::string_view list);

  bool empty() const { return networks_.empty(); }
  bool Contains(const boost::asio::ip::address& address) const;
  bool Contains(std::string_view address) const;

 private:
  struct Network {
    boost::asio::ip::address base;
    unsigned prefix = 0;
  };
  std::vector<Network> networks_;
};

namespace proxy_v2 {

inline constexpr std::size_t kFixedLength = 16;
// A longer header (addresses and extensions) is refused.
inline constexpr std::size_t kMaxLength = 1024;

// The length of the header's rest from its 16 fixed bytes; nullopt when they are not a
// PROXY protocol version 2 header or announce more than kMaxLength.
std::optional<std::size_t> RestLength(const std::uint8_t* fixed);

struct Header {
  // The LOCAL command (a balancer's own health check): the connection's peer stands.
  bool local = false;
  // The client's address; nullopt for a family without one (UNSPEC, UNIX).
  std::optional<boost::asio::ip::address> source;
};
// The header from its fixed bytes and its rest; nullopt when malformed.
std::optional<Header> Parse(const std::uint8_t* fixed, const std::uint8_t* rest,
                            std::size_t restLength);

}  // namespace proxy_v2

// The client's address from the X-Forwarded-For values of a request that came from a
// trusted balancer: read from the right, the first address that is not a trusted balancer's
// (entries further left came from the client and prove nothing). nullopt when the header
// holds no usable address.
std::optional<std::string> ForwardedClient(std::string_view header, const TrustedProxies& proxies);

}  // namespace hx::server
