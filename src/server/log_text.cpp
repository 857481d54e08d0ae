/*
 * Builds pieces of a log line by appending to a string that the caller owns, so one line can be
 * put together from several calls without temporary strings. Client text is copied one UTF-8
 * sequence at a time, with a length limit counted in UTF-16 units. The time stamp keeps its slow
 * part in thread-local storage, so threads share no state here and need no lock.
 */
#include "server/log_text.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace hx::server {

void AppendPrintable(std::string& out, std::string_view utf8, std::size_t max) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the sequence length; this relies on valid UTF-8, since continuation
    // bytes are not checked.
    const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // Tested before a character is added, so a text of exactly `max` units gets no "…".
    if (units >= max) {
      out += "…";
      return;
    }
    // A four-byte sequence is a surrogate pair in UTF-16, hence two units. It is never split: with
    // max 3, "ab" plus an emoji is kept whole at 4 units.
    units += length == 4 ? 2 : 1;
    const std::string_view sequence = utf8.substr(i, length);
    const auto second = sequence.size() > 1 ? static_cast<unsigned char>(sequence[1]) : 0;
    // C1 controls U+0080 to U+009F are encoded as C2 80 to C2 9F; from C2 A0 on the characters are
    // printable.
    const bool control = (length == 1 && (c < 0x20 || c == 0x7F)) ||
                         (length == 2 && c == 0xC2 && second < 0xA0) || sequence == "\u2028" ||
                         sequence == "\u2029";
    if (control) {
      out += '?';
    } else {
      out += sequence;
    }
    i += length;
  }
}

void AppendTimestamp(std::string& out) {
  const auto now = std::chrono::system_clock::now();
  const std::int64_t millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  // No current time gives -1, so the first call in each thread fills the prefix.
  thread_local std::time_t madeFor = -1;
  thread_local char prefix[80] = {};  // room for any year gmtime_r can give
  if (seconds != madeFor) {
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02dT%02d:%02d:%02d.", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    madeFor = seconds;
  }
  const int ms = static_cast<int>(millis % 1000);
  // 125 ms gives '1', '2' (125 / 10 % 10) and '5'. The array has no terminating zero, so it is
  // appended by size.
  const char tail[] = {static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                       static_cast<char>('0' + ms % 10), 'Z'};
  out += prefix;
  out.append(tail, sizeof tail);
}

}  // namespace hx::server
