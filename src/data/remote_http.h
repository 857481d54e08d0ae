#pragma once

#include "data/remote.h"

#include <QString>

#include <chrono>

namespace hx {

// Settings of the HTTP(S) data-service client. Every wait is bounded: a server that is
// down, unreachable or silent ends the request with a DatabaseError, never a hang.
struct HttpRemoteOptions {
  std::chrono::milliseconds connectTimeout{10'000};
  // Longer than the application server's statement time-out, so that the server's own
  // time-out error reaches the client first.
  std::chrono::milliseconds readTimeout{60'000};
  std::chrono::milliseconds writeTimeout{30'000};
  // PEM file of the certificates to trust for HTTPS; empty: the system's store (which
  // OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR variables can replace).
  QString caCertFile;
};

// The HTTP(S) data-service client with explicit settings. The factory keeps one HTTP
// connection per address alive between requests; the objects it creates are per request.
RemoteSpaceFactory HttpRemoteSpaceFactory(const HttpRemoteOptions& options);

}  // namespace hx
