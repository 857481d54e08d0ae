#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The one place that knows Big5 (code page 950), through glibc iconv ("CP950").
// A character with no Big5 form stands as "?" (0x3F), as the ANSI conversion does.
// Code page 950 covers only the Basic Multilingual Plane; every other code point,
// and a lone surrogate, has no form. All functions are safe to call from any thread.
namespace hx::big5 {

// Big5 bytes of `text`, converted one character (code point) at a time.
QByteArray Encode(const QString& text);

// Text of Big5 bytes; nullopt when the bytes are not valid Big5.
std::optional<QString> Decode(const QByteArray& bytes);

// Text of Big5 bytes where each byte that does not start a valid character stands as
// U+FFFD and decoding goes on with the next byte.
QString DecodeLossy(const QByteArray& bytes);

// ANSI code of one character as a signed 16-bit number: 0..255 for a single-byte
// character, lead and trail byte read as one big-endian 16-bit number (negative)
// for a double-byte one, 63 ("?") for a character without a Big5 form.
std::int16_t CharCode(char32_t ch);

// CharCode of every character of `text`, in order.
std::vector<std::int16_t> CharCodes(const QString& text);

// Number of Big5 bytes of `text` (1 per single-byte, 2 per double-byte character).
int ByteLength(const QString& text);

// True once the code table (every BMP character's code, built on first need) is built.
bool TableBuilt();

// True when `ch` has a Big5 form.
bool HasForm(char32_t ch);

// Calls f(code point, position in UTF-16 units) for each character of `text` until f returns
// false; a lone surrogate is passed as it is (it has no Big5 form).
template <typename F>
void ForEachCodePoint(const QString& text, F f) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
      if (!f(QChar::surrogateToUcs4(c, text[i + 1]), i)) return;
      ++i;
    } else if (!f(char32_t{c.unicode()}, i)) {
      return;
    }
  }
}

}  // namespace hx::big5
