#pragma once

#include <string>
#include <string_view>

// The texts of the server's log lines, made in UTF-8.
namespace hx::server {

// Log lines carry texts from clients and drivers: no control character may reach the log
// (a forged line break or terminal escape), and no line may grow without bound. Each
// control character (C0, DEL, C1, the Unicode line and paragraph separators) becomes "?";
// past `max` UTF-16 units the rest becomes "…". `utf8` is valid UTF-8 (from a QString).
void AppendPrintable(std::string& out, std::string_view utf8, std::size_t max);

// UTC time with milliseconds, e.g. 2024-05-01T08:30:00.125Z: cheap enough for every
// request. The date and time up to the second are made once a second per thread: gmtime_r
// takes a lock that every thread shares.
void AppendTimestamp(std::string& out);

}  // namespace hx::server
