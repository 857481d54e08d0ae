/*
 * Authenticates a request in two separate steps: a MAC over the target, body and headers, then the
 * remote key and the signature that precedes the SQL. Each step returns nullopt to let the request
 * pass, or a refusal that carries its reason. Other results come back through reference
 * parameters, which may already have been written when a refusal is returned.
 */
#include "server/request_auth.h"

#include "server/throttle.h"

#include <charconv>
#include <cstdlib>

namespace hx::server {

// Wraps the bare key in one unnamed KeySet whose retiresAt stays 0, so the retired branch cannot
// be taken, and drops the index.
std::optional<Outcome> CheckMac(const MacFields& request, const QByteArray& authKey,
                                std::chrono::seconds clockSkew, std::int64_t now,
                                std::string& nonce, std::int64_t& stamp) {
  std::vector<KeySet> keys(1);
  keys.front().keys.AuthKey = authKey;
  int matched = -1;
  return CheckMac(request, keys, clockSkew, now, nonce, stamp, matched);
}

std::optional<Outcome> CheckMac(const MacFields& request, const std::vector<KeySet>& keys,
                                std::chrono::seconds clockSkew, std::int64_t now,
                                std::string& nonce, std::int64_t& stamp, int& matched) {
  matched = -1;
  if (!request.timestamp || !request.nonce || !request.mac) {
    return AuthFailure(QStringLiteral("要求缺少驗證碼，拒絕執行"), QStringLiteral("no MAC"));
  }
  const std::string_view ts = *request.timestamp;
  const auto [end, ec] = std::from_chars(ts.data(), ts.data() + ts.size(), stamp);
  // The length test comes before the subtraction: 12 characters at most keep now - stamp clear of
  // overflow. With a skew of 300, a stamp 300 seconds off passes and 301 is refused, early or
  // late.
  if (ec != std::errc() || end != ts.data() + ts.size() || ts.size() > 12 ||
      std::llabs(now - stamp) > clockSkew.count()) {
    return AuthFailure(QStringLiteral("要求的時間不在容許範圍內，拒絕執行"),
                       QStringLiteral("timestamp"));
  }
  nonce.assign(request.nonce->data(), request.nonce->size());
  if (!auth::WellFormedNonce(nonce)) {
    return AuthFailure(QStringLiteral("要求的驗證碼不符，拒絕執行"), QStringLiteral("nonce"));
  }
  if (request.session.has_value() != request.program.has_value()) {
    return AuthFailure(QStringLiteral("要求的驗證碼不符，拒絕執行"),
                       QStringLiteral("session without program"));
  }
  const auth::SessionFields session{request.session.value_or(std::string_view()),
                                    request.program.value_or(std::string_view())};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string expected =
        auth::RequestMac(keys[i].keys.AuthKey, "POST", request.target, ts, nonce,
                         request.session ? &session : nullptr, request.body);
    if (!auth::SameMac(expected, *request.mac)) continue;
    matched = static_cast<int>(i);
    if (keys[i].Retired(now)) {
      Outcome o =
          AuthFailure(QStringLiteral("要求使用的金鑰已停用，請更新金鑰檔（Report/Enc.rpt）"),
                      QStringLiteral("retired key"));
      o.countAddress = false;
      o.throttleKey = AuthThrottle::KeyKey(keys[i].name);
      return o;
    }
    return std::nullopt;
  }
  return AuthFailure(QStringLiteral("要求的驗證碼不符，拒絕執行"), QStringLiteral("MAC"));
}

std::optional<Outcome> CheckSignature(const wire::Request& request, const SigningKeys& keys,
                                      QString& sql) {
  // When a remote key is configured, a single argument leaves remoteKey empty and is refused. args
  // must hold at least one entry for last().
  const QString remoteKey = request.args.size() == 2 ? request.args.first() : QString();
  const QString& signedText = request.args.last();
  if (!keys.RemoteKey.isEmpty() && remoteKey != keys.RemoteKey) {
    return AuthFailure(QStringLiteral("遠端使用者金鑰不符，拒絕執行"),
                       QStringLiteral("remote user key"));
  }
  constexpr int kSignatureLength = 10;
  sql = signedText.mid(kSignatureLength);
  // A text of 25 characters splits into a signature of 10 and SQL of 15. A shorter one than 10 is
  // refused before any signature is computed.
  if (signedText.size() < kSignatureLength ||
      SignatureOf(sql, keys) != signedText.left(kSignatureLength)) {
    return AuthFailure(QStringLiteral("要求的簽章不符，拒絕執行"), QStringLiteral("signature"));
  }
  return std::nullopt;
}

}  // namespace hx::server
