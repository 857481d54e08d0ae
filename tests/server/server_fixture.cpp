/*
 * Sets up a seeded test installation, runs an application server on it in the test process, and
 * talks to that server over loopback HTTP. The constructor prepares the database rows, account
 * mapping and key file; StartServer must run before anything is posted. Requests go either through
 * a Gateway or as raw POSTs whose headers carry a MAC. Raw posts sign in on first need and then
 * share one cached session token until the next StartServer.
 */
#include "server/server_fixture.h"

#include "data/database_error.h"
#include "data/wire_format.h"

#include <httplib.h>

#include <gtest/gtest.h>

namespace hx::test {

RemoteFixture::RemoteFixture() {
  // The rows give two users different rights: A001 reaches HX40210 through group G1, while B002 in
  // G2 is linked only to HX99999. In T, row 1 holds a NULL note and row 2 an empty name, so tests
  // can tell the two apart after a round trip.
  install_.sql(QStringLiteral(
      "INSERT INTO HXM00 (BRANCH) VALUES ('01');"
      "INSERT INTO FNC01 (PROG_ID, PROG_NAME) VALUES ('HX40210', '員工基本資料維護');"
      "INSERT INTO PMC01 (USER_ID) VALUES ('A001'), ('B002');"
      "INSERT INTO PMT03 (USER_ID, GROUP_ID) VALUES ('A001', 'G1'), ('B002', 'G2');"
      "INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'HX40210'), ('G2', 'HX99999');"
      "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), NOTE VARCHAR(20));"
      "INSERT INTO T VALUES (1, '王小明', NULL), (2, '', 'x');"));
  MapTestAccount(install_, {QStringLiteral("A001"), QStringLiteral("B002")});
  SetSignInService(&signIns_);
  // The last entry is the same kAuthKey that UnsignedMacHeaders computes its MACs with, so the two
  // must change together.
  WriteKeyFile(QByteArray(kKeyLine) + "\r\n" + kRemoteUserKey + "\r\n\r\n" + kAuthKey + "\r\n");
}

RemoteFixture::~RemoteFixture() {
  // The server stops first because its work may still reach signIns_ and the log callback, which
  // both live in this object.
  StopServer();
  SetSignInService(nullptr);
}

void RemoteFixture::WriteKeyFile(const QByteArray& bytes) const {
  install_.writeFile(QStringLiteral("Report/Enc.rpt"), bytes);
}

server::ServerOptions RemoteFixture::FixtureOptions() {
  server::ServerOptions options;
  // Port 0 lets the system pick a free port; port() reports the real one after Start.
  options.port = 0;
  options.connectionString = install_.connectionString();
  options.keyFile = keyFilePath();
  options.threads = 4;
  options.keepAliveTimeout = std::chrono::seconds(1);
  options.plainHttp = true;
  options.authenticator = accounts_;
  // The callback can run on server threads while a test reads the log, hence the lock here and in
  // LogLines.
  options.log = [this](const QString& line) {
    std::lock_guard lock(logMutex_);
    log_ << line;
  };
  return options;
}

void RemoteFixture::StartServer(const std::function<void(server::ServerOptions&)>& tweak) {
  server::ServerOptions options = FixtureOptions();
  // Runs after the defaults are filled in, so a test can override any of them.
  if (tweak) tweak(options);
  // A token issued by an earlier server must not be sent to the new one; the next Session() call
  // signs in again.
  session_.clear();
  server_ = std::make_unique<server::AppServer>(std::move(options));
  server_->Start();
  ASSERT_GT(server_->port(), 0);
}

void RemoteFixture::StopServer() {
  if (server_) server_->Stop();
}

QString RemoteFixture::address() const {
  return QStringLiteral("%1://127.0.0.1:%2/")
      .arg(server_ && server_->https() ? QStringLiteral("https") : QStringLiteral("http"))
      .arg(port());
}

std::unique_ptr<Gateway> RemoteFixture::RemoteGateway(const SigningKeys& keys,
                                                      const QString& address,
                                                      const HttpRemoteOptions& options,
                                                      const QString& userId,
                                                      const QString& program) const {
  auto gateway = std::make_unique<Gateway>();
  gateway->SetRemoteSpaceFactory(HttpRemoteSpaceFactory(options));
  // An empty address means this fixture's own server, which must already be started for the port
  // to be right.
  gateway->UseRemote(address.isEmpty() ? this->address() : address, keys);
  gateway->SetRemoteIdentity(userId, program);
  return gateway;
}

QStringList RemoteFixture::LogLines() const {
  std::lock_guard lock(logMutex_);
  return log_;
}

httplib::Headers RemoteFixture::UnsignedMacHeaders(const std::string& body, const std::string& path,
                                                   std::int64_t timestamp, const std::string& nonce,
                                                   const std::string& session,
                                                   const std::string& program) {
  // Zero stands for the current time in epoch seconds; any other value is sent as given, which
  // allows stale or future stamps.
  if (timestamp == 0) {
    timestamp = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  }
  const std::string ts = std::to_string(timestamp);
  const std::string n = nonce.empty() ? auth::NewNonce() : nonce;
  const auth::SessionFields fields{session, program};
  // The MAC covers the very strings sent as timestamp and nonce. With an empty session, the
  // program is left out of both the MAC and the headers.
  httplib::Headers headers{
      {auth::kTimestampHeader, ts},
      {auth::kNonceHeader, n},
      {auth::kMacHeader, auth::RequestMac(QByteArray(kAuthKey), "POST", path, ts, n,
                                          session.empty() ? nullptr : &fields, body)}};
  if (!session.empty()) {
    headers.emplace(auth::kSessionHeader, session);
    headers.emplace(auth::kProgramHeader, program);
  }
  return headers;
}

httplib::Headers RemoteFixture::MacHeaders(const std::string& body, const std::string& path,
                                           std::int64_t timestamp, const std::string& nonce) const {
  return UnsignedMacHeaders(body, path, timestamp, nonce, Session());
}

std::string RemoteFixture::SignInRaw(const std::string& account, const std::string& password,
                                     const std::string& userId, RawReply* reply) const {
  const std::string body = wire::EncodeSignIn({account, password, userId});
  // MacHeaders would call Session(), which calls back into this method, so sign-in builds its
  // headers without a session.
  const RawReply r = PostWith(body, UnsignedMacHeaders(body));
  // Filled before the status check, so a caller can inspect a refusal even though the returned
  // token is empty.
  if (reply) *reply = r;
  if (r.status != 200) return {};
  const auto decoded = wire::DecodeSignInReply(r.body);
  const auto* session = std::get_if<wire::Session>(&decoded);
  return session ? session->token : std::string();
}

const std::string& RemoteFixture::Session() const {
  // A failed sign-in leaves the token empty, so the next call tries again.
  if (session_.empty()) {
    RawReply reply;
    session_ = SignInRaw(TestAccount().toStdString(), password_.toStdString(), "A001", &reply);
    EXPECT_FALSE(session_.empty()) << "sign-in refused: " << reply.status << " " << reply.body;
  }
  return session_;
}

RemoteFixture::RawReply RemoteFixture::Post(const std::string& body,
                                            const std::string& path) const {
  // The path is passed twice because the MAC is computed over it and must match the one posted to.
  return PostWith(body, MacHeaders(body, path), path);
}

RemoteFixture::RawReply RemoteFixture::PostWith(const std::string& body,
                                                const httplib::Headers& headers,
                                                const std::string& path) const {
  httplib::Client client("127.0.0.1", port());
  client.set_read_timeout(std::chrono::seconds(60));
  const httplib::Result res = client.Post(path, headers, body, "application/json");
  // Only a transport failure lands here; an HTTP error status is returned to the caller as an
  // ordinary reply.
  if (!res) {
    ADD_FAILURE() << "POST failed: " << httplib::to_string(res.error());
    return {};
  }
  return {res->status, res->body};
}

}  // namespace hx::test
