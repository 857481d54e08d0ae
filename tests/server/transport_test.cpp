// Failures of the transport between the remote tier and a server, and HTTPS.
#include "app/startup.h"
#include "data/database_error.h"
#include "data/query_helpers.h"
#include "data/wire_format.h"
#include "server/server_fixture.h"

#include <httplib.h>

#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace hx {
namespace {

using test::RaisedBy;

// What a server answers to a sign-in: a session.
const std::string kSessionReply = wire::EncodeSession({std::string(64, 'a'), 900, 28800});

// The decoder can reject a body in two ways, an empty optional or a FormatError. Both become false
// here, so an ordinary request goes on to the stub's handler instead of throwing out of the route.
bool IsSignIn(const std::string& body) {
  try {
    return wire::DecodeSignIn(body).has_value();
  } catch (const wire::FormatError&) {
    return false;
  }
}

// A plain HTTP server on 127.0.0.1 that signs every client in and answers every other POST
// with `handler`.
class StubServer {
 public:
  // The pattern ".*" catches every POST path. The lambda owns the moved handler, so the handler
  // itself lives as long as server_, but whatever it captured by reference must outlive the stub.
  explicit StubServer(httplib::Server::Handler handler) {
    server_.Post(
        ".*", [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
          if (IsSignIn(req.body)) return res.set_content(kSessionReply, wire::kContentType);
          handler(req, res);
        });
    // Binding here, before the thread starts, makes port_ final by the time address() can be
    // called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind() blocks until the server stops, so it needs its own thread. The
    // constructor then waits until the server is running, so a test can neither connect too early
    // nor reach the destructor's stop() before there is anything to stop.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StubServer() {
    // The order matters: the thread sits in listen_after_bind() until stop() makes it return, so
    // joining first would hang.
    server_.stop();
    thread_.join();
  }
  QString address() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A server that answers or drops requests in a scripted order, keeping the connection
// between the answered ones; it records what it received.
class DroppingServer {
 public:
  // `answers[n]`: the reply body to the n-th request, or empty to close without a reply.
  explicit DroppingServer(std::vector<std::string> answers) : answers_(std::move(answers)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which lets the system choose a free one.
    // getsockname() below reads the chosen port back into the same structure.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 8);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    // The socket is already listening at this point, so a client that connects before Run()
    // reaches accept() waits in the backlog instead of being refused.
    thread_ = std::thread([this] { Run(); });
  }
  // Run() may still be blocked in accept() when a scripted answer was never asked for. Shutting
  // the listening socket down wakes it with an error, and it returns so that the join can finish.
  ~DroppingServer() {
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    thread_.join();
  }
  QString address() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }
  // Returns a copy taken under the lock, because Run() may still be appending on its own thread.
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // The outer loop takes one connection at a time, the inner one the requests on it, and `next`
  // counts across both. With the answers {session, one, "", one} and a client that keeps its
  // connection, requests 0 to 2 arrive on the first connection, the empty answer closes it, and
  // request 3 needs a second one.
  void Run() {
    size_t next = 0;
    while (next < answers_.size()) {
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      // Each recv() waits at most five seconds, so a client that keeps an idle connection open
      // cannot block this thread, and the destructor's join, for good.
      const timeval bound{5, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
      // Lives as long as the connection: bytes read beyond one request stay here as the start of
      // the next.
      std::string buffer;
      while (next < answers_.size()) {
        size_t end;
        // Reads until the blank line that ends the headers. The break on a closed or timed-out
        // connection leaves `end` at npos, which the check after the loop uses to give the
        // connection up.
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
          char chunk[4096];
          const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
          if (n <= 0) break;
          buffer.append(chunk, static_cast<size_t>(n));
        }
        if (end == std::string::npos) break;
        const size_t at = buffer.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoul stops at the line end after the
        // digits. A request without that header counts as having no body.
        const size_t length = at == std::string::npos ? 0 : std::stoul(buffer.substr(at + 16));
        // The 4 is the blank-line separator itself. With headers ending at 120 and a body of 35
        // bytes, the request is complete at 159 bytes.
        while (buffer.size() < end + 4 + length) {
          char chunk[4096];
          const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
          if (n <= 0) break;
          buffer.append(chunk, static_cast<size_t>(n));
        }
        {
          // Recorded before the reply or the drop, so a test that has seen the outcome of a
          // request also finds it in received().
          std::lock_guard lock(mutex_);
          received_.push_back(buffer.substr(0, end + 4 + length));
        }
        buffer.erase(0, end + 4 + length);
        // The answer is used up even when it is a drop, so a repeated request gets the following
        // entry and not the same drop again.
        const std::string& body = answers_[next++];
        if (body.empty()) break;  // dropped: close without a reply
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      ::close(fd);
    }
  }

  std::vector<std::string> answers_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> received_;
};

class TransportTest : public test::RemoteFixture {};

// Returns the value between "name: " and the line end, or an empty string when the header is
// missing. For "X-A: 12" at position 0 the value starts at 5 and the line ends at 7, so the length
// is 7 - 0 - 3 - 2 = 2. The name must match in case.
std::string HeaderOf(const std::string& request, const std::string& name) {
  const size_t at = request.find(name + ": ");
  if (at == std::string::npos) return {};
  return request.substr(at + name.size() + 2, request.find("\r\n", at) - at - name.size() - 2);
}

// A kept-alive connection lost under a request: a query goes again on a fresh connection
// with a fresh nonce, a statement (which may have run) does not.
TEST_F(TransportTest, LostConnectionIsRetriedOnlyWhereNothingCanRunTwice) {
  const std::string one = R"({"result":{"columns":["X"],"rows":[["1"]]}})";
  {
    // The script is the sign-in, the first query, the second query dropped, and the second query
    // answered when it is sent again.
    DroppingServer server({kSessionReply, one, "", one});
    auto gateway = RemoteGateway(ClientKeys(), server.address());
    EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select 1")), QStringLiteral("1"));
    EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select 1")), QStringLiteral("1"));
    const auto got = server.received();
    // An assertion that ends the test, since the checks below index up to got[3].
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(HeaderOf(got[0], auth::kSessionHeader).empty());  // the sign-in
    EXPECT_EQ(HeaderOf(got[1], auth::kSessionHeader), std::string(64, 'a'));
    EXPECT_EQ(HeaderOf(got[1], auth::kProgramHeader), "HX40210");
    // Requests 2 and 3 are the same query sent twice, so equal nonces would mean the first message
    // was merely replayed.
    EXPECT_NE(HeaderOf(got[2], auth::kNonceHeader), HeaderOf(got[3], auth::kNonceHeader));
    EXPECT_FALSE(HeaderOf(got[3], auth::kMacHeader).empty());
  }
  {
    DroppingServer server({kSessionReply, one, "", R"({"result":true})"});
    auto gateway = RemoteGateway(ClientKeys(), server.address());
    EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select 1")), QStringLiteral("1"));
    // The drop hits the statement this time. The fourth answer is a success waiting for a second
    // attempt, so a wrongly repeated update would return true here.
    EXPECT_FALSE(gateway->RemoteExecute(QStringLiteral("update T set NOTE = 'once'"), false));
    // Sign-in, query and one update: the fourth answer stays unused.
    EXPECT_EQ(server.received().size(), 3u);
  }
}

TEST_F(TransportTest, ServerDownIsAnErrorOfQueriesAndStatements) {
  // Starting and stopping a real server yields a well-formed address whose port nobody listens on
  // any more.
  StartServer();
  const QString gone = address();
  StopServer();
  auto gateway = RemoteGateway(ClientKeys(), gone);
  const DatabaseError e = RaisedBy([&] { gateway->OpenQuery(QStringLiteral("select 1")); });
  EXPECT_EQ(e.nativeCode(), wire::kErrCannotConnect);
  EXPECT_TRUE(e.message().contains(gone)) << qPrintable(e.message());

  EXPECT_FALSE(gateway->ExecuteStatement(QStringLiteral("update T set NOTE = 'n'")));
  // A failed query raises its error, whereas a failed statement returns false and shows messages.
  // The count covers the whole test, so it also proves that the query above showed none.
  ASSERT_EQ(messages_.shown().size(), 2u);
  EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("執行失敗！"));
  EXPECT_TRUE(messages_.shown()[1].text.contains(
      QStringLiteral("Error Code:%1").arg(wire::kErrCannotConnect)))
      << qPrintable(messages_.shown()[1].text);
  EXPECT_TRUE(messages_.shown()[1].text.contains(QStringLiteral("-2147012867")));
}

TEST_F(TransportTest, SilentServerEndsInAClientTimeOut) {
  // Only the query meets the delay, because StubServer answers the sign-in by itself at once. The
  // 1500 ms lie well beyond the client's 200 ms, so the client gives up first.
  StubServer silent([](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content(wire::EncodeResult(true), wire::kContentType);
  });
  HttpRemoteOptions options;
  options.readTimeout = std::chrono::milliseconds(200);
  auto gateway = RemoteGateway(ClientKeys(), silent.address(), options);
  const DatabaseError e = RaisedBy([&] { gateway->OpenQuery(QStringLiteral("select 1")); });
  EXPECT_EQ(e.nativeCode(), wire::kErrTimeout);
  EXPECT_TRUE(e.message().contains(QStringLiteral("逾時"))) << qPrintable(e.message());
}

TEST_F(TransportTest, ReplyOutsideTheWireFormatIsAnError) {
  struct Case {
    int status;
    const char* body;
    const char* contentType;
  };
  // Each row breaks the format in a different way: a foreign page with status 200, a gateway's
  // error text, a valid reply of the wrong kind, a valid query result under status 500, and an
  // empty body. All must end in the same error code, with the address in the message.
  const Case cases[] = {
      {200, "<html><body>It works!</body></html>", "text/html"},
      {502, "Bad Gateway", "text/plain"},
      {200, "{\"result\":true}", wire::kContentType},  // a boolean for a query
      {500, "{\"result\":{\"columns\":[],\"rows\":[]}}", wire::kContentType},
      {200, "", "text/plain"},
  };
  for (const Case& c : cases) {
    // Capturing `c` by reference is fine because the stub is destroyed at the end of the same
    // iteration.
    StubServer stub([&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, c.contentType);
    });
    auto gateway = RemoteGateway(ClientKeys(), stub.address());
    const DatabaseError e = RaisedBy([&] { gateway->OpenQuery(QStringLiteral("select 1")); });
    EXPECT_EQ(e.nativeCode(), wire::kErrInvalidReply) << c.body;
    EXPECT_TRUE(e.message().contains(stub.address())) << qPrintable(e.message());
  }
}

