#include "data/signing.h"

#include "common/big5.h"
#include "common/file_error.h"
#include "common/text_file.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sys/mman.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace hx {
namespace {

constexpr int kKeyLength = 20;
constexpr int kFactorCount = 8;
constexpr int kSignatureLength = 10;

// Line 3 of the key file: eight integers separated by commas, blanks around them allowed.
// Anything else is no factor line (lines after the second are free for other uses).
std::optional<std::array<std::int16_t, 8>> ParseFactors(const QString& line) {
  const QStringList items = line.split(QLatin1Char(','));
  if (items.size() != kFactorCount) return std::nullopt;
  std::array<std::int16_t, 8> factors{};
  for (int i = 0; i < kFactorCount; ++i) {
    bool ok = false;
    const int value = items[i].trimmed().toInt(&ok, 10);
    if (!ok || value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max()) {
      return std::nullopt;
    }
    factors[static_cast<size_t>(i)] = static_cast<std::int16_t>(value);
  }
  return factors;
}

}  // namespace

std::array<std::int16_t, 8> BuiltInSigningFactors() {
  // All positive, so that only double-byte key characters (negative codes) can make a
  // sum negative.
  return {7, 3, 11, 5, 13, 2, 9, 4};
}

QString SignatureOf(const QString& sql, const SigningKeys& keys) {
  // Unsigned arithmetic wraps the way a two's-complement 64-bit sum does, without the
  // undefined behaviour of a signed overflow on an absurdly long text.
  std::uint64_t sum = 0;
  const std::vector<std::int16_t> codes = big5::CharCodes(sql);
  for (size_t n = 0; n < codes.size(); ++n) {
    const size_t i = n + 1;  // character positions count from 1
    std::int64_t c = codes[n];
    if (c < 0) c = static_cast<std::uint16_t>(codes[n]) & 0x7FFF;
    const std::int64_t k = keys.SigningKey[i % kKeyLength];
    const std::int64_t f = keys.SigningFactors[i % kFactorCount];
    sum += static_cast<std::uint64_t>(c * k * f);
  }
  QString text = QString::number(static_cast<std::int64_t>(sum));
  if (text.size() < kSignatureLength)
    return text.rightJustified(kSignatureLength, QLatin1Char('0'));
  return text.right(kSignatureLength);
}

QString SignedText(const QString& sql, const SigningKeys& keys) {
  return SignatureOf(sql, keys) + sql;
}

SigningKeys LoadSigningKey(const QString& path, const SigningKeys& previous) {
  const std::optional<QStringList> lines = ReadTextLines(path, 4);
  if (!lines) throw FileError(path, QStringLiteral("找不到或無法讀取簽章金鑰檔"));

  SigningKeys keys;
  keys.RemoteKey = previous.RemoteKey;
  keys.SigningFactors = BuiltInSigningFactors();

  const QString keyLine = lines->isEmpty() ? QString() : lines->at(0);
  std::vector<std::int16_t> codes = big5::CharCodes(keyLine);
  codes.resize(std::max<size_t>(codes.size(), kKeyLength), std::int16_t{32});
  for (int j = 0; j < kKeyLength; ++j)
    keys.SigningKey[static_cast<size_t>(j)] = codes[static_cast<size_t>(j)];

  if (lines->size() >= 2) keys.RemoteKey = lines->at(1);
  if (lines->size() >= 3) {
    if (const auto factors = ParseFactors(lines->at(2))) keys.SigningFactors = *factors;
  }
  if (lines->size() >= 4) keys.AuthKey = lines->at(3).trimmed().toUtf8();
  return keys;
}

namespace auth {
namespace {

std::string Hex(const unsigned char* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

// The HMAC states of the last keys this thread used (a server accepts two during a key
// rotation). Keying costs an algorithm fetch and two hash blocks; a request costs only a
// reset to the keyed state.
class KeyedMac {
 public:
  KeyedMac() = default;
  ~KeyedMac() {
    for (Slot& slot : slots_) EVP_MAC_CTX_free(slot.ctx);
  }
  KeyedMac(const KeyedMac&) = delete;
  KeyedMac& operator=(const KeyedMac&) = delete;

  EVP_MAC_CTX* For(const QByteArray& key) {
    static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!hmac) throw std::runtime_error("HMAC-SHA256 failed");
    for (Slot& slot : slots_) {
      if (slot.ctx && key == slot.key) {
        if (EVP_MAC_init(slot.ctx, nullptr, 0, nullptr) != 1)
          throw std::runtime_error("HMAC-SHA256 failed");
        return slot.ctx;
      }
    }
    Slot& slot = slots_[next_++ % slots_.size()];
    EVP_MAC_CTX_free(slot.ctx);
    slot.key.clear();
    slot.ctx = EVP_MAC_CTX_new(hmac);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!slot.ctx || EVP_MAC_init(slot.ctx, reinterpret_cast<const unsigned char*>(key.constData()),
                                  static_cast<size_t>(key.size()), params) != 1) {
      throw std::runtime_error("HMAC-SHA256 failed");
    }
    slot.key = key;
    return slot.ctx;
  }

