/*
 * Checks an account's password by logging in to PostgreSQL with it: Check() puts both into the
 * connection string, opens a connection and closes it at once. A DatabaseError goes through
 * Refusal(), which separates a refused login from a check that could not be made. Each call works
 * on its own strings and connection, and the one member they share is const.
 */
#include "server/authenticator.h"

#include "common/wipe.h"
#include "data/connection.h"
#include "data/database_error.h"

#include <QRegularExpression>

namespace hx::server {
namespace {

// PostgreSQL's words for a wrong password or an unknown role (the same for both, so that
// nobody learns which roles exist), as the driver passes them on.
bool Refusal(const DatabaseError& e) {
  if (e.sqlState() == QLatin1String("28P01") || e.sqlState() == QLatin1String("28000")) {
    return true;
  }
  static const QRegularExpression words(
      QStringLiteral("authentication failed for user|password authentication failed|"
                     "no password supplied|role \\S+ is not permitted to log in|"
                     "認證失敗|认证失败|驗證失敗|验证失败"),
      QRegularExpression::CaseInsensitiveOption);
  // The words count only with a class 08 state (connection failure), which by itself does not tell
  // a refused login from an unreachable server.
  return e.sqlState().startsWith(QLatin1String("08")) && words.match(e.message()).hasMatch();
}

class PostgreSqlLogin : public Authenticator {
 public:
  explicit PostgreSqlLogin(QString connectionString)
      : connectionString_(std::move(connectionString)) {}

  AuthResult Check(const std::string& account, const std::string& password,
                   const std::string&) override {
    QString user = QString::fromStdString(account);
    QString secret = QString::fromStdString(password);
    QString full = WithCredentials(connectionString_, user, secret);
    Wipe(secret);
    AuthResult result;
    try {
      std::unique_ptr<Connection> connection = OpenConnection(full);
      connection->close();
      result.kind = AuthResult::Accepted;
    } catch (const DatabaseError& e) {
      result.kind = Refusal(e) ? AuthResult::Refused : AuthResult::Unavailable;
      result.detail = QStringLiteral("[%1] %2").arg(e.sqlState(), e.message());
    }
    // Reached after a DatabaseError too, since the handler only fills `result`; `full` holds the
    // password as well.
    Wipe(full);
    return result;
  }

  QString Name() const override { return QStringLiteral("PostgreSQL login"); }

 private:
  const QString connectionString_;
};

}  // namespace

std::unique_ptr<Authenticator> PostgreSqlLoginAuthenticator(QString connectionString) {
  return std::make_unique<PostgreSqlLogin>(std::move(connectionString));
}

}  // namespace hx::server
