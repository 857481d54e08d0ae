/*
 * Sets up PostgreSQL roles over one connection: it installs the group roles and the schema's
 * grants, makes login roles, and lets server logins act as user logins. PgRoles and PgLogin each
 * work in a single InTransaction, so a throw undoes their role changes together, and both end in
 * GrantToServer, which decides whether a server login may hold a given user login. The group roles
 * must exist before PgLogin can put an account in one. ReadPassword collects a password from stdin
 * or the terminal, and ScramVerifier turns one into the text PgLogin places in its statement.
 */
#include "admin/pg_roles.h"

#include "admin/schema_version.h"
#include "admin/texts.h"
#include "common/wipe.h"
#include "data/database_error.h"

#include <QSet>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace hx::admin {
namespace {

using schema::Literal;
using schema::Rows;
using schema::Value;

// Members of these groups are people, whose logins are granted to the server logins. The names are
// plain lower-case identifiers, which is why PgLogin can splice them into GRANT and REVOKE without
// Ident.
const QStringList kUserGroups = {QStringLiteral("hx_reader"), QStringLiteral("hx_clerk"),
                                 QStringLiteral("hx_admin")};
const QString kServerGroup = QStringLiteral("hx_server");

// Quotes a name as an SQL identifier, doubling inner quotes: a"b becomes "a""b". Quoting also
// keeps upper-case letters, which PostgreSQL would otherwise fold to lower case.
QString Ident(const QString& name) {
  QString d = name;
  d.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + d + QLatin1Char('"');
}

void RequirePostgreSql(Connection& c) {
  if (schema::EngineOf(c) != schema::Engine::PostgreSql) {
    throw AdminError(Tr("this command is for PostgreSQL; the database is %1",
                        "這個指令只用於 PostgreSQL；這個資料庫是 %1")
                         .arg(c.dbmsName()));
  }
}

// The setting is major * 10000 + minor from PostgreSQL 10 on, so 16.4 reads as 160004 and compares
// directly with 160000.
int ServerVersion(Connection& c) {
  return Value(c, QStringLiteral("SELECT current_setting('server_version_num')")).toInt();
}

// Login roles that are direct members of one of `groups`, with the group.
std::vector<std::pair<QString, QString>> LoginsIn(Connection& c, const QStringList& groups) {
  QStringList quoted;
  for (const QString& g : groups) quoted << Literal(g);
  std::vector<std::pair<QString, QString>> logins;
  // A login that belongs to two of the groups comes back twice, once with each group. Membership
  // through an intermediate role is not found, since pg_auth_members is not followed recursively.
  for (const auto& row :
       Rows(c, QStringLiteral("SELECT u.rolname, g.rolname FROM pg_auth_members a JOIN "
                              "pg_roles g ON g.oid = a.roleid JOIN pg_roles u ON u.oid = "
                              "a.member WHERE u.rolcanlogin AND g.rolname IN (%1) ORDER "
                              "BY 1")
                   .arg(quoted.join(QStringLiteral(", "))))) {
    logins.emplace_back(row[0].value_or(QString()), row[1].value_or(QString()));
  }
  return logins;
}

bool IsMember(Connection& c, const QString& member, const QString& role) {
  // Both names go in through one arg() call, so a name that itself contains %2 is not expanded
  // again. The test is > 0 because PostgreSQL 16 can hold several rows for one membership, one for
  // each grantor.
  return Value(c, QStringLiteral("SELECT COUNT(*) FROM pg_auth_members a JOIN pg_roles g ON g.oid "
                                 "= a.roleid JOIN pg_roles u ON u.oid = a.member WHERE u.rolname "
                                 "= %1 AND g.rolname = %2")
                      .arg(Literal(member), Literal(role)))
             .toInt() > 0;
}

// `user`'s login granted to the server's, so that the server may SET ROLE to it.
void GrantToServer(Connection& c, const QString& user, const QString& userGroup,
                   const QString& server) {
  const bool pg16 = ServerVersion(c) >= 160000;
  // Before 16, membership carries the member's rights with it. An account that was a clerk and is
  // now an administrator may still be granted to the server from before, so that grant is
  // withdrawn, not merely omitted.
  if (!pg16 && userGroup == QLatin1String("hx_admin")) {
    if (IsMember(c, server, user)) {
      schema::RunStatements(c,
                            {QStringLiteral("REVOKE %1 FROM %2").arg(Ident(user), Ident(server))});
    }
    Say(Tr("%1 not granted to the server's login %2: on PostgreSQL 15 the server would inherit an "
           "administrator's rights",
           "未將 %1 授予伺服器帳號 %2：PostgreSQL 15 上伺服器會繼承管理者的權限")
            .arg(user, server));
    return;
  }
  // Makes a repeated run quiet: an existing membership is neither granted nor announced again.
  if (IsMember(c, server, user)) return;
  schema::RunStatements(
      c, {QStringLiteral("GRANT %1 TO %2%3")
              .arg(Ident(user), Ident(server),
                   pg16 ? QStringLiteral(" WITH INHERIT FALSE, SET TRUE") : QString())});
  Say(Tr("the server's login %1 may act as %2", "伺服器帳號 %1 可代表 %2 執行").arg(server, user));
}

void ConnectServers(Connection& c) {
  const auto servers = LoginsIn(c, {kServerGroup});
  if (servers.empty()) return;
  const auto users = LoginsIn(c, kUserGroups);
  for (const auto& [server, g] : servers) {
    for (const auto& [user, group] : users) {
      // A login can be in a user group and in the server group at once, and PostgreSQL refuses to
      // make a role a member of itself.
      if (user != server) GrantToServer(c, user, group, server);
    }
  }
}

// HMAC-SHA-256. The buffer has room for the largest digest OpenSSL knows; length comes back as 32,
// and just those bytes are returned.
QByteArray Hmac(const QByteArray& key, const QByteArray& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size()),
       out, &length);
  return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

