#pragma once

#include "data/database_error.h"
#include "data/gateway.h"
#include "data/remote_http.h"
#include "server/app_server.h"
#include "support/scripted_messages.h"
#include "support/test_authenticator.h"
#include "support/test_db.h"
#include "support/test_pam.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace hx::test {

// The signing key line and remote user key of the fixture's key file.
inline constexpr char kKeyLine[] = "HX40210中文金鑰";
inline constexpr char kRemoteUserKey[] = "remote-user-key";
// Line 4: the request-authentication key.
inline constexpr char kAuthKey[] = "0123456789abcdef0123456789abcdef-test-only";

// A temporary installation with the schema, a test table T, a program catalogue row, a
// user A001 granted HX40210 (and B002, granted another program), both mapped to the test
// account (TestAccount()), the key file in Report/, and an application server on 127.0.0.1
// serving its database. The server knows the test account and its password (in process;
// hx40210-server processes get the tests' own PAM service, PamArguments()); the clients
// sign in through a scripted dialog that types them.
class RemoteFixture : public ::testing::Test {
 protected:
  RemoteFixture();
  ~RemoteFixture() override;

  // The options StartServer starts from: the fixture's database, key file and accounts.
  server::ServerOptions FixtureOptions();
  // The command-line arguments that give hx40210-server the fixture's PAM service.
  QStringList PamArguments() const {
    return {QStringLiteral("--pam-service"), QString::fromLatin1(TestPamService::kService),
            QStringLiteral("--pam-config-dir"), pam_.configDir()};
  }
  const QString& password() const { return password_; }
  // Starts the server; `tweak` may change the options first.
  void StartServer(const std::function<void(server::ServerOptions&)>& tweak = {});
  void StopServer();
  int port() const { return server_ ? server_->port() : 0; }
  QString address() const;

  QString keyFilePath() const { return install_.root() + QStringLiteral("/Report/Enc.rpt"); }
  // Rewrites the key file that client and server read.
  void WriteKeyFile(const QByteArray& bytes) const;
  SigningKeys ClientKeys() const { return LoadSigningKey(keyFilePath()); }

  // A gateway in remote mode against the server (or `address`), for user A001 and program
  // HX40210 unless told otherwise.
  std::unique_ptr<Gateway> RemoteGateway(const SigningKeys& keys, const QString& address = {},
                                         const HttpRemoteOptions& options = {},
                                         const QString& userId = QStringLiteral("A001"),
                                         const QString& program = QStringLiteral("HX40210")) const;
  std::unique_ptr<Gateway> RemoteGateway() const { return RemoteGateway(ClientKeys()); }

  // The server's log so far.
  QStringList LogLines() const;

  // POSTs `body` to the server as it is, with valid MAC and session headers (signed in as
  // the test account and A001 on first use) unless `headers` is given; the reply's status
  // and body.
  struct RawReply {
    int status = 0;
    std::string body;
  };
  RawReply Post(const std::string& body, const std::string& path = "/") const;
  RawReply PostWith(const std::string& body, const httplib::Headers& headers,
                    const std::string& path = "/") const;
  // The MAC and session headers of a request, as the client makes them (signing in first
  // when there is no session yet).
  httplib::Headers MacHeaders(const std::string& body, const std::string& path = "/",
                              std::int64_t timestamp = 0, const std::string& nonce = {}) const;
  // The MAC headers alone, as a sign-in carries them; with `session`, for that session.
  static httplib::Headers UnsignedMacHeaders(const std::string& body, const std::string& path = "/",
                                             std::int64_t timestamp = 0,
                                             const std::string& nonce = {},
                                             const std::string& session = {},
                                             const std::string& program = "HX40210");
  // Signs in with raw requests; the session token, empty when refused (`reply` says why).
  std::string SignInRaw(const std::string& account, const std::string& password,
                        const std::string& userId, RawReply* reply = nullptr) const;
  // The test account's session for A001, signed in on first use.
  const std::string& Session() const;

  TempInstall install_;
  ScriptedMessages messages_;
  const QString password_ = RandomTestPassword();
  TestPamService pam_{TestAccount(), password_};
  std::shared_ptr<TestAuthenticator> accounts_ =
      std::make_shared<TestAuthenticator>(TestAccount(), password_);
  AccountSignIns signIns_{TestAccount(), password_};
  std::unique_ptr<server::AppServer> server_;

 private:
  mutable std::mutex logMutex_;
  QStringList log_;
  mutable std::string session_;
};

// The DatabaseError a call raises; fails the test when it raises none.
template <typename F>
DatabaseError RaisedBy(F&& f) {
  try {
    f();
  } catch (const DatabaseError& e) {
    return e;
  }
  ADD_FAILURE() << "no DatabaseError raised";
  return DatabaseError(QString(), 0, QString());
}

}  // namespace hx::test