TEST_F(TransportTest, RemoteErrorKeepsItsNumberAndText) {
  StubServer stub([](const httplib::Request& req, httplib::Response& res) {
    // The request is in the wire format, with the key first.
    const wire::Request request = wire::DecodeRequest(req.body);
    // These checks run on the stub's thread and see the query only, as the sign-in never reaches
    // this handler.
    EXPECT_EQ(request.className, QStringLiteral("QAX_v04.clsQAX_v04"));
    EXPECT_EQ(request.method, QStringLiteral("Qry_Data"));
    EXPECT_EQ(request.args.size(), 2);
    res.set_content(wire::EncodeError({-2147217900, QStringLiteral("語法錯誤"), QString()}),
                    wire::kContentType);
  });
  auto gateway = RemoteGateway(ClientKeys(), stub.address());
  const DatabaseError e = RaisedBy([&] { gateway->OpenQuery(QStringLiteral("select 1")); });
  // Number and text must come through exactly as the server sent them, with no transport error
  // code in their place.
  EXPECT_EQ(e.nativeCode(), -2147217900);
  EXPECT_EQ(e.message(), QStringLiteral("語法錯誤"));
}

TEST_F(TransportTest, UnusableAddressIsAnError) {
  // In turn: no colon after the scheme, an unknown scheme, no host, and credentials inside the
  // address.
  for (const QString& address :
       {QStringLiteral("http//127.0.0.1:1/"), QStringLiteral("httpx://127.0.0.1:1/"),
        QStringLiteral("http://"), QStringLiteral("http://user:pw@127.0.0.1:1/")}) {
    auto gateway = RemoteGateway(ClientKeys(), address);
    const DatabaseError e = RaisedBy([&] { gateway->OpenQuery(QStringLiteral("select 1")); });
    EXPECT_EQ(e.nativeCode(), wire::kErrInvalidUrl) << qPrintable(address);
    // An error message may end up on screen or in a log, so it must not repeat the password part
    // of the address.
    EXPECT_FALSE(e.message().contains(QStringLiteral("pw@"))) << qPrintable(e.message());
  }
}