// SASLprep's mapping and normalisation; PostgreSQL, like libpq, falls back to the bytes as
// given where the result would be invalid, which leaves ASCII passwords as they are.
QByteArray Prepared(const QByteArray& password) {
  bool ascii = true;
  for (const char ch : password) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) return password;
  QString text = QString::fromUtf8(password);
  // fromUtf8 puts U+FFFD in place of malformed bytes, so such input does not survive the round
  // trip and is used as given.
  if (text.toUtf8() != password) return password;  // not UTF-8
  QString mapped;
  // Walks UTF-16 units. Characters beyond U+FFFF arrive as surrogate pairs, which match neither
  // list and are copied unchanged.
  for (const QChar ch : text) {
    const char16_t u = ch.unicode();
    const bool nothing = u == 0x00AD || u == 0x034F || u == 0x1806 ||
                         (u >= 0x180B && u <= 0x180D) || (u >= 0x200B && u <= 0x200D) ||
                         u == 0x2060 || (u >= 0xFE00 && u <= 0xFE0F) || u == 0xFEFF;
    if (nothing) continue;
    const bool space = u == 0x00A0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200B) || u == 0x202F ||
                       u == 0x205F || u == 0x3000;
    mapped += space ? QChar(u' ') : ch;
  }
  // Normalising comes after the mapping. NFKC folds compatibility forms, so a full-width A
  // (U+FF21) ends as a plain A.
  QByteArray result = mapped.normalized(QString::NormalizationForm_KC).toUtf8();
  Wipe(text);
  Wipe(mapped);
  return result;
}

}  // namespace

// PBKDF2 stretches the prepared password with the salt into a 32-byte key, from which two HMACs
// derive the client and server keys. The client key is stored only as its SHA-256 hash, the server
// key as it is. Each call draws a new salt, so the same password gives a different verifier every
// time.
QByteArray ScramVerifier(const QByteArray& password) {
  constexpr int kIterations = 4096;
  QByteArray salt(16, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) !=
      1) {
    throw AdminError(Tr("no random numbers for the password's salt", "無法產生密碼的亂數"));
  }
  QByteArray prepared = Prepared(password);
  QByteArray salted(32, '\0');
  PKCS5_PBKDF2_HMAC(prepared.constData(), static_cast<int>(prepared.size()),
                    reinterpret_cast<const unsigned char*>(salt.constData()),
                    static_cast<int>(salt.size()), kIterations, EVP_sha256(), 32,
                    reinterpret_cast<unsigned char*>(salted.data()));
  Wipe(prepared);
  const QByteArray clientKey = Hmac(salted, QByteArrayLiteral("Client Key"));
  unsigned char stored[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(clientKey.constData()),
         static_cast<size_t>(clientKey.size()), stored);
  const QByteArray serverKey = Hmac(salted, QByteArrayLiteral("Server Key"));
  // Both keys derive from the salted password, so it can be wiped only after the second HMAC.
  Wipe(salted);
  return QByteArrayLiteral("SCRAM-SHA-256$") + QByteArray::number(kIterations) + ':' +
         salt.toBase64() + '$' +
         QByteArray(reinterpret_cast<const char*>(stored), SHA256_DIGEST_LENGTH).toBase64() + ':' +
         serverKey.toBase64();
}

