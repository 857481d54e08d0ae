#pragma once

#include "data/remote.h"

#include <QString>

#include <chrono>

namespace hx {

// The application server's statement time-out unless it is started with another, and what
// the client waits beyond it for the server's answer.
inline constexpr std::chrono::milliseconds kDefaultServerStatementTimeout{30'000};
inline constexpr std::chrono::milliseconds kReadTimeoutMargin{10'000};

// Settings of the HTTP(S) data-service client. Every wait is bounded: a server that is
// down, unreachable or silent ends the request with a DatabaseError, never a hang.
struct HttpRemoteOptions {
  std::chrono::milliseconds connectTimeout{10'000};
  // The application server's statement time-out (its default) plus a margin, so that the
  // server's own time-out error reaches the client first. An address may set its own with
  // "#ReadTimeout=ms" after it (the part after "#" never goes to the server).
  std::chrono::milliseconds readTimeout{kDefaultServerStatementTimeout + kReadTimeoutMargin};
  std::chrono::milliseconds writeTimeout{30'000};
  // PEM file of the certificates to trust for HTTPS; empty: the system's store (which
  // OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR variables can replace).
  QString caCertFile;
  // A statement is not sent on a connection idle for longer: the server may be closing it
  // just then, and a statement lost that way cannot be sent again (it may have run).
  std::chrono::milliseconds statementReuseLimit{2'000};
};

// The HTTP(S) data-service client with explicit settings. The factory keeps one HTTP
// connection per address alive between requests; the objects it creates are per request.
// Every request carries the MAC headers of docs/wire-format.md when a request key is set.
// A kept-alive connection that turns out lost is replaced and the request sent once more:
// a query always, a statement only when it cannot have reached the server.
RemoteSpaceFactory HttpRemoteSpaceFactory(const HttpRemoteOptions& options);

}  // namespace hx
