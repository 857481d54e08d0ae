#include "app/sign_in.h"

#include "common/wipe.h"
#include "data/connection.h"
#include "data/dialect.h"
#include "data/query_helpers.h"

#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace hx {
namespace {

const QString kWrongPassword = QStringLiteral("帳號或密碼錯誤，請再輸入一次。");

// Connection failures, as the drivers report them: psqlodbc says 08001 for every failure to
// connect, whatever the server's SQLSTATE was; others use the 28 class.
bool IsSignInState(const QString& state) {
  for (const char* s : {"08001", "08004", "28000", "28P01"}) {
    if (state == QLatin1String(s)) return true;
  }
  return false;
}

std::optional<QString> FirstAttribute(const QString& connectionString,
                                      std::initializer_list<QLatin1String> keys) {
  for (QLatin1String key : keys) {
    if (auto value = ConnectionAttribute(connectionString, key)) return value;
  }
  return std::nullopt;
}

void LogLine(const QString& text) { std::fprintf(stderr, "%s\n", qUtf8Printable(text)); }

}  // namespace

bool AsksForPassword(const DatabaseError& e) {
  // libpq's own words (not translated), psqlodbc's older ones, and the server's 28P01 that
  // a driver may pass on.
  static const QRegularExpression asks(
      QStringLiteral("no password supplied|password is required|password required"),
      QRegularExpression::CaseInsensitiveOption);
  return IsSignInState(e.sqlState()) && asks.match(e.message()).hasMatch();
}

bool RefusesSignIn(const DatabaseError& e) {
  if (e.sqlState() == QLatin1String("28P01")) return true;
  // PostgreSQL: "password authentication failed for user" (also LDAP, PAM, RADIUS: "...
  // authentication failed for user"; not peer or ident, where no password counts), in the
  // server's language where it has one; SQL Server: "Login failed for user".
  static const QRegularExpression refuses(
      QStringLiteral("(?<!peer )(?<!ident )authentication failed for user|login failed for user|"
                     "認證失敗|认证失败|驗證失敗|验证失败"),
      QRegularExpression::CaseInsensitiveOption);
  return IsSignInState(e.sqlState()) && refuses.match(e.message()).hasMatch();
}

bool CarriesPassword(const QString& connectionString) {
  const auto password =
      FirstAttribute(connectionString, {QLatin1String("PWD"), QLatin1String("PASSWORD")});
  return password && !password->isEmpty();
}

QString DesktopAccount() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

QString SignInTarget(const QString& connectionString) {
  const QString server =
      FirstAttribute(connectionString, {QLatin1String("Server"), QLatin1String("Servername")})
          .value_or(QString());
  const QString port =
      ConnectionAttribute(connectionString, QLatin1String("Port")).value_or(QString());
  const QString database =
      ConnectionAttribute(connectionString, QLatin1String("Database")).value_or(QString());
  if (server.isEmpty() && database.isEmpty()) {
    return ConnectionAttribute(connectionString, QLatin1String("DSN")).value_or(QString());
  }
  QString target = server.isEmpty() ? QStringLiteral("localhost") : server;
  if (!port.isEmpty()) target += QLatin1Char(':') + port;
  if (!database.isEmpty()) target += QLatin1Char('/') + database;
  return target;
}

SignInOutcome OpenSignedIn(Gateway& gateway, const QString& connectionString, SignInState& state) {
  if (CarriesPassword(connectionString)) {
    if (!state.sharedPasswordTold) {
      state.sharedPasswordTold = true;
      const QString user =
          FirstAttribute(connectionString, {QLatin1String("UID"), QLatin1String("USERNAME")})
              .value_or(QString());
      LogLine(QStringLiteral("[連線設定] connect.TXT 含有共用的資料庫密碼（使用者 %1），"
                             "每個人都以同一個資料庫帳號連線；拿掉其中的 Uid 與 Pwd，"
                             "即改由每位使用者以自己的帳號登入。")
                  .arg(user.isEmpty() ? QStringLiteral("未指定") : user));
    }
    gateway.OpenDirect(connectionString);
    return SignInOutcome::Connected;
  }

  QString notice;
  auto openWith = [&](const Credentials& credentials) {
    QString full = WithCredentials(connectionString, credentials.user(), credentials.password());
    try {
      gateway.OpenDirect(full);
    } catch (...) {
      Wipe(full);
      throw;
    }
    Wipe(full);
  };
  if (state.credentials) {
    try {
      openWith(*state.credentials);
      return SignInOutcome::Connected;
    } catch (const DatabaseError& e) {
      // The password was changed meanwhile: ask again.
      if (!RefusesSignIn(e) || !SignIns()) throw;
      state.credentials.reset();
      notice = kWrongPassword;
    }
  } else {
    try {
      gateway.OpenDirect(connectionString);
      return SignInOutcome::Connected;
    } catch (const DatabaseError& e) {
      if (!AsksForPassword(e) || !SignIns()) throw;
    }
  }

  // Without a user in the string the driver signs in as the desktop account.
  QString user = FirstAttribute(connectionString, {QLatin1String("UID"), QLatin1String("USERNAME")})
                     .value_or(QString());
  if (user.isEmpty()) user = DesktopAccount();
  for (int attempt = 1; attempt <= kSignInAttempts; ++attempt) {
    std::optional<Credentials> typed =
        SignIns()->ask(SignInRequest{SignInTarget(connectionString), user, notice});
    if (!typed) return SignInOutcome::Cancelled;
    user = typed->user();
    try {
      openWith(*typed);
      state.credentials = std::move(typed);
      return SignInOutcome::Connected;
    } catch (const DatabaseError& e) {
      if (!RefusesSignIn(e)) throw;
      notice = kWrongPassword;
    }
  }
  return SignInOutcome::Refused;
}

QString SignedInAccount(Gateway& gateway) {
  const Connection* connection = gateway.DbConnection();
  const QString dbms = connection ? connection->dbmsName() : QString();
  // One machine, one file: the file's permissions are the only wall, and the desktop
  // account is who is at the keyboard.
  if (dbms.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) return DesktopAccount();
  if (dbms.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive)) {
    // The login, which SET ROLE does not change.
    return QueryValue(gateway, QStringLiteral("select session_user"));
  }
  if (IsSqlServerDialect(dbms)) return QueryValue(gateway, QStringLiteral("select SUSER_SNAME()"));
  return QueryValue(gateway, QStringLiteral("select CURRENT_USER"));
}

QString AccountMappingSql(const QString& account, const QString& userId) {
  return QStringLiteral("Select COUNT(*) FROM PMT06 WHERE LOGIN_NAME=") + SqlLiteral(account) +
         QStringLiteral(" AND USER_ID=") + SqlLiteral(userId);
}

}  // namespace hx
