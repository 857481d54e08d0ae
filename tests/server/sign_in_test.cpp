// Signing in to the application server: nothing but the sign-in without a session, the
// statements run as the signed-in person, the suite user and program checked, sessions
// that end, the throttle of failed sign-ins, key rotation, and clients behind a balancer.
#include "app/startup.h"
#include "data/database_error.h"
#include "data/query_helpers.h"
#include "data/wire_format.h"
#include "server/outcome.h"
#include "server/server_fixture.h"

#include <httplib.h>

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace hx {
namespace {

using test::RaisedBy;
using Clock = std::chrono::steady_clock;

class SignInTest : public test::RemoteFixture {
 protected:
  std::string Query(const QString& sql) const {
    return wire::EncodeRequest(
        {QString::fromLatin1(kRemoteClassName),
         QString::fromLatin1(wire::kMethodQuery),
         {QString::fromLatin1(test::kRemoteUserKey), SignedText(sql, ClientKeys())}});
  }
  std::string Statement(const QString& sql) const {
    return wire::EncodeRequest(
        {QString::fromLatin1(kRemoteClassName),
         QString::fromLatin1(wire::kMethodStatement),
         {QString::fromLatin1(test::kRemoteUserKey), SignedText(sql, ClientKeys())}});
  }
  static qint32 ErrorNumber(const RawReply& reply) {
    try {
      const wire::Reply decoded = wire::DecodeReply(reply.body);
      const auto* e = std::get_if<wire::Error>(&decoded);
      return e ? e->number : 0;
    } catch (const wire::FormatError&) {
      return 0;
    }
  }
  // The one cell of a query's reply.
  static std::string Cell(const RawReply& reply) {
    const wire::Reply decoded = wire::DecodeReply(reply.body);
    const auto* rows = std::get_if<ResultSet>(&decoded);
    if (!rows || rows->recordCount() != 1) return "?";
    return rows->cell(0, 0).value_or(QStringLiteral("NULL")).toStdString();
  }
  std::string Account() const { return test::TestAccount().toStdString(); }
};

// A correctly MAC'ed and signed request without a session gets only the sign-in; with one
// it runs, as the signed-in person.
TEST_F(SignInTest, WithoutASessionNothingRunsWithOneItRunsAsTheUser) {
  StartServer();
  const std::string insert = Statement(QStringLiteral("insert into T (ID, NAME) values (9, 's')"));
  const RawReply refused = PostWith(insert, UnsignedMacHeaders(insert));
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(ErrorNumber(refused), wire::kErrNoSession);
  // A session token that no sign-in gave, with a good MAC: the same.
  const RawReply made =
      PostWith(insert, UnsignedMacHeaders(insert, "/", 0, {}, std::string(64, 'e')));
  EXPECT_EQ(made.status, 401);
  EXPECT_EQ(install_.query(QStringLiteral("select count(*) from T where ID = 9"))[0][0],
            QStringLiteral("0"));

  ASSERT_EQ(Post(insert).status, 200);
  // The per-request user function is defined on the native SQLite layer only.
  if (!test::OnPostgreSql() &&
      qEnvironmentVariable("HX_TEST_SQLITE_BACKEND").compare(u"odbc", Qt::CaseInsensitive) == 0) {
    GTEST_SKIP() << "hx_user() is defined on the native SQLite layer only";
  }
  const RawReply who = Post(Query(test::OnPostgreSql() ? QStringLiteral("select current_user")
                                                       : QStringLiteral("select hx_user()")));
  ASSERT_EQ(who.status, 200) << who.body;
  EXPECT_EQ(Cell(who), Account());
  // Only while a statement of the person runs: the server's own connection knows no user.
  if (!test::OnPostgreSql()) {
    EXPECT_EQ(install_.query(QStringLiteral("select count(*) from T where ID = 9"))[0][0],
              QStringLiteral("1"));
  }
  // Through the client: the dialog is asked once for the gateway's address.
  auto gateway = RemoteGateway();
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select NAME from T where ID = 9")),
            QStringLiteral("s"));
  EXPECT_TRUE(gateway->ExecuteStatement(QStringLiteral("update T set NOTE = 'n' where ID = 9")));
  EXPECT_EQ(signIns_.asked, 1);
  // The dialog offers the desktop account the first time.
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(signIns_.last.user, QString::fromLocal8Bit(pw->pw_name));
  EXPECT_EQ(signIns_.last.server, address());
}

TEST_F(SignInTest, TheUserMustBeTheAccountsAndHoldTheProgram) {
  StartServer();
  RawReply reply;
  // Not mapped to the account.
  EXPECT_TRUE(SignInRaw(Account(), password().toStdString(), "C003", &reply).empty());
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(ErrorNumber(reply), wire::kErrAccountMismatch);
  EXPECT_NE(reply.body.find("登入帳號與使用者代號不符"), std::string::npos);
  // B002 is the account's, but holds only HX99999.
  const std::string b002 = SignInRaw(Account(), password().toStdString(), "B002");
  ASSERT_FALSE(b002.empty());
  const std::string query = Query(QStringLiteral("select count(*) from T"));
  const RawReply denied = PostWith(query, UnsignedMacHeaders(query, "/", 0, {}, b002, "HX40210"));
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(ErrorNumber(denied), wire::kErrProgramNotGranted);
  EXPECT_EQ(PostWith(query, UnsignedMacHeaders(query, "/", 0, {}, b002, "HX99999")).status, 200);
  // A program header that is not a program code.
  EXPECT_EQ(PostWith(query, UnsignedMacHeaders(query, "/", 0, {}, b002, "HX 1")).status, 400);
  // The program header is covered by the MAC: it cannot be swapped for a granted one.
  httplib::Headers swapped = UnsignedMacHeaders(query, "/", 0, {}, b002, "HX40210");
  swapped.erase(auth::kProgramHeader);
  swapped.emplace(auth::kProgramHeader, "HX99999");
  EXPECT_EQ(PostWith(query, swapped).status, 403);

  // The start-up shows the refusals as it shows its own.
  for (const auto& [user, message] :
       {std::pair{QStringLiteral("C003"), QStringLiteral("登入帳號與使用者代號不符")},
        std::pair{QStringLiteral("B002"), QStringLiteral("您沒有使用本程式的權限！")}}) {
    messages_.clear();
    install_.writeConnect((address() + QStringLiteral("\r\n")).toUtf8());
    AppSession session;
    session.installFolder = install_.binDir();
    EXPECT_FALSE(RunStartup(session, user + QStringLiteral(" X 01 Y")));
    ASSERT_EQ(messages_.shown().size(), 1u) << qPrintable(user);
    EXPECT_EQ(messages_.shown()[0].text, message);
    EXPECT_EQ(session.endStatus, kExitFailed);
  }
}

// An ended session is refused; the client signs in again (one dialog) and the request,
// known not to have run, goes once more: a statement runs once.
TEST_F(SignInTest, AnEndedSessionIsRefusedAndTheClientSignsInAgain) {
  StartServer([](server::ServerOptions& o) { o.sessions.idle = std::chrono::seconds(1); });
  const std::string session = Session();
  const std::string query = Query(QStringLiteral("select count(*) from T"));
  ASSERT_EQ(Post(query).status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  const RawReply ended = Post(query);
  EXPECT_EQ(ended.status, 401);
  EXPECT_EQ(ErrorNumber(ended), wire::kErrNoSession);

  auto gateway = RemoteGateway();
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_TRUE(
      gateway->ExecuteStatement(QStringLiteral("insert into T (ID, NAME) values (30, 'once')")));
  EXPECT_EQ(signIns_.asked, 2);
  EXPECT_EQ(install_.query(QStringLiteral("select count(*) from T where ID = 30"))[0][0],
            QStringLiteral("1"));
  // A session's absolute lifetime ends it even while in use.
  StopServer();
  StartServer([](server::ServerOptions& o) {
    o.sessions.idle = std::chrono::seconds(60);
    o.sessions.lifetime = std::chrono::seconds(1);
  });
  ASSERT_EQ(Post(query).status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_EQ(Post(query).status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(Post(query).status, 401);
}

// Failed sign-ins are slowed and then block the account, from any address; the address
// is slowed, never blocked: a colleague behind the same NAT signs in with another account.
TEST_F(SignInTest, FailedSignInsBlockTheAccountNotTheNeighbours) {
  const QString mallory = QStringLiteral("mallory");
  const QString malloryPassword = test::RandomTestPassword();
  accounts_->AddAccount(mallory, malloryPassword);
  install_.sql(QStringLiteral("INSERT INTO PMT06 VALUES ('mallory', 'A001')"));
  StartServer([](server::ServerOptions& o) {
    o.authFailuresBeforeDelay = 3;
    o.authFailuresBeforeBlock = 5;
    o.blockDuration = std::chrono::seconds(60);
  });
  RawReply reply;
  int refused = 0, blocked = 0;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(SignInRaw("mallory", "guess" + std::to_string(i), "A001", &reply).empty());
    refused += reply.status == 403 && ErrorNumber(reply) == wire::kErrLogonFailure;
    blocked += reply.status == 429;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(blocked, 3);
  EXPECT_GT(seconds, 0.7);  // the 3rd to 5th failures waited 250, 500 and 1000 ms
  // Blocked: even the right password is not looked at.
  EXPECT_TRUE(SignInRaw("mallory", malloryPassword.toStdString(), "A001", &reply).empty());
  EXPECT_EQ(reply.status, 429);
  // The neighbour on the same address signs in at once.
  start = Clock::now();
  EXPECT_FALSE(SignInRaw(Account(), password().toStdString(), "A001", &reply).empty())
      << reply.body;
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(240));
  const QStringList log = LogLines();
  EXPECT_EQ(log.filter(QStringLiteral("blocking the account mallory")).size(), 1)
      << qPrintable(log.join('\n'));
  EXPECT_TRUE(log.filter(QStringLiteral("blocking 127.0.0.1")).isEmpty());
  // No password in the server's log.
  for (const QString& line : log) {
    EXPECT_FALSE(line.contains(malloryPassword)) << qPrintable(line);
    EXPECT_FALSE(line.contains(QStringLiteral("guess"))) << qPrintable(line);
    EXPECT_FALSE(line.contains(password())) << qPrintable(line);
  }
}

// Two keys during a rotation: both accepted until the current one retires; a client still
// on the retired key is refused, counted against the key: the address, and a client with the
// new key behind it, stay untouched.
TEST_F(SignInTest, KeyRotationWithTwoKeys) {
  const QByteArray nextKey = "fedcba9876543210fedcba9876543210-next-key";
  install_.writeFile(
      QStringLiteral("Report/Enc.next.rpt"),
      QByteArray(test::kKeyLine) + "\r\n" + test::kRemoteUserKey + "\r\n\r\n" + nextKey + "\r\n");
  const QString nextFile = install_.root() + QStringLiteral("/Report/Enc.next.rpt");
  StartServer([&](server::ServerOptions& o) { o.nextKeyFile = nextFile; });
  auto oldClient = RemoteGateway();
  auto newClient = RemoteGateway(LoadSigningKey(nextFile));
  EXPECT_EQ(QueryValue(*oldClient, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
  EXPECT_EQ(QueryValue(*newClient, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
  StopServer();

  // The overlap is over: the old key is retired.
  StartServer([&](server::ServerOptions& o) {
    o.nextKeyFile = nextFile;
    o.keyRetiresAt = server::UnixSeconds() - 1;
    o.authFailuresBeforeDelay = 1000;
    o.authFailuresBeforeBlock = 3;
    o.blockDuration = std::chrono::seconds(60);
  });
  oldClient = RemoteGateway();
  for (int i = 0; i < 6; ++i) {
    const DatabaseError e =
        RaisedBy([&] { oldClient->OpenQuery(QStringLiteral("select count(*) from T")); });
    EXPECT_EQ(e.nativeCode(), wire::kErrAccessDenied);
    EXPECT_TRUE(e.message().contains(QStringLiteral("金鑰已停用"))) << qPrintable(e.message());
  }
  newClient = RemoteGateway(LoadSigningKey(nextFile));
  EXPECT_EQ(QueryValue(*newClient, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
  // A request that does not authenticate at all is counted against the address afresh:
  // the retired key's failures were not.
  const std::string probe = Query(QStringLiteral("select 1"));
  httplib::Headers forged = UnsignedMacHeaders(probe);
  forged.erase(auth::kMacHeader);
  forged.emplace(auth::kMacHeader, std::string(64, '0'));
  EXPECT_EQ(PostWith(probe, forged).status, 403);
  const QStringList log = LogLines();
  EXPECT_EQ(log.filter(QStringLiteral("blocking the key current")).size(), 1)
      << qPrintable(log.join('\n'));
  EXPECT_TRUE(log.filter(QStringLiteral("blocking 127.0.0.1")).isEmpty());
}

// A reload takes in the rotation's key files without a restart, and the current key's
// retirement with them; one whose next key file cannot be read changes nothing.
TEST_F(SignInTest, AReloadTakesInTheRotationsKeys) {
  const QByteArray nextKey = "fedcba9876543210fedcba9876543210-next-key";
  install_.writeFile(
      QStringLiteral("Report/Enc.next.rpt"),
      QByteArray(test::kKeyLine) + "\r\n" + test::kRemoteUserKey + "\r\n\r\n" + nextKey + "\r\n");
  const QString nextFile = install_.root() + QStringLiteral("/Report/Enc.next.rpt");
  StartServer();
  auto oldClient = RemoteGateway();
  EXPECT_EQ(QueryValue(*oldClient, QStringLiteral("select count(*) from T")), QStringLiteral("2"));

  server::ServerOptions next = FixtureOptions();
  next.nextKeyFile = nextFile;
  server_->Reload(next);
  auto newClient = RemoteGateway(LoadSigningKey(nextFile));
  EXPECT_EQ(QueryValue(*newClient, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
  EXPECT_EQ(QueryValue(*oldClient, QStringLiteral("select count(*) from T")), QStringLiteral("2"));

  server::ServerOptions broken = next;
  broken.nextKeyFile = install_.root() + QStringLiteral("/Report/missing.rpt");
  broken.keyRetiresAt = server::UnixSeconds() - 1;
  EXPECT_ANY_THROW(server_->Reload(broken));
  EXPECT_EQ(QueryValue(*oldClient, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
  EXPECT_EQ(QueryValue(*newClient, QStringLiteral("select count(*) from T")), QStringLiteral("2"));

  next.keyRetiresAt = server::UnixSeconds() - 1;
  server_->Reload(next);
  const DatabaseError e =
      RaisedBy([&] { oldClient->OpenQuery(QStringLiteral("select count(*) from T")); });
  EXPECT_EQ(e.nativeCode(), wire::kErrAccessDenied);
  EXPECT_TRUE(e.message().contains(QStringLiteral("金鑰已停用"))) << qPrintable(e.message());
  EXPECT_EQ(QueryValue(*newClient, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
}

// A plain TCP connection to the server, for what an HTTP client cannot send.
class Socket {
 public:
  explicit Socket(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const timeval bound{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  }
  ~Socket() { ::close(fd_); }
  bool connected() const { return connected_; }
  void Send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Everything until the server closes (every reply here closes the connection).
  std::string ReadAll() {
    std::string out;
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fd_, chunk, sizeof chunk, 0)) > 0)
      out.append(chunk, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string ProxyV2(const std::string& source) {
  in_addr a{};
  ::inet_pton(AF_INET, source.c_str(), &a);
  std::string h("\x0D\x0A\x0D\x0A\x00\x0D\x0A\x51\x55\x49\x54\x0A", 12);
  h += '\x21';  // version 2, PROXY
  h += '\x11';  // TCP over IPv4
  h += '\x00';
  h += '\x0C';
  h.append(reinterpret_cast<const char*>(&a), 4);
  h += std::string("\x7F\x00\x00\x01", 4);  // destination
  h += std::string("\xC3\x50\x20\xD2", 4);  // ports
  return h;
}

// A request whose MAC fails, as bytes, with `extra` headers.
std::string ForgedRequest(const std::string& body, const std::string& extra = {}) {
  return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + auth::kTimestampHeader + ": " +
         std::to_string(server::UnixSeconds()) + "\r\n" + auth::kNonceHeader + ": " +
         auth::NewNonce() + "\r\n" + auth::kMacHeader + ": " + std::string(64, '0') + "\r\n" +
         extra + "\r\n" + body;
}

int Status(const std::string& reply) {
  return reply.size() > 12 && reply.compare(0, 9, "HTTP/1.1 ") == 0 ? std::stoi(reply.substr(9, 3))
                                                                    : 0;
}

TEST_F(SignInTest, BehindATrustedBalancerTheClientsAddressCounts) {
  StartServer([](server::ServerOptions& o) {
    o.clientAddress = server::ClientAddressSource::ProxyProtocol;
    o.trustedProxies = server::TrustedProxies("127.0.0.1");
    o.authFailuresBeforeDelay = 1000;
    o.authFailuresBeforeBlock = 3;
    o.blockDuration = std::chrono::seconds(60);
  });
  const std::string body = Query(QStringLiteral("select 1"));
  for (int i = 0; i < 4; ++i) {
    Socket s(port());
    ASSERT_TRUE(s.connected());
    s.Send(ProxyV2("203.0.113.7") + ForgedRequest(body));
    EXPECT_EQ(Status(s.ReadAll()), i < 3 ? 403 : 429) << i;
  }
  // Another client behind the same balancer is not the blocked one.
  {
    Socket s(port());
    s.Send(ProxyV2("203.0.113.8") + ForgedRequest(body));
    EXPECT_EQ(Status(s.ReadAll()), 403);
  }
  // The balancer's connection without its header is not served.
  {
    Socket s(port());
    s.Send(ForgedRequest(body));
    EXPECT_EQ(s.ReadAll(), "");
  }
  const QStringList log = LogLines();
  EXPECT_EQ(log.filter(QStringLiteral("blocking 203.0.113.7")).size(), 1)
      << qPrintable(log.join('\n'));
  EXPECT_TRUE(log.filter(QStringLiteral("blocking 127.0.0.1")).isEmpty());
  // Clients through the balancer sign in and work as usual.
  const QByteArray signIn =
      QByteArray::fromStdString(wire::EncodeSignIn({Account(), password().toStdString(), "A001"}));
  Socket s(port());
  std::string request = "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(signIn.size()) + "\r\n";
  for (const auto& [name, value] : UnsignedMacHeaders(signIn.toStdString())) {
    request += name + ": " + value + "\r\n";
  }
  s.Send(ProxyV2("203.0.113.7") + request + "\r\n" + signIn.toStdString());
  const std::string reply = s.ReadAll();
  EXPECT_EQ(Status(reply), 200) << reply;
  EXPECT_TRUE(LogLines().filter(QStringLiteral("203.0.113.7 via 127.0.0.1")).size() > 0);
}

// From an address that is not a trusted balancer's, neither a PROXY header nor
// X-Forwarded-For names anyone: a client cannot hide behind a made-up address.
TEST_F(SignInTest, AnUntrustedPeerCannotNameAnotherAddress) {
  for (const auto source :
       {server::ClientAddressSource::ProxyProtocol, server::ClientAddressSource::ForwardedFor}) {
    StopServer();
    messages_.clear();
    StartServer([source](server::ServerOptions& o) {
      o.clientAddress = source;
      o.trustedProxies = server::TrustedProxies("10.9.9.9");
      o.authFailuresBeforeDelay = 1000;
      o.authFailuresBeforeBlock = 3;
      o.blockDuration = std::chrono::seconds(60);
    });
    const std::string body = Query(QStringLiteral("select 1"));
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) {
      Socket s(port());
      // A new made-up address each time, which would dodge the count if it were believed.
      const std::string spoofed = "198.51.100." + std::to_string(i + 1);
      if (source == server::ClientAddressSource::ProxyProtocol) {
        s.Send(ProxyV2(spoofed) + ForgedRequest(body));
      } else {
        s.Send(ForgedRequest(body, "X-Forwarded-For: " + spoofed + "\r\n"));
      }
      statuses.push_back(Status(s.ReadAll()));
    }
    if (source == server::ClientAddressSource::ProxyProtocol) {
      // The header is no HTTP: refused as a broken request.
      EXPECT_EQ(statuses, (std::vector<int>{400, 400, 400, 400}));
    } else {
      EXPECT_EQ(statuses, (std::vector<int>{403, 403, 403, 429}));
      EXPECT_EQ(LogLines().filter(QStringLiteral("blocking 127.0.0.1")).size(), 1);
    }
  }
}

TEST_F(SignInTest, ForwardedForFromATrustedBalancerCounts) {
  StartServer([](server::ServerOptions& o) {
    o.clientAddress = server::ClientAddressSource::ForwardedFor;
    o.trustedProxies = server::TrustedProxies("127.0.0.1");
    o.authFailuresBeforeDelay = 1000;
    o.authFailuresBeforeBlock = 3;
    o.blockDuration = std::chrono::seconds(60);
  });
  const std::string body = Query(QStringLiteral("select 1"));
  for (int i = 0; i < 4; ++i) {
    Socket s(port());
    // What the client wrote first is not believed; what the balancer appended is.
    s.Send(ForgedRequest(body,
                         "X-Forwarded-For: 198.51.100." + std::to_string(i) + ", 203.0.113.7\r\n"));
    EXPECT_EQ(Status(s.ReadAll()), i < 3 ? 403 : 429) << i;
  }
  EXPECT_EQ(LogLines().filter(QStringLiteral("blocking 203.0.113.7")).size(), 1);
}

// PostgreSQL: the password is checked as the role's own login, and the statements run as
// that role, whose grants the database applies.
TEST_F(SignInTest, OnPostgreSqlTheRolesLoginAndGrantsApply) {
  if (!test::OnPostgreSql()) GTEST_SKIP() << "needs a database server: HX_TEST_PG";
  const QString role =
      QStringLiteral("hx_clerk_%1").arg(QRandomGenerator::system()->bounded(100000000));
  const QString rolePassword = test::RandomTestPassword();
  install_.sql(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, rolePassword));
  struct Drop {
    test::TempInstall& install;
    QString role;
    ~Drop() { install.sql(QStringLiteral("DROP OWNED BY %1; DROP ROLE %1").arg(role)); }
  } drop{install_, role};
  // The server's role may take it; it may read T but not write it.
  install_.sql(QStringLiteral("GRANT %1 TO CURRENT_USER; GRANT SELECT ON T, PMT06, PMC01, PMT01, "
                              "PMT03 TO %1; INSERT INTO PMT06 VALUES ('%1', 'A001')")
                   .arg(role));
  // The database admits only the members of the suite's group roles.
  install_.sql(QStringLiteral("GRANT hx_reader TO %1").arg(role));
  StartServer([](server::ServerOptions& o) {
    o.signIn = server::SignInSource::PostgreSqlLogin;
    o.authenticator = nullptr;
  });
  RawReply reply;
  EXPECT_TRUE(SignInRaw(role.toStdString(), "wrong", "A001", &reply).empty());
  EXPECT_EQ(ErrorNumber(reply), wire::kErrLogonFailure);
  const std::string session =
      SignInRaw(role.toStdString(), rolePassword.toStdString(), "A001", &reply);
  ASSERT_FALSE(session.empty()) << reply.body << qPrintable(LogLines().join('\n'));
  const std::string who = Query(QStringLiteral("select current_user"));
  EXPECT_EQ(Cell(PostWith(who, UnsignedMacHeaders(who, "/", 0, {}, session))), role.toStdString());
  const std::string write = Statement(QStringLiteral("update T set NOTE = 'x'"));
  const RawReply denied = PostWith(write, UnsignedMacHeaders(write, "/", 0, {}, session));
  EXPECT_EQ(denied.status, 200);
  EXPECT_NE(denied.body.find("permission denied"), std::string::npos) << denied.body;
  // The server's connection is its own again after each statement.
  const std::string mine = Query(QStringLiteral("select session_user = current_user"));
  EXPECT_EQ(Cell(PostWith(mine, UnsignedMacHeaders(mine, "/", 0, {}, session))), "0");
  // The role cannot be left from inside a statement.
  const std::string escape = Statement(QStringLiteral("reset role"));
  EXPECT_EQ(PostWith(escape, UnsignedMacHeaders(escape, "/", 0, {}, session)).status, 400);
  for (const QString& line : LogLines()) EXPECT_FALSE(line.contains(rolePassword));
}

}  // namespace
}  // namespace hx
