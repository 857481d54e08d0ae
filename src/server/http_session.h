#pragma once

#include "server/server_core.h"

#include <QString>

#include <string>

// One client connection over HTTP/1.1 (plain, or TLS when the server has a certificate):
// its limits and deadlines, its requests read, authenticated, run and answered.
namespace hx::server {

// Serves one accepted connection (counted in d.limiter as `id`) until it ends.
void StartSession(AppServer::Impl& d, Socket socket, ConnectionLimiter::Id id, std::string ip,
                  QString peer);

}  // namespace hx::server
