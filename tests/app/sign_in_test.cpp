// Telling the database's sign-in answers apart, and the connection strings built with typed
// credentials; without a database.
#include "app/sign_in.h"
#include "data/connection.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

TEST(SignInAnswers, PasswordRequestsAndRefusalsAreToldFromOtherFailures) {
  const struct {
    const char* state;
    const char* message;
    bool asks;
    bool refuses;
  } cases[] = {
      // psqlodbc through libpq, as a password-login cluster answers.
      {"08001",
       "connection to server at \"127.0.0.1\", port 5432 failed: fe_sendauth: no password supplied",
       true, false},
      {"08001", "连接到\"127.0.0.1\"上的服务器，端口5432失败：fe_sendauth: no password supplied",
       true, false},
      {"08001", "A password is required for this connection.", true, false},
      {"08001",
       "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication "
       "failed for user \"wang\"",
       false, true},
      {"08001", "FATAL:  LDAP authentication failed for user \"wang\"", false, true},
      {"08001", "FATAL:  用户 \"wang\" Password 认证失败", false, true},
      {"28P01", "invalid password", false, true},
      {"28000", "[FreeTDS][SQL Server]Login failed for user 'wang'.", false, true},
      // Nothing a password would mend.
      {"08001", "connection to server at \"127.0.0.1\", port 1 failed: Connection refused", false,
       false},
      {"08001", "FATAL:  Peer authentication failed for user \"wang\"", false, false},
      {"08001", "FATAL:  database \"hx\" does not exist", false, false},
      {"42501", "permission denied for table hxm01", false, false},
      {"HY000", "no password supplied in the statement's text", false, false},
  };
  for (const auto& c : cases) {
    const DatabaseError e(QString::fromLatin1(c.state), 0, QString::fromUtf8(c.message));
    EXPECT_EQ(AsksForPassword(e), c.asks) << c.message;
    EXPECT_EQ(RefusesSignIn(e), c.refuses) << c.message;
  }
}

TEST(SignInConnectionString, TypedCredentialsReplaceTheStringsOwn) {
  const struct {
    const char* connect;
    const char* user;
    const char* password;
    const char* built;
  } cases[] = {
      {"Driver=PostgreSQL Unicode;Server=db;Database=hx", "wang", "s3cret",
       "Driver=PostgreSQL Unicode;Server=db;Database=hx;UID=wang;PWD={s3cret}"},
      {"Driver=X;Uid=hx;Server=db;Pwd=;", "wang", "a;b}c",
       "Driver=X;Server=db;UID=wang;PWD={a;b}}c}"},
      {"Driver=X;USERNAME={old;name};Password=x;Database=hx", "李 大", "{}",
       "Driver=X;Database=hx;UID=李 大;PWD={{}}}"},
      {"DSN=hx", "u", "", "DSN=hx;UID=u;PWD={}"},
      {"DSN=hx", "a;b ", "p", "DSN=hx;UID={a;b };PWD={p}"},
  };
  for (const auto& c : cases) {
    const QString built = WithCredentials(QString::fromUtf8(c.connect), QString::fromUtf8(c.user),
                                          QString::fromUtf8(c.password));
    EXPECT_EQ(built, QString::fromUtf8(c.built)) << c.connect;
    // The driver reads back exactly what was typed.
    EXPECT_EQ(ConnectionAttribute(built, QLatin1String("UID")), QString::fromUtf8(c.user));
    EXPECT_EQ(ConnectionAttribute(built, QLatin1String("PWD")), QString::fromUtf8(c.password));
  }
}

TEST(SignInConnectionString, OnlyAPasswordOfItsOwnIsAShared) {
  EXPECT_TRUE(CarriesPassword(QStringLiteral("Driver=X;Uid=hx;Pwd=s")));
  EXPECT_TRUE(CarriesPassword(QStringLiteral("Driver=X;PASSWORD={;}")));
  EXPECT_FALSE(CarriesPassword(QStringLiteral("Driver=X;Uid=hx;Pwd=")));
  EXPECT_FALSE(CarriesPassword(QStringLiteral("Driver=X;Uid=hx")));
  EXPECT_FALSE(CarriesPassword(QStringLiteral("Driver=SQLite3;Database=/tmp/pwd=x.db")));
}

TEST(SignInConnectionString, TheDialogNamesServerAndDatabase) {
  EXPECT_EQ(SignInTarget(QStringLiteral("Driver=P;Server=db.example;Port=5432;Database=hx")),
            QStringLiteral("db.example:5432/hx"));
  EXPECT_EQ(SignInTarget(QStringLiteral("Driver=P;Database=hx")), QStringLiteral("localhost/hx"));
  EXPECT_EQ(SignInTarget(QStringLiteral("DSN=hx-main")), QStringLiteral("hx-main"));
}

TEST(SignInConnectionString, TheMappingLookUpTakesTheAccountAsALiteral) {
  EXPECT_EQ(
      AccountMappingSql(QStringLiteral("o'neil"), QStringLiteral("A001")),
      QStringLiteral("Select COUNT(*) FROM PMT06 WHERE LOGIN_NAME='o''neil' AND USER_ID='A001'"));
}

}  // namespace
}  // namespace hx
