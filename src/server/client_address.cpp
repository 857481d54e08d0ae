/*
 * Works out which address a connection or request stands for, and whether it belongs to a
 * configured proxy. Text goes through AddressOf() and binary headers through proxy_v2; both turn
 * IPv4-mapped IPv6 into plain IPv4, so that one client has one form when compared. The PROXY
 * header is read in two steps: RestLength() on the fixed bytes says how much more to read, then
 * Parse() takes both parts.
 */
#include "server/client_address.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace hx::server {

namespace ip = boost::asio::ip;

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<ip::address> AddressOf(std::string_view text) {
  text = Trim(text);
  // "[2001:db8::1]" and "[2001:db8::1]:443" as some balancers write them; "1.2.3.4:5678".
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    text = text.substr(1, close - 1);
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    // A single colon means a port, since an IPv6 address has at least two; "::1" therefore goes
    // whole to make_address().
    text = text.substr(0, text.find(':'));
  }
  boost::system::error_code ec;
  const ip::address address = ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  // An IPv4 client seen through an IPv6 socket is the IPv4 address.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  return address;
}

template <std::size_t N>
bool SamePrefix(const std::array<unsigned char, N>& a, const std::array<unsigned char, N>& b,
                unsigned prefix) {
  const unsigned whole = prefix / 8;
  if (std::memcmp(a.data(), b.data(), whole) != 0) return false;
  const unsigned rest = prefix % 8;
  // Must return before a[whole] is read: at full width (/32 or /128) that index is one past the
  // end.
  if (rest == 0) return true;
  const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

TrustedProxies::TrustedProxies(std::string_view list) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    const std::size_t end = list.find_first_of(", \t", pos);
    const std::string_view item = list.substr(pos, end == std::string_view::npos ? end : end - pos);
    pos = end == std::string_view::npos ? list.size() : end + 1;
    if (item.empty()) continue;
    const std::size_t slash = item.find('/');
    const std::optional<ip::address> base = AddressOf(item.substr(0, slash));
    if (!base) throw std::invalid_argument("not an address: " + std::string(item));
    const unsigned width = base->is_v4() ? 32 : 128;
    unsigned prefix = width;
    if (slash != std::string_view::npos) {
      const std::string_view bits = item.substr(slash + 1);
      if (bits.empty() || bits.size() > 3 ||
          !std::all_of(bits.begin(), bits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw std::invalid_argument("not a network: " + std::string(item));
      }
      prefix = static_cast<unsigned>(std::stoul(std::string(bits)));
      if (prefix > width) throw std::invalid_argument("not a network: " + std::string(item));
    }
    networks_.push_back({*base, prefix});
  }
}

bool TrustedProxies::Contains(const ip::address& raw) const {
  ip::address address = raw;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  for (const Network& n : networks_) {
    // to_v4() and to_v6() throw on the wrong family, so mixed pairs must be skipped first.
    if (n.base.is_v4() != address.is_v4()) continue;
    if (address.is_v4()
            ? SamePrefix(n.base.to_v4().to_bytes(), address.to_v4().to_bytes(), n.prefix)
            : SamePrefix(n.base.to_v6().to_bytes(), address.to_v6().to_bytes(), n.prefix)) {
      return true;
    }
  }
  return false;
}

bool TrustedProxies::Contains(std::string_view address) const {
  const std::optional<ip::address> a = AddressOf(address);
  return a && Contains(*a);
}

namespace proxy_v2 {

namespace {
constexpr std::uint8_t kSignature[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                         0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
}  // namespace

std::optional<std::size_t> RestLength(const std::uint8_t* fixed) {
  if (std::memcmp(fixed, kSignature, sizeof kSignature) != 0) return std::nullopt;
  if ((fixed[12] & 0xF0) != 0x20) return std::nullopt;  // version 2
  // Big-endian: bytes 0x01 0x02 announce 258. The length leaves out the 16 fixed bytes.
  const std::size_t length = static_cast<std::size_t>(fixed[14]) << 8 | fixed[15];
  if (length > kMaxLength) return std::nullopt;
  return length;
}

std::optional<Header> Parse(const std::uint8_t* fixed, const std::uint8_t* rest,
                            std::size_t restLength) {
  const std::optional<std::size_t> length = RestLength(fixed);
  if (!length || *length != restLength) return std::nullopt;
  Header h;
  switch (fixed[12] & 0x0F) {
    case 0x0:  // LOCAL
      h.local = true;
      return h;
    case 0x1:  // PROXY
      break;
    default:
      return std::nullopt;
  }
  // The upper half is the address family; the lower half, the transport, is not looked at.
  const std::uint8_t family = fixed[13] >> 4;
  if (family == 0x1) {  // IPv4: source, destination, ports
    // 4 + 4 + 2 + 2 bytes; a longer rest passes, and what follows the source address is not read.
    if (restLength < 12) return std::nullopt;
    ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), rest, 4);
    h.source = ip::address_v4(bytes);
  } else if (family == 0x2) {  // IPv6
    if (restLength < 36) return std::nullopt;
    ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), rest, 16);
    const ip::address_v6 v6(bytes);
    h.source =
        v6.is_v4_mapped() ? ip::address(ip::make_address_v4(ip::v4_mapped, v6)) : ip::address(v6);
  }
  // UNSPEC and UNIX carry no client address: the connection's peer stands.
  return h;
}

}  // namespace proxy_v2

std::optional<std::string> ForwardedClient(std::string_view header, const TrustedProxies& proxies) {
  std::optional<std::string> client;
  while (!header.empty()) {
    const std::size_t comma = header.rfind(',');
    const std::string_view item =
        comma == std::string_view::npos ? header : header.substr(comma + 1);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(0, comma);
    const std::optional<ip::address> address = AddressOf(item);
    if (!address) return client;  // garbage from the left: what the balancers said stands
    client = address->to_string();
    if (!proxies.Contains(*address)) return client;
  }
  return client;
}

}  // namespace hx::server