QByteArray ReadPassword(bool fromStdin, const QString& account) {
  auto readLine = [](FILE* f) {
    QByteArray line;
    int ch;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') line += static_cast<char>(ch);
    // Accepts lines with Windows endings: "abc\r\n" yields "abc". Only one carriage return is
    // dropped.
    if (line.endsWith('\r')) line.chop(1);
    return line;
  };
  if (fromStdin) {
    QByteArray password = readLine(stdin);
    if (password.isEmpty()) {
      throw AdminError(Tr("no password on stdin", "標準輸入沒有密碼"));
    }
    return password;
  }
  // Opens the controlling terminal itself, so the prompt still works when stdin or stdout is
  // redirected.
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    throw AdminError(Tr("no terminal to ask the password on: use --password-stdin or --no-password",
                        "沒有終端機可輸入密碼：請用 --password-stdin 或 --no-password"));
  }
  FILE* tty = ::fdopen(fd, "r+");
  termios saved{};
  const bool canHide = ::tcgetattr(fd, &saved) == 0;
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // With ECHO off the Enter key would not show either; ECHONL still echoes the newline, so the
  // next output starts on its own line.
  quiet.c_lflag |= ECHONL;
  auto ask = [&](const QString& prompt) {
    std::fputs(prompt.toUtf8().constData(), tty);
    std::fflush(tty);
    // TCSAFLUSH discards input typed before the prompt, so stray keys do not become part of the
    // password.
    if (canHide) ::tcsetattr(fd, TCSAFLUSH, &quiet);
    QByteArray line = readLine(tty);
    if (canHide) ::tcsetattr(fd, TCSAFLUSH, &saved);
    return line;
  };
  QByteArray first = ask(Tr("Password for %1: ", "%1 的密碼：").arg(account));
  QByteArray again = ask(Tr("Again: ", "再輸入一次："));
  // Closes fd as well, since the stream took it over in fdopen.
  std::fclose(tty);
  // Compared before the second copy is wiped; the result later picks the error message.
  const bool same = first == again;
  Wipe(again);
  if (!same || first.isEmpty()) {
    Wipe(first);
    throw AdminError(same ? Tr("the password is empty", "密碼是空的")
                          : Tr("the two passwords differ", "兩次輸入的密碼不同"));
  }
  return first;
}

void PgRoles(Connection& c) {
  RequirePostgreSql(c);
  schema::InTransaction(c, [&] {
    // The roles come first because the grants that follow name them. If the version check then
    // fails, its throw rolls these back too.
    schema::RunStatements(c, schema::EmbeddedStatements(QStringLiteral("db/roles.postgresql.sql")));
    if (schema::InstalledVersion(c) == schema::kSchemaVersion) {
      schema::RunStatements(c, schema::PostgreSqlGrants());
    } else {
      throw AdminError(
          Tr("the database's schema is not at version %1: run init-site or upgrade first",
             "資料庫結構不是版本 %1：請先執行 init-site 或 upgrade")
              .arg(schema::kSchemaVersion));
    }
    ConnectServers(c);
  });
  Say(Tr("group roles hx_reader, hx_clerk, hx_admin, hx_server and their grants are in place",
         "群組角色 hx_reader、hx_clerk、hx_admin、hx_server 與其授權已就緒"));
}

