#pragma once

#include <QString>

#include <array>
#include <cstdint>

// Request signing shared by the client's remote tier and the application server.
namespace hx {

struct SigningKeys {
  // Codes of the first 20 characters of the key line (blank-padded), positions 1..20 at [0..19].
  std::array<std::int16_t, 20> SigningKey{};
  // Multipliers by character position modulo 8, positions 0..7.
  std::array<std::int16_t, 8> SigningFactors{};
  // Second line of the key file; when not empty, the first argument of every remote call.
  QString RemoteKey;
};

// The factors built into client and server, used unless the key file names its own.
std::array<std::int16_t, 8> BuiltInSigningFactors();

// The 10-character signature of `sql`.
QString SignatureOf(const QString& sql, const SigningKeys& keys);

// Signature followed by `sql`.
QString SignedText(const QString& sql, const SigningKeys& keys);

// Reads the key file: line 1 the key text, line 2 the remote user key (kept from
// `previous` when the file has only one line), optional line 3 eight factors
// separated by commas. Throws FileError when the file cannot be read.
SigningKeys LoadSigningKey(const QString& path, const SigningKeys& previous = {});

}  // namespace hx
