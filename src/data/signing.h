#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Request signing shared by the client's remote tier and the application server.
namespace hx {

struct SigningKeys {
  // Codes of the first 20 characters of the key line (blank-padded), positions 1..20 at [0..19].
  std::array<std::int16_t, 20> SigningKey{};
  // Multipliers by character position modulo 8, positions 0..7.
  std::array<std::int16_t, 8> SigningFactors{};
  // Second line of the key file; when not empty, the first argument of every remote call.
  QString RemoteKey;
  // Line 4 of the key file: the secret of the request MAC (UTF-8 bytes); empty when absent.
  QByteArray AuthKey;
};

// The factors built into client and server, used unless the key file names its own.
std::array<std::int16_t, 8> BuiltInSigningFactors();

// The 10-character signature of `sql`.
QString SignatureOf(const QString& sql, const SigningKeys& keys);

// Signature followed by `sql`.
QString SignedText(const QString& sql, const SigningKeys& keys);

// Reads the key file: line 1 the key text, line 2 the remote user key (kept from
// `previous` when the file has only one line), optional line 3 eight factors
// separated by commas, optional line 4 the request-authentication key. Throws FileError
// when the file cannot be read.
SigningKeys LoadSigningKey(const QString& path, const SigningKeys& previous = {});

// Request authentication around the signature: an HMAC-SHA256 over the HTTP method, path,
// a timestamp, a nonce and the body, carried in three headers.
namespace auth {

inline constexpr char kTimestampHeader[] = "X-HX-Timestamp";
inline constexpr char kNonceHeader[] = "X-HX-Nonce";
inline constexpr char kMacHeader[] = "X-HX-MAC";
// A shorter request-authentication key is refused by the server.
inline constexpr int kMinKeyBytes = 32;
inline constexpr int kNonceHexLength = 32;

// A signed-in request's session token and the program it comes from, in two more headers.
inline constexpr char kSessionHeader[] = "X-HX-Session";
inline constexpr char kProgramHeader[] = "X-HX-Program";
// 256 bits from the system's random source.
inline constexpr std::size_t kSessionTokenHexLength = 64;
inline constexpr std::size_t kMaxProgramLength = 20;

struct SessionFields {
  std::string_view token;
  std::string_view program;
};

// Lowercase hex HMAC-SHA256 of "METHOD\nPATH\nTIMESTAMP\nNONCE\n" followed by the body.
std::string RequestMac(const QByteArray& key, std::string_view method, std::string_view path,
                       std::string_view timestamp, std::string_view nonce, std::string_view body);
// The same for a signed-in request: "SESSION\nPROGRAM\n" come after the nonce's line.
std::string RequestMac(const QByteArray& key, std::string_view method, std::string_view path,
                       std::string_view timestamp, std::string_view nonce,
                       const SessionFields* session, std::string_view body);
// A new session token: 32 bytes of getrandom() as 64 lowercase hex digits.
std::string NewSessionToken();
bool WellFormedSessionToken(std::string_view token);
// A program code: 1 to 20 ASCII letters, digits or "_" (HX40210, HX40210_2).
bool WellFormedProgram(std::string_view program);
// 128 random bits as 32 lowercase hex digits.
std::string NewNonce();
// True when `nonce` has the form NewNonce() gives.
bool WellFormedNonce(std::string_view nonce);
// Constant-time comparison of two MAC texts.
bool SameMac(std::string_view a, std::string_view b);

}  // namespace auth

}  // namespace hx