void PgLogin(Connection& c, const QString& account, const QString& group,
             const std::optional<QByteArray>& password) {
  RequirePostgreSql(c);
  // The limit counts UTF-8 bytes, not characters: 21 Chinese characters of three bytes each make
  // 63 and pass, 22 make 66 and fail. PostgreSQL would cut a longer name short.
  if (account.isEmpty() || account.toUtf8().size() > 63) {
    throw AdminError(Tr("a login's name has 1 to 63 bytes", "登入帳號名稱須為 1 到 63 個位元組"));
  }
  if (account.startsWith(QLatin1String("pg_")) || account.startsWith(QLatin1String("hx_"))) {
    throw AdminError(Tr("%1 is a name reserved for the system's and the suite's own roles",
                        "%1 是系統與本系統角色保留的名稱")
                         .arg(account));
  }
  QStringList all = kUserGroups;
  all << kServerGroup;
  // Besides catching typing errors, this list is what allows group to appear unquoted in the GRANT
  // below.
  if (!all.contains(group)) {
    throw AdminError(Tr("--group is one of %1, not \"%2\"", "--group 須為 %1 之一，不是「%2」")
                         .arg(all.join(QStringLiteral(", ")), group));
  }
  schema::InTransaction(c, [&] {
    if (Value(
            c,
            QStringLiteral("SELECT COUNT(*) FROM pg_roles WHERE rolname = %1").arg(Literal(group)))
            .toInt() == 0) {
      throw AdminError(
          Tr("there is no role %1: run pg-roles first", "沒有角色 %1：請先執行 pg-roles")
              .arg(group));
    }
    const bool exists = Value(c, QStringLiteral("SELECT COUNT(*) FROM pg_roles WHERE rolname = %1")
                                     .arg(Literal(account)))
                            .toInt() > 0;
    // ALTER ROLE without a PASSWORD clause leaves the stored password untouched, so an existing
    // login can change group and keep it.
    QString statement =
        (exists ? QStringLiteral("ALTER ROLE %1 LOGIN") : QStringLiteral("CREATE ROLE %1 LOGIN"))
            .arg(Ident(account));
    if (password) {
      QByteArray verifier = ScramVerifier(*password);
      // Appended after arg() has run. The verifier consists of base64 text, digits and the signs -
      // $ and :, so it holds no quote to escape. PostgreSQL recognises the format and stores it
      // without hashing it again.
      statement +=
          QStringLiteral(" PASSWORD '") + QString::fromLatin1(verifier) + QLatin1Char('\'');
      Wipe(verifier);
    }
    try {
      // Executed directly, not through RunStatements, which adds the statement's beginning to the
      // error text.
      c.execute(statement);
    } catch (const DatabaseError& e) {
      Wipe(statement);
      // The message names the role, never the statement: it holds the verifier.
      throw AdminError(
          Tr("cannot make the login %1: %2", "無法建立登入帳號 %1：%2").arg(account, e.message()));
    }
    Wipe(statement);
    Say((exists ? Tr("login %1 updated", "登入帳號 %1 已更新")
                : Tr("login %1 created", "登入帳號 %1 已建立"))
            .arg(account));
    // Leaves the account in exactly one of the four groups: moving from hx_clerk to hx_admin
    // revokes hx_clerk here before hx_admin is granted.
    for (const QString& other : all) {
      if (other != group && IsMember(c, account, other)) {
        schema::RunStatements(c, {QStringLiteral("REVOKE %1 FROM %2").arg(other, Ident(account))});
        Say(Tr("%1 no longer in %2", "%1 已退出 %2").arg(account, other));
      }
    }
    if (!IsMember(c, account, group)) {
      schema::RunStatements(c, {QStringLiteral("GRANT %1 TO %2").arg(group, Ident(account))});
      Say(Tr("%1 is a member of %2", "%1 已加入 %2").arg(account, group));
    }
    // Runs after the membership changes and covers both directions: a new server login receives
    // the existing users, a new user is offered to the existing servers. Neither needs a later
    // pg-roles run.
    if (group == kServerGroup) {
      for (const auto& [user, userGroup] : LoginsIn(c, kUserGroups)) {
        if (user != account) GrantToServer(c, user, userGroup, account);
      }
    } else {
      for (const auto& [server, g] : LoginsIn(c, {kServerGroup})) {
        if (server != account) GrantToServer(c, account, group, server);
      }
    }
  });
}

}  // namespace hx::admin