// A throwaway self-signed certificate for 127.0.0.1.
class HttpsTest : public test::RemoteFixture {
 protected:
  // Makes the certificate with the openssl program, then starts the server on it. A failed
  // assertion in SetUp keeps the test body from running, so no test goes on without a server.
  void SetUp() override {
    ASSERT_TRUE(certDir_.isValid());
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), keyPem(), QStringLiteral("-out"), certPem(),
                   QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // Also false when openssl could not be started at all, for instance because it is not
    // installed.
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
    StartServer([this](server::ServerOptions& o) {
      o.plainHttp = false;
      o.certFile = certPem();
      o.certKeyFile = keyPem();
      // The header deadline covers the TLS handshake too, which is why a test about stalled
      // handshakes shortens this option.
      if (handshakeDeadline_) o.headerTimeout = *handshakeDeadline_;
    });
  }
  QString certPem() const { return certDir_.path() + QStringLiteral("/cert.pem"); }
  QString keyPem() const { return certDir_.path() + QStringLiteral("/key.pem"); }

  QTemporaryDir certDir_;
  // The server's own deadline unless a test needs a short one: a handshake of a
  // sanitizer build on a loaded machine can take most of a second.
  std::optional<std::chrono::milliseconds> handshakeDeadline_;
};

class HttpsStalledTest : public HttpsTest {
 protected:
  void SetUp() override {
    // Must be set before the base SetUp, which reads it while it starts the server.
    handshakeDeadline_ = std::chrono::seconds(2);
    HttpsTest::SetUp();
  }
};

