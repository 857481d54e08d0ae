#pragma once

#include "data/database_error.h"
#include "data/gateway.h"
#include "data/remote_http.h"
#include "server/app_server.h"
#include "support/scripted_messages.h"
#include "support/test_db.h"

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
// user A001 granted HX40210, the key file in Report/, and an application server on
// 127.0.0.1 serving its database.
class RemoteFixture : public ::testing::Test {
 protected:
  RemoteFixture();
  ~RemoteFixture() override;

  // Starts the server; `tweak` may change the options first.
  void StartServer(const std::function<void(server::ServerOptions&)>& tweak = {});
  void StopServer();
  int port() const { return server_ ? server_->port() : 0; }
  QString address() const;

  QString keyFilePath() const { return install_.root() + QStringLiteral("/Report/Enc.rpt"); }
  // Rewrites the key file that client and server read.
  void WriteKeyFile(const QByteArray& bytes) const;
  SigningKeys ClientKeys() const { return LoadSigningKey(keyFilePath()); }

  // A gateway in remote mode against the server (or `address`).
  std::unique_ptr<Gateway> RemoteGateway(const SigningKeys& keys, const QString& address = {},
                                         const HttpRemoteOptions& options = {}) const;
  std::unique_ptr<Gateway> RemoteGateway() const { return RemoteGateway(ClientKeys()); }

  // The server's log so far.
  QStringList LogLines() const;

  // POSTs `body` to the server as it is, with valid MAC headers unless `headers` is given;
  // the reply's status and body.
  struct RawReply {
    int status = 0;
    std::string body;
  };
  RawReply Post(const std::string& body, const std::string& path = "/") const;
  RawReply PostWith(const std::string& body, const httplib::Headers& headers,
                    const std::string& path = "/") const;
  // The MAC headers of a request, as the client makes them.
  static httplib::Headers MacHeaders(const std::string& body, const std::string& path = "/",
                                     std::int64_t timestamp = 0, const std::string& nonce = {});

  TempInstall install_;
  ScriptedMessages messages_;
  std::unique_ptr<server::AppServer> server_;

 private:
  mutable std::mutex logMutex_;
  QStringList log_;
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