 private:
  struct Slot {
    EVP_MAC_CTX* ctx = nullptr;
    QByteArray key;
  };
  std::array<Slot, 3> slots_{};
  std::size_t next_ = 0;
};

}  // namespace

std::string RequestMac(const QByteArray& key, std::string_view method, std::string_view path,
                       std::string_view timestamp, std::string_view nonce, std::string_view body) {
  return RequestMac(key, method, path, timestamp, nonce, nullptr, body);
}

std::string RequestMac(const QByteArray& key, std::string_view method, std::string_view path,
                       std::string_view timestamp, std::string_view nonce,
                       const SessionFields* session, std::string_view body) {
  thread_local KeyedMac keyed;
  EVP_MAC_CTX* ctx = keyed.For(key);
  auto update = [ctx](std::string_view part) {
    if (EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(part.data()), part.size()) !=
        1) {
      throw std::runtime_error("HMAC-SHA256 failed");
    }
  };
  for (std::string_view part : {method, path, timestamp, nonce}) {
    update(part);
    update("\n");
  }
  if (session) {
    for (std::string_view part : {session->token, session->program}) {
      update(part);
      update("\n");
    }
  }
  update(body);
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t length = 0;
  if (EVP_MAC_final(ctx, mac, &length, sizeof mac) != 1)
    throw std::runtime_error("HMAC-SHA256 failed");
  return Hex(mac, length);
}

namespace {

// Random bytes drawn from OpenSSL a page at a time: a nonce then costs no trip through the
// library's locks. The page reads as zeros in a forked child, which so draws afresh and
// never repeats its parent's nonces.
class RandomPool {
 public:
  RandomPool() {
    void* page =
        ::mmap(nullptr, sizeof(Page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    if (::madvise(page, sizeof(Page), MADV_WIPEONFORK) != 0) {
      ::munmap(page, sizeof(Page));
      return;
    }
    page_ = static_cast<Page*>(page);
  }
  ~RandomPool() {
    if (page_) ::munmap(page_, sizeof(Page));
  }
  RandomPool(const RandomPool&) = delete;
  RandomPool& operator=(const RandomPool&) = delete;

  void Take(unsigned char* out, std::size_t n) {
    if (!page_ || n > sizeof page_->bytes) {  // no pool: every draw from the library
      Draw(out, n);
      return;
    }
    if (!page_->filled || page_->used + n > sizeof page_->bytes) {
      Draw(page_->bytes, sizeof page_->bytes);
      page_->filled = 1;
      page_->used = 0;
    }
    std::memcpy(out, page_->bytes + page_->used, n);
    page_->used += n;
  }

 private:
  static void Draw(unsigned char* out, std::size_t n) {
    if (RAND_bytes(out, static_cast<int>(n)) != 1) throw std::runtime_error("no random bytes");
  }
  struct Page {
    std::uint32_t filled;  // zero in a forked child
    std::uint32_t used;
    unsigned char bytes[4096 - 2 * sizeof(std::uint32_t)];
  };
  static_assert(sizeof(Page) == 4096);
  Page* page_ = nullptr;
};

}  // namespace

std::string NewSessionToken() {
  unsigned char bytes[kSessionTokenHexLength / 2];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system's random source failed");
    }
    filled += static_cast<std::size_t>(n);
  }
  std::string token = Hex(bytes, sizeof bytes);
  OPENSSL_cleanse(bytes, sizeof bytes);
  return token;
}

bool WellFormedSessionToken(std::string_view token) {
  return token.size() == kSessionTokenHexLength &&
         std::all_of(token.begin(), token.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool WellFormedProgram(std::string_view program) {
  return !program.empty() && program.size() <= kMaxProgramLength &&
         std::all_of(program.begin(), program.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                  c == '_';
         });
}

std::string NewNonce() {
  thread_local RandomPool pool;
  unsigned char bytes[kNonceHexLength / 2];
  pool.Take(bytes, sizeof bytes);
  return Hex(bytes, sizeof bytes);
}

bool WellFormedNonce(std::string_view nonce) {
  return nonce.size() == kNonceHexLength && std::all_of(nonce.begin(), nonce.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool SameMac(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace auth

}  // namespace hx