TEST_F(HttpsTest, TrustedCertificateCarriesRequests) {
  ASSERT_TRUE(address().startsWith(QStringLiteral("https://")));
  HttpRemoteOptions options;
  // The certificate is self-signed, so it acts as its own issuer and the same file serves as the
  // trusted CA.
  options.caCertFile = certPem();
  auto gateway = RemoteGateway(ClientKeys(), address(), options);
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select NAME from T where ID = 1")),
            QStringLiteral("王小明"));
  EXPECT_TRUE(gateway->ExecuteStatement(QStringLiteral("update T set NOTE = 'tls'")));
  EXPECT_TRUE(messages_.shown().empty());
}

// Connections that never finish their TLS handshake hold no thread and are dropped at the
// header deadline; a client beside them is served meanwhile.
TEST_F(HttpsStalledTest, StalledHandshakesAreDroppedWhileOthersAreServed) {
  std::vector<int> stalled;
  for (int i = 0; i < 16; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::send(fd, "\x16\x03\x01", 3, MSG_NOSIGNAL);  // the start of a ClientHello, no more
    stalled.push_back(fd);
  }
  HttpRemoteOptions options;
  options.caCertFile = certPem();
  auto gateway = RemoteGateway(ClientKeys(), address(), options);
  // All sixteen stalled sockets are still held by the test here, so an answer shows that they do
  // not use up what serves other clients.
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
  for (int fd : stalled) {
    const timeval bound{30, 0};  // only against a hang: the deadline closes it well before
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    char c;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    // Zero is an orderly close and ECONNRESET an abrupt one; both mean the server let go. Running
    // into the 30 second bound gives another errno and fails.
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << "still open";
    ::close(fd);
  }
  // Sixteen dropped connections, yet a single log line is expected.
  EXPECT_EQ(LogLines().filter(QStringLiteral("TLS handshake timed out")).size(), 1);
}

