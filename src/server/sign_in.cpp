// The sign-in: a site account's password checked through the configured source, the suite
// user it names checked against the account's mapping (PMT06), and a session for the rest.
#include "server/server_core.h"

#include "data/query_helpers.h"
#include "data/wire_format.h"

#include <openssl/crypto.h>

namespace hx::server {
namespace {

constexpr qsizetype kMaxAccountLength = 128;
constexpr qsizetype kMaxUserIdLength = 20;

const QString kMismatch = QStringLiteral("登入帳號與使用者代號不符");

bool Printable(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

void SignInWork::WipePassword() {
  OPENSSL_cleanse(request.password.data(), request.password.size());
  request.password.clear();
}

std::optional<Outcome> AppServer::Impl::StartSignIn(Worker& w, std::string& body,
                                                    const std::string& nonce, std::int64_t stamp,
                                                    const std::string& ip, SignInWork& work) {
  std::optional<wire::SignIn> signIn;
  try {
    signIn = wire::DecodeSignIn(body);
  } catch (const wire::FormatError& e) {
    OPENSSL_cleanse(body.data(), body.size());
    return ErrorOutcome(400, e.number(), e.text());
  }
  // The request's own copy of the password goes at once.
  OPENSSL_cleanse(body.data(), body.size());
  if (!signIn) {
    // Anything else needs a session first.
    Outcome o = ErrorOutcome(401, wire::kErrNoSession, QStringLiteral("尚未登入應用程式伺服器"));
    o.summary += QStringLiteral(" (no session)");
    return o;
  }
  work.request = std::move(*signIn);
  work.ip = ip;
  const wire::SignIn& r = work.request;
  const QString account = QString::fromStdString(r.account);
  if (r.account.empty() || account.size() > kMaxAccountLength || !Printable(r.account) ||
      QString::fromStdString(r.userId).size() > kMaxUserIdLength || !Printable(r.userId) ||
      r.password.empty()) {
    return ErrorOutcome(400, wire::kErrInvalidRequest,
                        QStringLiteral("登入的帳號、密碼或使用者代號格式不符"));
  }
  if (std::optional<Outcome> refused = nonces.Remember(w, nonce, stamp)) return *refused;
  // An account that failed too often is refused without a look at the password, from any
  // address: guessing it from many addresses gains nothing.
  if (throttle.Blocked(AuthThrottle::UserKey(r.account))) {
    Outcome o =
        ErrorOutcome(429, wire::kErrRefused, QStringLiteral("此帳號登入失敗次數過多，請稍後再試"));
    o.summary += QStringLiteral(" (account blocked)");
    return o;
  }
  return std::nullopt;
}

void AppServer::Impl::CheckPassword(std::shared_ptr<SignInWork> work,
                                    std::function<void(AuthResult)> done) {
  net::post(*signInPool, [this, work = std::move(work), done = std::move(done)] {
    AuthResult result;
    try {
      result = authenticator->Check(work->request.account, work->request.password, work->ip);
    } catch (const std::exception& e) {
      result = {AuthResult::Unavailable, QString::fromUtf8(e.what())};
    }
    work->WipePassword();
    done(std::move(result));
  });
}

Outcome AppServer::Impl::FinishSignIn(Worker& w, SignInWork& work, const AuthResult& result) {
  work.WipePassword();
  const wire::SignIn& r = work.request;
  const QString account = QString::fromStdString(r.account);
  switch (result.kind) {
    case AuthResult::Accepted:
      break;
    case AuthResult::Refused: {
      Outcome o = ErrorOutcome(403, wire::kErrLogonFailure, QStringLiteral("帳號或密碼錯誤"));
      o.summary += QStringLiteral(" (sign-in refused for %1: %2)")
                       .arg(Printable(account, 130), Printable(result.detail, 300));
      o.authFailure = true;
      o.countAddress = false;
      o.slowAddress = true;
      o.throttleKey = AuthThrottle::UserKey(r.account);
      return o;
    }
    case AuthResult::Unavailable: {
      log.Log(QStringLiteral("sign-in: %1 cannot check passwords: %2")
                  .arg(authenticator->Name(), result.detail));
      Outcome o = ErrorOutcome(503, wire::kErrUnspecified,
                               QStringLiteral("應用程式伺服器暫時無法確認帳號密碼"));
      o.summary += QStringLiteral(" (password check unavailable)");
      return o;
    }
  }

  // The suite user the client starts as must be one of the account's. A client that names
  // none gets the account's only one.
  QString userId = QString::fromStdString(r.userId);
  Outcome failed;
  const std::optional<QStringList> row = runner.QueryRow(
      w,
      userId.isEmpty()
          ? QStringLiteral("Select COUNT(*), MIN(USER_ID) FROM PMT06 WHERE LOGIN_NAME=") +
                SqlLiteral(account)
          : QStringLiteral("Select COUNT(*) FROM PMT06 WHERE LOGIN_NAME=") + SqlLiteral(account) +
                QStringLiteral(" AND USER_ID=") + SqlLiteral(userId),
      failed);
  if (!row) return failed;
  const bool mapped = !row->isEmpty() && (userId.isEmpty() ? row->first() == QLatin1String("1")
                                                           : row->first().toLongLong() > 0);
  if (!mapped) {
    Outcome o = ErrorOutcome(403, wire::kErrAccountMismatch, kMismatch);
    o.summary += QStringLiteral(" (%1 is not mapped to user %2)")
                     .arg(Printable(account, 130), Printable(userId, 30));
    return o;
  }
  if (userId.isEmpty()) userId = row->value(1);
  // On PostgreSQL the statements run as the account's role: a server that may not take it
  // says so now, not at the first statement.
  if (std::optional<Outcome> refused = runner.CheckRunAs(w, r.account)) {
    log.Log(QStringLiteral("sign-in: cannot run as the role %1; grant it to the server's role "
                           "(GRANT \"%1\" TO <server role>)")
                .arg(Printable(account, 130)));
    return *refused;
  }
  wire::Session s;
  s.token = sessions.Open(SessionUser{r.account, userId.toStdString()});
  s.idleSeconds = sessions.settings().idle.count();
  s.lifetimeSeconds = sessions.settings().lifetime.count();
  Outcome o;
  o.body = wire::EncodeSession(s);
  o.summary =
      QStringLiteral("signed in %1 as %2").arg(Printable(account, 130), Printable(userId, 30));
  return o;
}

}  // namespace hx::server
