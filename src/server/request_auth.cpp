#include "server/request_auth.h"

#include <charconv>
#include <cstdlib>

namespace hx::server {

std::optional<Outcome> CheckMac(const MacFields& request, const QByteArray& authKey,
                                std::chrono::seconds clockSkew, std::int64_t now,
                                std::string& nonce, std::int64_t& stamp) {
  if (!request.timestamp || !request.nonce || !request.mac) {
    return AuthFailure(QStringLiteral("要求缺少驗證碼，拒絕執行"), QStringLiteral("no MAC"));
  }
  const std::string_view ts = *request.timestamp;
  const auto [end, ec] = std::from_chars(ts.data(), ts.data() + ts.size(), stamp);
  if (ec != std::errc() || end != ts.data() + ts.size() || ts.size() > 12 ||
      std::llabs(now - stamp) > clockSkew.count()) {
    return AuthFailure(QStringLiteral("要求的時間不在容許範圍內，拒絕執行"),
                       QStringLiteral("timestamp"));
  }
  nonce.assign(request.nonce->data(), request.nonce->size());
  if (!auth::WellFormedNonce(nonce)) {
    return AuthFailure(QStringLiteral("要求的驗證碼不符，拒絕執行"), QStringLiteral("nonce"));
  }
  const std::string expected =
      auth::RequestMac(authKey, "POST", request.target, ts, nonce, request.body);
  if (!auth::SameMac(expected, *request.mac)) {
    return AuthFailure(QStringLiteral("要求的驗證碼不符，拒絕執行"), QStringLiteral("MAC"));
  }
  return std::nullopt;
}

std::optional<Outcome> CheckSignature(const wire::Request& request, const SigningKeys& keys,
                                      QString& sql) {
  const QString remoteKey = request.args.size() == 2 ? request.args.first() : QString();
  const QString& signedText = request.args.last();
  if (!keys.RemoteKey.isEmpty() && remoteKey != keys.RemoteKey) {
    return AuthFailure(QStringLiteral("遠端使用者金鑰不符，拒絕執行"),
                       QStringLiteral("remote user key"));
  }
  constexpr int kSignatureLength = 10;
  sql = signedText.mid(kSignatureLength);
  if (signedText.size() < kSignatureLength ||
      SignatureOf(sql, keys) != signedText.left(kSignatureLength)) {
    return AuthFailure(QStringLiteral("要求的簽章不符，拒絕執行"), QStringLiteral("signature"));
  }
  return std::nullopt;
}

}  // namespace hx::server