TEST_F(HttpsTest, UntrustedCertificateIsRefused) {
  // No CA file is given here, so the client has no reason to accept a self-signed certificate.
  auto gateway = RemoteGateway(ClientKeys(), address());
  const DatabaseError e = RaisedBy([&] { gateway->OpenQuery(QStringLiteral("select 1")); });
  EXPECT_EQ(e.nativeCode(), wire::kErrSecureFailure) << qPrintable(e.message());
}

// A certificate from a trusted issuer is still refused for a name it does not carry (it
// names 127.0.0.1 only), and no request goes out.
TEST_F(HttpsTest, CertificateForAnotherNameIsRefused) {
  HttpRemoteOptions options;
  // The issuer is trusted on purpose, so that the host name is the only thing left to refuse.
  options.caCertFile = certPem();
  auto gateway =
      RemoteGateway(ClientKeys(), QStringLiteral("https://localhost:%1/").arg(port()), options);
  const DatabaseError e = RaisedBy([&] { gateway->OpenQuery(QStringLiteral("select 1")); });
  EXPECT_EQ(e.nativeCode(), wire::kErrSecureFailure) << qPrintable(e.message());
  // Qry_Data is the method name a query request carries; its absence from the log shows that the
  // query never reached the server.
  EXPECT_TRUE(LogLines().filter(QStringLiteral("Qry_Data")).isEmpty());
}

TEST_F(HttpsTest, PlainHttpToTheHttpsServerFails) {
  auto gateway = RemoteGateway(ClientKeys(), QStringLiteral("http://127.0.0.1:%1/").arg(port()));
  // Only some error is required, not a particular code.
  EXPECT_NE(RaisedBy([&] { gateway->OpenQuery(QStringLiteral("select 1")); }).nativeCode(), 0);
  // The server is still up for the right scheme.
  HttpRemoteOptions options;
  options.caCertFile = certPem();
  EXPECT_EQ(
      QueryValue(*RemoteGateway(ClientKeys(), address(), options), QStringLiteral("select 5")),
      QStringLiteral("5"));
}

TEST_F(HttpsTest, StartupWithHttpsAddress) {
  // OpenSSL's own variable makes the client trust the throwaway certificate.
  ASSERT_EQ(setenv("SSL_CERT_FILE", certPem().toLocal8Bit().constData(), 1), 0);
  // Start-up takes the server's address from the installation's connect file, so it must be
  // written before RunStartup.
  install_.writeConnect(address().toUtf8() + "\r\n");
  AppSession session;
  session.installFolder = install_.binDir();
  const bool started = RunStartup(session, QStringLiteral("A001 X 01 Y"));
  // The variable belongs to the whole process, so it is removed right after the start, before any
  // check, and later tests do not inherit it.
  unsetenv("SSL_CERT_FILE");
  EXPECT_TRUE(started);
  // The message is evaluated only when the check fails, so shown()[0] is not read from an empty
  // list.
  EXPECT_TRUE(messages_.shown().empty()) << qPrintable(messages_.shown()[0].text);
}

}  // namespace
}  // namespace hx
