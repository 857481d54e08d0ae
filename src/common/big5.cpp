#include "common/big5.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <system_error>

namespace hx::big5 {
namespace {

// Table value of a code point without a Big5 form. Real codes are 0..255 or negative.
constexpr std::int16_t kNoForm = std::numeric_limits<std::int16_t>::max();
constexpr std::int16_t kQuestionMark = 0x3F;

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::system_error(errno, std::generic_category(), "iconv_open CP950");
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

  // Converts as much as it can; returns false at the first byte it cannot convert,
  // leaving `in` pointing at it.
  bool convert(char*& in, size_t& inLeft, char*& out, size_t& outLeft) {
    return iconv(cd_, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
  }

 private:
  iconv_t cd_;
};

// Every BMP code point's code, built once: glibc stops at the first character without a
// form, so the conversion runs one code point at a time, which is too slow per call.
std::vector<std::int16_t> BuildTable() {
  std::vector<std::int16_t> table(0x10000, kNoForm);
  Converter cd("CP950", "UTF-32BE");
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char in[4] = {0, 0, static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
    unsigned char out[4];
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = sizeof in;
    size_t outLeft = sizeof out;
    cd.reset();
    if (!cd.convert(inPtr, inLeft, outPtr, outLeft)) continue;
    const size_t n = sizeof out - outLeft;
    if (n == 1) {
      table[c] = out[0];
    } else if (n == 2) {
      table[c] = static_cast<std::int16_t>(static_cast<std::uint16_t>(out[0] << 8 | out[1]));
    }
  }
  return table;
}

// Code page 950 has no form outside the BMP (glibc even drops tag characters there without
// a trace), so a code point above it has none.
std::atomic<bool> tableBuilt{false};

std::int16_t Lookup(char32_t ch) {
  static const std::vector<std::int16_t> table = [] {
    auto built = BuildTable();
    tableBuilt = true;
    return built;
  }();
  return ch < table.size() ? table[ch] : kNoForm;
}

std::optional<QString> DecodeBytes(const QByteArray& bytes, bool lossy) {
  thread_local Converter cd("UTF-8", "CP950");
  cd.reset();
  // One Big5 byte gives at most 3 UTF-8 bytes (U+FFFD included).
  QByteArray utf8(bytes.size() * 3, Qt::Uninitialized);
  char* in = const_cast<char*>(bytes.constData());
  size_t inLeft = static_cast<size_t>(bytes.size());
  char* out = utf8.data();
  size_t outLeft = static_cast<size_t>(utf8.size());
  while (!cd.convert(in, inLeft, out, outLeft)) {
    if (!lossy || errno == E2BIG) return std::nullopt;
    for (const char b : {'\xEF', '\xBF', '\xBD'}) *out++ = b;
    outLeft -= 3;
    ++in;
    --inLeft;
    cd.reset();
  }
  utf8.truncate(out - utf8.data());
  return QString::fromUtf8(utf8);
}

}  // namespace

QByteArray Encode(const QString& text) {
  QByteArray bytes;
  bytes.reserve(text.size() * 2);
  ForEachCodePoint(text, [&](char32_t ch, qsizetype) {
    const std::int16_t code = Lookup(ch);
    if (code == kNoForm) {
      bytes.append(static_cast<char>(kQuestionMark));
    } else if (code >= 0) {
      bytes.append(static_cast<char>(code));
    } else {
      const auto u = static_cast<std::uint16_t>(code);
      bytes.append(static_cast<char>(u >> 8));
      bytes.append(static_cast<char>(u & 0xFF));
    }
    return true;
  });
  return bytes;
}

std::optional<QString> Decode(const QByteArray& bytes) { return DecodeBytes(bytes, false); }

QString DecodeLossy(const QByteArray& bytes) {
  return DecodeBytes(bytes, true).value_or(QString());
}

std::int16_t CharCode(char32_t ch) {
  const std::int16_t code = Lookup(ch);
  return code == kNoForm ? kQuestionMark : code;
}

std::vector<std::int16_t> CharCodes(const QString& text) {
  std::vector<std::int16_t> codes;
  codes.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t ch, qsizetype) {
    codes.push_back(CharCode(ch));
    return true;
  });
  return codes;
}

int ByteLength(const QString& text) {
  int length = 0;
  ForEachCodePoint(text, [&](char32_t ch, qsizetype) {
    // ASCII is one byte in code page 950: no need to build the table for it.
    length += ch < 0x80 || CharCode(ch) >= 0 ? 1 : 2;
    return true;
  });
  return length;
}

bool TableBuilt() { return tableBuilt.load(); }

bool HasForm(char32_t ch) { return Lookup(ch) != kNoForm; }

}  // namespace hx::big5
