#pragma once

#include <string>

// systemd's readiness protocol, without libsystemd: one datagram of "NAME=value" lines to
// the unix socket named by NOTIFY_SOCKET (a path, or an abstract name after '@').
namespace hx::server {

// Sends `state` (e.g. "READY=1"); false when NOTIFY_SOCKET is not set or the datagram
// could not be sent. Safe to call from any thread.
bool SdNotify(const std::string& state);

// CLOCK_MONOTONIC in microseconds, for RELOADING=1's MONOTONIC_USEC.
unsigned long long MonotonicMicroseconds();

}  // namespace hx::server
