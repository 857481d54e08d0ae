// The server against an attacker on the network: requests forged, replayed, altered or
// truncated; keyless probing; slow, idle, oversized and malformed connections. Every loop
// is bounded in count and time, and all traffic stays on 127.0.0.1.
#include "data/query_helpers.h"
#include "data/wire_format.h"
#include "server/server_fixture.h"

#include <QFile>
#include <QRegularExpression>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <thread>

namespace hx {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A raw TCP connection to the server, for what an HTTP library would not send.
class RawConnection {
 public:
  // `from`: the local address (any of 127/8, all loopback), 127.0.0.1 when 0.
  explicit RawConnection(int port, int receiveTimeoutMs = 5000, bool smallReceiveBuffer = false,
                         in_addr_t from = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (smallReceiveBuffer) SmallReceiveBuffer(fd_);
    if (from != 0) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = htonl(from);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval bound{receiveTimeoutMs / 1000, (receiveTimeoutMs % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  // False once the peer no longer takes bytes.
  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // No more bytes from this side: the server sees the end of the stream.
  void FinishSending() { ::shutdown(fd_, SHUT_WR); }
  // Everything until the server closes the connection or the receive time-out.
  std::string ReadAll() {
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  // One reply, by its Content-Length; empty when the connection ends first.
  std::string ReadReply() {
    std::string out;
    char buffer[65536];
    for (std::size_t total = std::string::npos; out.size() < total;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return {};
      out.append(buffer, static_cast<size_t>(n));
      const std::size_t headEnd = out.find("\r\n\r\n");
      const std::size_t length = out.find("Content-Length: ");
      if (total == std::string::npos && headEnd != std::string::npos && length < headEnd) {
        total = headEnd + 4 + std::stoul(out.substr(length + 16));
      }
    }
    return out;
  }
  // A small receive buffer, so that the server's writes fill up (before connecting).
  static void SmallReceiveBuffer(int fd) {
    const int bytes = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
  // True when the server has closed the connection by now, without waiting.
  bool ClosedNow() {
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
  // True when the server closed the connection (rather than the time-out running out).
  bool ClosedByServer() {
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

int StatusOf(const std::string& reply) {
  if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return 0;
  return std::stoi(reply.substr(9, 3));
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

long ResidentKiB() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  }
  return 0;
}

// Tests that start the server with settings of their own.
class FreshServerTest : public test::RemoteFixture {};

class SecurityTest : public test::RemoteFixture {
 protected:
  void SetUp() override { Start(server::ReplayStore::Database); }

  void Start(server::ReplayStore store) {
    StartServer([store](server::ServerOptions& o) {
      o.replayStore = store;
      // Both below the HTTP library's own defaults, so that a limit it is not given shows.
      o.maxBodyBytes = 64 * 1024;
      o.maxHeaderBytes = 4 * 1024;
      o.headerTimeout = std::chrono::milliseconds(1000);
      o.readTimeout = std::chrono::milliseconds(1000);
      // The cases below fail on purpose; the throttle has a test of its own.
      o.authFailuresBeforeDelay = 1000;
      o.authFailuresBeforeBlock = 1000;
    });
  }

  std::string Body(const QString& sql, const char* method = wire::kMethodQuery) const {
    return wire::EncodeRequest(
        {QString::fromLatin1(kRemoteClassName),
         QString::fromLatin1(method),
         {QString::fromLatin1(test::kRemoteUserKey), SignedText(sql, ClientKeys())}});
  }

  // `head` (the request line and any headers), the MAC headers of `body`, then `body`.
  std::string RawRequest(const std::string& head, const std::string& body) const {
    std::string text = head;
    for (const auto& [name, value] : MacHeaders(body)) text += name + ": " + value + "\r\n";
    return text + "\r\n" + body;
  }

  qint32 ErrorNumber(const RawReply& reply) const {
    const wire::Reply decoded = wire::DecodeReply(reply.body);
    const auto* e = std::get_if<wire::Error>(&decoded);
    return e ? e->number : 0;
  }

  QString CountT() const {
    return QueryValue(*RemoteGateway(), QStringLiteral("select count(*) from T"));
  }

  void ConcurrentReplaysRunOnce() {
    constexpr int kRequests = 24, kCopies = 3, kGroups = 4;
    struct Captured {
      std::string body;
      httplib::Headers headers;
    };
    std::vector<Captured> requests;
    for (int i = 0; i < kRequests; ++i) {
      const std::string body =
          Body(QStringLiteral("insert into T (ID, NAME) values (%1, 'c')").arg(100 + i),
               wire::kMethodStatement);
      requests.push_back({body, MacHeaders(body)});
    }
    std::atomic<bool> go{false};
    std::atomic<int> accepted{0}, refused{0}, other{0};
    std::vector<std::thread> threads;
    // The threads of a group send the same requests in the same order: the copies of one
    // request arrive together.
    for (int t = 0; t < kGroups * kCopies; ++t) {
      threads.emplace_back([&, group = t % kGroups] {
        while (!go) std::this_thread::yield();
        for (int i = group; i < kRequests; i += kGroups) {
          const Captured& c = requests[static_cast<std::size_t>(i)];
          const int status = PostWith(c.body, c.headers).status;
          (status == 200 ? accepted : status == 403 ? refused : other)++;
        }
      });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(accepted, kRequests);
    EXPECT_EQ(refused, kRequests * (kCopies - 1));
    EXPECT_EQ(other, 0);
    auto gateway = RemoteGateway();
    EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select count(*) from T where ID >= 100")),
              QString::number(kRequests));
    EXPECT_EQ(
        QueryValue(*gateway, QStringLiteral("select count(distinct ID) from T where ID >= 100")),
        QString::number(kRequests));
  }
};

TEST_F(SecurityTest, RequestsThatFailTheirMacTimeOrNonceAreRefused) {
  const std::string body = Body(QStringLiteral("select count(*) from T"));
  const httplib::Headers good = MacHeaders(body);
  auto with = [&](const char* name, const std::string& value) {
    httplib::Headers h = good;
    h.erase(name);
    h.emplace(name, value);
    return h;
  };
  auto without = [&](const char* name) {
    httplib::Headers h = good;
    h.erase(name);
    return h;
  };
  // A fresh request's MAC with one hex digit changed, or cut: every one of the 64 counts.
  // Each has a nonce of its own, so that one let through shows however many are.
  auto macEdited = [&](const std::function<void(std::string&)>& edit) {
    httplib::Headers h = MacHeaders(body);
    const auto mac = h.find(auth::kMacHeader);
    std::string value = mac->second;
    EXPECT_EQ(value.size(), 64u);
    edit(value);
    h.erase(mac);
    h.emplace(auth::kMacHeader, value);
    return h;
  };
  auto digitChanged = [&](std::size_t at) {
    return macEdited([at](std::string& mac) { mac[at] = mac[at] == '0' ? '1' : '0'; });
  };
  const std::string otherKeyMac = auth::RequestMac(
      QByteArray("another-key-of-at-least-32-characters"), "POST", "/",
      good.find(auth::kTimestampHeader)->second, good.find(auth::kNonceHeader)->second, body);
  struct Case {
    const char* what;
    std::string body;
    httplib::Headers headers;
  };
  const Case cases[] = {
      {"no MAC headers", body, {}},
      {"no timestamp", body, without(auth::kTimestampHeader)},
      {"no nonce", body, without(auth::kNonceHeader)},
      {"no MAC", body, without(auth::kMacHeader)},
      {"MAC under another key", body, with(auth::kMacHeader, otherKeyMac)},
      {"MAC of another body", Body(QStringLiteral("select count(*) from T where 1=1")), good},
      {"MAC with its first digit changed", body, digitChanged(0)},
      {"MAC with its 17th digit changed", body, digitChanged(16)},
      {"MAC with its last digit changed", body, digitChanged(63)},
      {"MAC cut to its first half", body, macEdited([](std::string& mac) { mac.resize(32); })},
      {"timestamp changed", body, with(auth::kTimestampHeader, std::to_string(Now() + 1))},
      {"nonce changed", body, with(auth::kNonceHeader, auth::NewNonce())},
      {"MAC in capitals", body,
       with(
           auth::kMacHeader,
           QByteArray::fromStdString(good.find(auth::kMacHeader)->second).toUpper().toStdString())},
      {"stale", body, MacHeaders(body, "/", Now() - 600)},
      {"from the future", body, MacHeaders(body, "/", Now() + 600)},
      {"timestamp not a number", body, with(auth::kTimestampHeader, "12e3")},
      {"short nonce", body, MacHeaders(body, "/", Now(), "abc123")},
  };
  for (const Case& c : cases) {
    const RawReply reply = PostWith(c.body, c.headers);
    EXPECT_EQ(reply.status, 403) << c.what;
    EXPECT_EQ(ErrorNumber(reply), wire::kErrAccessDenied) << c.what;
  }
  // The untouched request still goes through once.
  EXPECT_EQ(PostWith(body, good).status, 200);
}

// Requests and their replays arriving together (in the database store, their nonces
// written in shared batches): each request runs exactly once, whatever arrives beside it.
TEST_F(SecurityTest, ConcurrentRequestsAndTheirReplaysRunOnceEach) { ConcurrentReplaysRunOnce(); }

// Nonces kept in memory (one server): the same, and nonces that differ in one digit
// anywhere are different nonces.
class MemoryReplayTest : public SecurityTest {
 protected:
  void SetUp() override { Start(server::ReplayStore::Memory); }
};

TEST_F(MemoryReplayTest, ConcurrentRequestsAndTheirReplaysRunOnceEach) {
  ConcurrentReplaysRunOnce();
}

TEST_F(MemoryReplayTest, EveryDigitOfANonceCounts) {
  const std::string zeros(32, '0');
  std::vector<std::string> nonces = {zeros};
  for (std::size_t i : {0u, 15u, 16u, 31u}) {
    std::string n = zeros;
    n[i] = 'f';
    nonces.push_back(n);
  }
  for (std::size_t k = 0; k < nonces.size(); ++k) {
    SCOPED_TRACE(nonces[k]);
    const std::string body = Body(
        QStringLiteral("insert into T (ID, NAME) values (%1, 'n')").arg(200 + static_cast<int>(k)),
        wire::kMethodStatement);
    const httplib::Headers headers = MacHeaders(body, "/", 0, nonces[k]);
    EXPECT_EQ(PostWith(body, headers).status, 200);
    EXPECT_EQ(PostWith(body, headers).status, 403);
  }
  EXPECT_EQ(QueryValue(*RemoteGateway(), QStringLiteral("select count(*) from T where ID >= 200")),
            QString::number(nonces.size()));
}

TEST_F(SecurityTest, CapturedRequestsCannotBeReplayedSwappedOrTruncated) {
  const std::string insert =
      Body(QStringLiteral("insert into T (ID, NAME) values (9, 'x')"), wire::kMethodStatement);
  const httplib::Headers captured = MacHeaders(insert);
  ASSERT_EQ(PostWith(insert, captured).status, 200);
  for (int i = 0; i < 3; ++i) {
    const RawReply replay = PostWith(insert, captured);
    EXPECT_EQ(replay.status, 403);
    EXPECT_EQ(ErrorNumber(replay), wire::kErrAccessDenied);
  }
  // The same request under the other method name: the MAC covers the body.
  std::string swapped = insert;
  swapped.replace(swapped.find(wire::kMethodStatement), std::strlen(wire::kMethodStatement),
                  wire::kMethodQuery);
  EXPECT_EQ(PostWith(swapped, MacHeaders(insert)).status, 403);
  EXPECT_EQ(CountT(), QStringLiteral("3"));

  // NUL characters weigh nothing in the signature and end the text at the driver: with a
  // valid MAC and signature they are still refused, and nothing runs.
  const std::string truncated = Body(
      QStringLiteral("delete from T where ID = 1") + QString(40, QChar(0)), wire::kMethodStatement);
  const RawReply refused = Post(truncated);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(ErrorNumber(refused), wire::kErrInvalidRequest);
  EXPECT_EQ(CountT(), QStringLiteral("3"));
}

// One address probing without the key gets a bounded number of tries, then is refused;
// a client with the key behind the same address is not.
TEST_F(FreshServerTest, KeylessProbingIsThrottledAndThenRefused) {
  StartServer([](server::ServerOptions& o) {
    o.authFailuresBeforeDelay = 7;
    o.authFailuresBeforeBlock = 10;
    o.blockDuration = std::chrono::seconds(60);
    // No decay to speak of within the test: the count is exact.
    o.failureWindow = std::chrono::hours(24);
  });
  const std::string body =
      "{\"class\":\"QAX_v04.clsQAX_v04\",\"method\":\"Qry_Data\",\"args\":"
      "[\"0000000000select 1\"]}";
  int attempts = 0, refused = 0;
  const Clock::time_point start = Clock::now();
  // Bounded: 40 requests or 20 s, whichever comes first.
  for (int i = 0; i < 40 && Clock::now() - start < std::chrono::seconds(20); ++i) {
    httplib::Headers forged = MacHeaders(body);
    forged.erase(auth::kMacHeader);
    forged.emplace(auth::kMacHeader, std::string(64, '0'));
    const RawReply reply = PostWith(body, forged);
    if (reply.status == 403) ++attempts;
    if (reply.status == 429) ++refused;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf(
      "keyless probing: %d authentication attempts answered in %.1f s, then %d refused; "
      "the address stays refused for 60 s, so at most %d attempts a minute\n",
      attempts, seconds, refused, attempts);
  EXPECT_EQ(attempts, 10);
  EXPECT_EQ(refused, 30);
  // Slowed before the block: failures 7 to 9 waited 250, 500 and 1000 ms.
  EXPECT_GT(seconds, 1.5);
  // A correct request from the blocked address is served: the block stops only requests
  // that do not authenticate.
  EXPECT_EQ(Post(wire::EncodeRequest({QString::fromLatin1(kRemoteClassName),
                                      QString::fromLatin1(wire::kMethodQuery),
                                      {QString::fromLatin1(test::kRemoteUserKey),
                                       SignedText(QStringLiteral("select 1"), ClientKeys())}}))
                .status,
            200);
  const QStringList log = LogLines();
  EXPECT_EQ(log.filter(QStringLiteral("blocking 127.0.0.1")).size(), 1)
      << qPrintable(log.join('\n'));
  // Refusals are summed up, not logged one by one.
  EXPECT_LE(log.filter(QStringLiteral("refused request: authentication failed")).size(), 1);
}

// Only time ends a block: a correct request from the address, even one that was let in
// before the block and succeeds after it (a colleague behind the same address, or the
// prober itself with one good request in hand), is served but does not lift it.
TEST_F(FreshServerTest, ASuccessDoesNotLiftABlock) {
  StartServer([](server::ServerOptions& o) {
    o.authFailuresBeforeDelay = 1000;
    o.authFailuresBeforeBlock = 3;
    o.blockDuration = std::chrono::seconds(60);
  });
  auto correct = [&](const QString& sql) {
    return wire::EncodeRequest(
        {QString::fromLatin1(kRemoteClassName),
         QString::fromLatin1(wire::kMethodQuery),
         {QString::fromLatin1(test::kRemoteUserKey), SignedText(sql, ClientKeys())}});
  };
  // A query of a few seconds, in the database while the block comes.
  const std::string slow = correct(
      QStringLiteral("with recursive C(X) as (select 1 union all select X + 1 from C where X < "
                     "5000000) select count(*) from C"));
  RawReply slowReply;
  Clock::time_point slowDone{};
  std::thread inFlight([&] {
    slowReply = Post(slow);
    slowDone = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string probe = correct(QStringLiteral("select 1"));
  for (int i = 0; i < 3; ++i) {
    httplib::Headers forged = MacHeaders(probe);
    forged.erase(auth::kMacHeader);
    forged.emplace(auth::kMacHeader, std::string(64, '0'));
    EXPECT_EQ(PostWith(probe, forged).status, 403);
  }
  const auto forgedProbe = [&] {
    httplib::Headers forged = MacHeaders(probe);
    forged.erase(auth::kMacHeader);
    forged.emplace(auth::kMacHeader, std::string(64, '0'));
    return PostWith(probe, forged).status;
  };
  const Clock::time_point blocked = Clock::now();
  EXPECT_EQ(forgedProbe(), 429);
  EXPECT_EQ(Post(probe).status, 200);
  inFlight.join();
  ASSERT_EQ(slowReply.status, 200);
  ASSERT_GT(slowDone, blocked) << "the slow query ended before the block: make it slower";
  EXPECT_NE(slowReply.body.find("\"rows\":[[\"5000000\"]]"), std::string::npos) << slowReply.body;
  // The successes came after the block, and the block holds.
  EXPECT_EQ(forgedProbe(), 429);
  EXPECT_EQ(LogLines().filter(QStringLiteral("blocking 127.0.0.1")).size(), 1);
}

TEST_F(SecurityTest, SlowAndIdleConnectionsHoldNoWorker) {
  // More idle and trickling connections than there are workers (4) and than the old
  // thread-per-connection server had threads.
  std::vector<std::unique_ptr<RawConnection>> idle, slow;
  for (int i = 0; i < 24; ++i) idle.push_back(std::make_unique<RawConnection>(port(), 100));
  for (int i = 0; i < 24; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port(), 100));
    slow.back()->Send("POST / HTTP/1.1\r\nHo");
  }
  auto gateway = RemoteGateway();
  Clock::duration worst{};
  for (int i = 0; i < 10; ++i) {
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
    worst = std::max(worst, Clock::now() - t0);
    for (auto& c : slow) c->Send("s");
  }
  std::printf("slowest of 10 queries beside 48 idle and slow connections: %.1f ms\n",
              std::chrono::duration<double, std::milli>(worst).count());
  // The header deadline (1 s here) closes the slow ones, trickle or not.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (auto& c : slow) {
    RawConnection& conn = *c;
    conn.Send("x");
    EXPECT_TRUE(conn.ClosedByServer());
  }
  // One log line for the kind, however many connections.
  EXPECT_EQ(LogLines().filter(QStringLiteral("header not complete in time")).size(), 1);
}

// A reply larger than the socket takes at once, to a client that reads it late: the rest
// goes out as the client reads, every byte once and in order, and the connection then
// serves the next request.
TEST_F(SecurityTest, ALargeReplyToALateReaderArrivesWhole) {
  const QString sql = QStringLiteral(
      "with recursive C(X) as (select 1 union all select X + 1 from C where X < 30000) "
      "select X, X || '%1' from C");
  const std::string padding(90, 'p');
  const std::string big = Body(sql.arg(QString::fromStdString(padding)));
  const std::string small = Body(QStringLiteral("select count(*) from T"));
  auto request = [this](const std::string& body) {
    return RawRequest(
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
            std::to_string(body.size()) + "\r\n",
        body);
  };
  RawConnection c(port(), 5000, true);
  ASSERT_TRUE(c.Send(request(big)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server's writes fill up
  const std::string reply = c.ReadReply();
  ASSERT_EQ(StatusOf(reply), 200);
  const wire::Reply decoded = wire::DecodeReply(reply.substr(reply.find("\r\n\r\n") + 4));
  const ResultSet& rows = std::get<ResultSet>(decoded);
  ASSERT_EQ(rows.recordCount(), 30000);
  for (int r : {0, 1, 12345, 29999}) {
    EXPECT_EQ(rows.cell(r, 0), std::optional<QString>(QString::number(r + 1)));
    EXPECT_EQ(rows.cell(r, 1),
              std::optional<QString>(QString::number(r + 1) + QString::fromStdString(padding)));
  }
  ASSERT_TRUE(c.Send(request(small)));
  const std::string next = c.ReadReply();
  ASSERT_EQ(StatusOf(next), 200);
  const wire::Reply count = wire::DecodeReply(next.substr(next.find("\r\n\r\n") + 4));
  EXPECT_EQ(std::get<ResultSet>(count).cell(0, 0), std::optional<QString>(QStringLiteral("2")));
}

TEST_F(SecurityTest, OversizedAndChunkedBodiesAreRefusedBeforeBeingRead) {
  const long before = ResidentKiB();
  {
    // A declared length over the limit is refused from the header alone.
    RawConnection c(port());
    c.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1073741824\r\n\r\n");
    EXPECT_EQ(StatusOf(c.ReadAll()), 413);
  }
  {
    // Chunks without end: refused once past the limit, the connection closed.
    RawConnection c(port());
    c.Send("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = "4000\r\n" + std::string(0x4000, 'a') + "\r\n";
    int sent = 0;
    // Bounded: at most 64 MiB, stopping as soon as the server stops reading.
    while (sent < 4096 && c.Send(chunk)) ++sent;
    EXPECT_LT(sent, 4096);
    EXPECT_EQ(StatusOf(c.ReadAll()), 413);
  }
  const long grown = ResidentKiB() - before;
  std::printf("resident memory after the oversized bodies: %+ld KiB\n", grown);
  EXPECT_LT(grown, 16 * 1024);
  EXPECT_EQ(CountT(), QStringLiteral("2"));
}

// The limits hold for every request of a kept-alive connection, not only for its first.
TEST_F(SecurityTest, LaterRequestsOfAKeptAliveConnectionHaveTheSameLimits) {
  const std::string body = Body(QStringLiteral("select count(*) from T"));
  // Fresh MAC headers each time: a nonce is good once.
  auto valid = [&] {
    return RawRequest(
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
        body);
  };
  const std::string chunkedHead =
      "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunk = "4000\r\n" + std::string(0x4000, 'a') + "\r\n";
  struct Case {
    const char* what;
    // Sent after two valid requests on the same connection.
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"declared length over the limit",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 200000\r\n\r\n", 413},
      // 256 KiB in all: past the server's limit, within the library's own.
      {"chunks past the limit",
       chunkedHead +
           [&] {
             std::string chunks;
             for (int i = 0; i < 16; ++i) chunks += chunk;
             return chunks;
           }(),
       413},
      {"header over the limit",
       "POST / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(6 * 1024, 'p') + "\r\n\r\n", 431},
  };
  for (const Case& c : cases) {
    RawConnection conn(port());
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(conn.Send(valid())) << c.what;
      const std::string reply = conn.ReadReply();
      ASSERT_EQ(StatusOf(reply), 200) << c.what;
      ASSERT_NE(reply.find("Connection: keep-alive"), std::string::npos) << c.what;
    }
    conn.Send(c.request);
    const std::string reply = conn.ReadAll();
    EXPECT_EQ(StatusOf(reply), c.status) << c.what << ": " << reply.substr(0, 200);
  }
  EXPECT_EQ(CountT(), QStringLiteral("2"));
}

TEST_F(SecurityTest, HttpQuirksAreRefusedOrIgnored) {
  const std::string body = Body(QStringLiteral("select count(*) from T"));
  auto request = [&](const std::string& head) { return RawRequest(head, body); };
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    int status;  // 0: the connection closes without a reply
  };
  const Case cases[] = {
      {"GET", request("GET / HTTP/1.1\r\nHost: x\r\n" + length), 405},
      {"other path", request("POST /admin HTTP/1.1\r\nHost: x\r\n" + length), 404},
      {"no length", "POST / HTTP/1.1\r\nHost: x\r\n\r\n", 411},
      {"two lengths", request("POST / HTTP/1.1\r\nHost: x\r\n" + length + length), 400},
      {"length and chunked",
       request("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n" + length), 400},
      {"broken request line", "POST\x1b[31m / HTTP/1.1\r\n\r\n", 400},
      {"NUL in the method", std::string("PO\0ST / HTTP/1.1\r\n\r\n", 20), 400},
      {"header too large",
       "POST / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(16 * 1024, 'p') + "\r\n\r\n", 431},
      {"HTTP/1.0", request("POST / HTTP/1.0\r\nHost: x\r\n" + length), 400},
      {"HTTP/1.0 kept alive",
       request("POST / HTTP/1.0\r\nHost: x\r\nConnection: keep-alive\r\n" + length), 400},
      {"folded header", request("POST / HTTP/1.1\r\nHost: x\r\nX-Note: a\r\n b\r\n" + length), 400},
      {"folded with a tab",
       request("POST / HTTP/1.1\r\nHost: x\r\n" + length + "X-A: 1\r\n\tb\r\n"), 400},
      {"folded length",
       request("POST / HTTP/1.1\r\nHost: x\r\nContent-Length:\r\n " + std::to_string(body.size()) +
               "\r\n"),
       400},
      {"GET of the health path over HTTP/1.0", "GET /health HTTP/1.0\r\n\r\n", 200},
      {"Range is ignored",
       request("POST / HTTP/1.1\r\nHost: x\r\nRange: bytes=0-3\r\nConnection: close\r\n" + length),
       200},
  };
  for (const Case& c : cases) {
    RawConnection conn(port());
    conn.Send(c.bytes);
    const std::string reply = conn.ReadAll();
    EXPECT_EQ(StatusOf(reply), c.status) << c.what << ": " << reply.substr(0, 200);
    // One reply only: bytes after a broken request are never taken as a second request.
    EXPECT_EQ(CountOf(reply, "HTTP/1.1 "), 1) << c.what;
    if (c.status == 200 && c.bytes.rfind("POST", 0) == 0) {
      EXPECT_NE(reply.find("\"rows\":[[\"2\"]]"), std::string::npos) << reply;
    }
  }
  {
    RawConnection conn(port());
    conn.Send("GARBAGE\r\n\r\n" + request("POST / HTTP/1.1\r\nHost: x\r\n" + length));
    const std::string reply = conn.ReadAll();
    EXPECT_EQ(CountOf(reply, "HTTP/1.1 "), 1) << reply;
    EXPECT_EQ(StatusOf(reply), 400);
  }
  // The log names the peer and carries no control character.
  for (const QString& line : LogLines()) {
    EXPECT_FALSE(line.contains(QChar(0x1b)) || line.contains(QChar(0))) << qPrintable(line);
    if (line.startsWith(QLatin1String("refused request"))) {
      EXPECT_TRUE(line.contains(QStringLiteral("127.0.0.1:"))) << qPrintable(line);
    }
  }
  EXPECT_EQ(CountT(), QStringLiteral("2"));
}

// Valid requests with bytes flipped, dropped, doubled or cut: never a crash or a server
// error, and the server serves on. Bounded in count and time.
TEST_F(SecurityTest, MutatedRequestsNeverBreakTheServer) {
  const std::string body = Body(QStringLiteral("select count(*) from T where NAME <> 'x'"));
  const std::string valid = RawRequest(
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n",
      body);
  std::mt19937 random(20240501);  // fixed: a failure can be repeated
  const char special[] = {'\0', '\r', '\n', ':', ' ', '{', '"', '\\', '\x1b', '\xff', '9'};
  int sent = 0, serverErrors = 0;
  const Clock::time_point start = Clock::now();
  for (; sent < 2000 && Clock::now() - start < std::chrono::seconds(20); ++sent) {
    std::string bytes = valid;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const size_t at = random() % bytes.size();
      switch (random() % 5) {
        case 0:
          bytes[at] = special[random() % sizeof special];
          break;
        case 1:
          bytes.erase(at, 1 + random() % 8);
          break;
        case 2:
          bytes.insert(at, std::string(1 + random() % 64, special[random() % sizeof special]));
          break;
        case 3:
          bytes.resize(at);
          break;
        default:
          bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
          break;
      }
    }
    RawConnection conn(port(), 2000);
    conn.Send(bytes);
    conn.FinishSending();
    const int status = StatusOf(conn.ReadAll());
    if (status >= 500) ++serverErrors;
  }
  std::printf("mutated requests: %d sent, %d server errors\n", sent, serverErrors);
  EXPECT_EQ(serverErrors, 0);
  EXPECT_EQ(CountT(), QStringLiteral("2"));
}

TEST_F(FreshServerTest, RepliesAreBoundedInRowsAndBytes) {
  StartServer([](server::ServerOptions& o) {
    o.maxReplyRows = 5;
    o.maxReplyBytes = 4096;
  });
  auto gateway = RemoteGateway();
  const QString rows = QStringLiteral(
      "with recursive C(X) as (select 1 union all select X + 1 from C where X < %1) select X from "
      "C");
  gateway->OpenQuery(rows.arg(5));
  EXPECT_EQ(gateway->SharedResult().recordCount(), 5);
  const DatabaseError tooMany = test::RaisedBy([&] { gateway->OpenQuery(rows.arg(6)); });
  EXPECT_EQ(tooMany.nativeCode(), wire::kErrReplyTooLarge);
  const DatabaseError tooBig = test::RaisedBy(
      [&] { gateway->OpenQuery(QStringLiteral("select '%1'").arg(QString(5000, u'x'))); });
  EXPECT_EQ(tooBig.nativeCode(), wire::kErrReplyTooLarge);
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
}

// The SQLite driver scans ODBC escapes in time exponential in the braces, where no cancel
// reaches: such a text ends at once with an error instead of pinning a worker.
TEST_F(FreshServerTest, BraceStatementEndsWithinTheTimeOut) {
  StartServer([](server::ServerOptions& o) {
    o.statementTimeout = std::chrono::milliseconds(2000);
    o.threads = 1;
  });
  auto gateway = RemoteGateway();
  const Clock::time_point start = Clock::now();
  const DatabaseError e =
      test::RaisedBy([&] { gateway->OpenQuery(QStringLiteral("select 1 ") + QString(40, u'{')); });
  EXPECT_NE(e.nativeCode(), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  // Braces inside a literal are data, and the one worker is free again.
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select '{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{'")),
            QString(30, u'{'));
}

// Two servers over one database: what one accepted, the other refuses.
TEST_F(FreshServerTest, ReplayIsRefusedByEveryServerOfTheDatabase) {
  StartServer();
  server::ServerOptions options = FixtureOptions();
  options.threads = 2;
  options.log = [](const QString&) {};
  server::AppServer second(std::move(options));
  second.Start();
  httplib::Client other("127.0.0.1", second.port());

  // A captured sign-in, sent to the other server: its nonce is known there too.
  const std::string signIn = wire::EncodeSignIn(
      {test::TestAccount().toStdString(), password().toStdString(), std::string("A001")});
  const httplib::Headers signInHeaders = UnsignedMacHeaders(signIn);
  ASSERT_EQ(PostWith(signIn, signInHeaders).status, 200);
  const httplib::Result signInReplay = other.Post("/", signInHeaders, signIn, "application/json");
  ASSERT_TRUE(signInReplay);
  EXPECT_EQ(signInReplay->status, 403);

  const std::string body = wire::EncodeRequest(
      {QString::fromLatin1(kRemoteClassName),
       QString::fromLatin1(wire::kMethodStatement),
       {QString::fromLatin1(test::kRemoteUserKey),
        SignedText(QStringLiteral("insert into T (ID, NAME) values (7, 'once')"), ClientKeys())}});
  const httplib::Headers captured = MacHeaders(body);
  ASSERT_EQ(PostWith(body, captured).status, 200);
  // A captured statement: the other server knows neither the session (each server keeps
  // its own) nor would it take the nonce.
  const httplib::Result replay = other.Post("/", captured, body, "application/json");
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->status, 401);
  EXPECT_EQ(QueryValue(*RemoteGateway(), QStringLiteral("select count(*) from T where ID = 7")),
            QStringLiteral("1"));
  // Both serve fresh requests.
  EXPECT_EQ(QueryValue(*RemoteGateway(ClientKeys(),
                                      QStringLiteral("http://127.0.0.1:%1/").arg(second.port())),
                       QStringLiteral("select NAME from T where ID = 7")),
            QStringLiteral("once"));
  second.Stop();
}

TEST_F(FreshServerTest, ServerRefusesToStartWithoutWhatItNeeds) {
  auto options = [&] {
    server::ServerOptions o;
    o.port = 0;
    o.connectionString = install_.connectionString();
    o.keyFile = keyFilePath();
    o.plainHttp = true;
    o.log = [](const QString&) {};
    return o;
  };
  // No request-authentication key, or one too short to be a secret.
  for (const QByteArray& keyFile : {QByteArray(test::kKeyLine) + "\r\nk\r\n",
                                    QByteArray(test::kKeyLine) + "\r\nk\r\n\r\nshort\r\n"}) {
    WriteKeyFile(keyFile);
    EXPECT_THROW(server::AppServer{options()}, std::runtime_error);
  }
  WriteKeyFile(QByteArray(test::kKeyLine) + "\r\n\r\n\r\n" + test::kAuthKey + "\r\n");
  {
    // Plain HTTP only on the loopback address; HTTPS only with a certificate.
    server::ServerOptions o = options();
    o.address = "0.0.0.0";
    EXPECT_THROW(server::AppServer{std::move(o)}, std::runtime_error);
    server::ServerOptions tls = options();
    tls.plainHttp = false;
    EXPECT_THROW(server::AppServer{std::move(tls)}, std::runtime_error);
  }
  if (!test::OnPostgreSql()) {
    // A database file that is not there is not created; an empty one lacks the tables.
    const QString missing = install_.root() + QStringLiteral("/missing.db");
    server::ServerOptions o = options();
    o.connectionString = QStringLiteral("Driver=SQLite3;NoCreat=1;Database=") + missing;
    server::AppServer noFile(std::move(o));
    EXPECT_THROW(noFile.Start(), DatabaseError);
    EXPECT_FALSE(QFile::exists(missing));
    const QString empty = install_.root() + QStringLiteral("/empty.db");
    QFile(empty).open(QIODevice::WriteOnly);
    server::ServerOptions e = options();
    e.connectionString = QStringLiteral("Driver=SQLite3;NoCreat=1;Database=") + empty;
    server::AppServer noTables(std::move(e));
    EXPECT_THROW(noTables.Start(), DatabaseError);
  } else {
    server::ServerOptions o = options();
    o.connectionString = install_.connectionString().replace(
        QRegularExpression(QStringLiteral("(?i)pwd=[^;]*")), QStringLiteral("PWD=wrong"));
    server::AppServer refused(std::move(o));
    EXPECT_THROW(refused.Start(), DatabaseError);
  }
}

// The database drops every connection (as in a restart): the client sees no error.
TEST_F(FreshServerTest, LostDatabaseConnectionsAreReplacedUnseen) {
  if (!test::OnPostgreSql()) GTEST_SKIP() << "needs a database server: HX_TEST_PG";
  StartServer();
  auto gateway = RemoteGateway();
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(QueryValue(*gateway, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
  }
  install_.sql(
      QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                     "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
  }
  install_.sql(
      QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                     "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_TRUE(
      gateway->ExecuteStatement(QStringLiteral("update T set NOTE = 'after' where ID = 1")));
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select NOTE from T where ID = 1")),
            QStringLiteral("after"));
}

// Idle connections from many addresses, more than the server's limit in all: each new
// connection near the limit closes the one idle longest, so a client with a request
// always gets in (before, it got through about once in eight).
TEST_F(FreshServerTest, IdleConnectionsCannotKeepAClientOut) {
  StartServer([](server::ServerOptions& o) {
    o.headerTimeout = std::chrono::seconds(60);
    o.keepAliveTimeout = std::chrono::seconds(60);
    o.maxConnections = 1024;
    o.maxConnectionsPerAddress = 64;
  });
  ASSERT_EQ(QueryValue(*RemoteGateway(), QStringLiteral("select count(*) from T")),
            QStringLiteral("2"));
  const std::string body =
      wire::EncodeRequest({QString::fromLatin1(kRemoteClassName),
                           QString::fromLatin1(wire::kMethodQuery),
                           {QString::fromLatin1(test::kRemoteUserKey),
                            SignedText(QStringLiteral("select 1"), ClientKeys())}});
  constexpr int kAddresses = 20, kEach = 55;
  std::vector<std::unique_ptr<RawConnection>> idle;
  int keptAlive = 0;
  for (int a = 0; a < kAddresses; ++a) {
    for (int i = 0; i < kEach; ++i) {
      idle.push_back(std::make_unique<RawConnection>(port(), 2000, false, 0x7F000000 + 10 + a));
      // Every 11th one idle after a request of its own, the others before their first.
      if (i % 11 == 0 && idle.back()->connected()) {
        std::string request =
            "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        for (const auto& [name, value] : MacHeaders(body)) request += name + ": " + value + "\r\n";
        idle.back()->Send(request + "\r\n" + body);
        if (StatusOf(idle.back()->ReadReply()) == 200) ++keptAlive;
      }
    }
  }
  int succeeded = 0;
  for (int i = 0; i < 26; ++i) {
    if (Post(body).status == 200) ++succeeded;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int closed = 0;
  for (auto& c : idle) closed += c->ClosedNow() ? 1 : 0;
  std::printf(
      "%d idle connections (%d after a request): %d closed to make room; %d of 26 "
      "requests got through\n",
      kAddresses * kEach, keptAlive, closed, succeeded);
  EXPECT_EQ(succeeded, 26);
  EXPECT_GT(keptAlive, 0);
  // At most 1,024 stay open.
  EXPECT_GE(closed, kAddresses * kEach - 1024);
  EXPECT_EQ(LogLines().filter(QStringLiteral("idle connection closed for a new one")).size(), 1);
}

// GET /health: no key, no data, no version; 200 while the database answers, 503 when
// not. Every other GET is still refused.
TEST_F(FreshServerTest, HealthAnswersWhetherTheDatabaseDoes) {
  StartServer();
  for (const char* request :
       {"GET /health HTTP/1.1\r\nHost: x\r\n\r\n", "GET /health HTTP/1.0\r\n\r\n"}) {
    RawConnection c(port());
    c.Send(request);
    const std::string reply = c.ReadAll();
    EXPECT_EQ(StatusOf(reply), 200) << reply;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), R"({"status":"up"})");
  }
  const struct {
    const char* request;
    int status;
  } others[] = {{"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 405},
                {"GET /health/x HTTP/1.1\r\nHost: x\r\n\r\n", 405},
                {"HEAD /health HTTP/1.1\r\nHost: x\r\n\r\n", 405},
                {"POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 404}};
  for (const auto& o : others) {
    RawConnection c(port());
    c.Send(o.request);
    EXPECT_EQ(StatusOf(c.ReadAll()), o.status) << o.request;
  }
  // Not a line per check in the log: a balancer asks every few seconds.
  EXPECT_TRUE(LogLines().filter(QStringLiteral("health")).isEmpty())
      << qPrintable(LogLines().join('\n'));
  StopServer();

  // A database server that does not answer.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  ::close(fd);
  StartServer([&](server::ServerOptions& o) {
    o.connectionString =
        QStringLiteral(
            "Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=%1;Database=hx;Uid=hx;Pwd=x")
            .arg(ntohs(addr.sin_port));
  });
  RawConnection c(port());
  c.Send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string reply = c.ReadAll();
  EXPECT_EQ(StatusOf(reply), 503) << reply;
  EXPECT_EQ(reply.find("Pwd"), std::string::npos) << reply;
}

// A captured request sent again after the server restarted with its nonces in memory:
// refused, its session having ended with the server; and made again under a new session
// with the same nonce and time, refused by the store, since it was signed before the
// start. The row is there once.
TEST_F(FreshServerTest, MemoryStoreRefusesAfterARestartWhatWasSignedBefore) {
  const auto memory = [](server::ServerOptions& o) { o.replayStore = server::ReplayStore::Memory; };
  StartServer(memory);
  const std::string insert = wire::EncodeRequest(
      {QString::fromLatin1(kRemoteClassName),
       QString::fromLatin1(wire::kMethodStatement),
       {QString::fromLatin1(test::kRemoteUserKey),
        SignedText(QStringLiteral("insert into T (ID, NAME) values (8, 'once')"), ClientKeys())}});
  const httplib::Headers captured = MacHeaders(insert);
  ASSERT_EQ(PostWith(insert, captured).status, 200);
  StopServer();
  server_.reset();
  StartServer(memory);
  const RawReply replay = PostWith(insert, captured);
  EXPECT_EQ(replay.status, 401);
  const wire::Reply decoded = wire::DecodeReply(replay.body);
  ASSERT_TRUE(std::holds_alternative<wire::Error>(decoded)) << replay.body;
  EXPECT_EQ(std::get<wire::Error>(decoded).number, wire::kErrNoSession);
  const auto header = [&](const char* name) { return captured.find(name)->second; };
  const RawReply again =
      PostWith(insert, MacHeaders(insert, "/", std::stoll(header(auth::kTimestampHeader)),
                                  header(auth::kNonceHeader)));
  EXPECT_EQ(again.status, 403);
  const wire::Reply refused = wire::DecodeReply(again.body);
  ASSERT_TRUE(std::holds_alternative<wire::Error>(refused)) << again.body;
  EXPECT_EQ(std::get<wire::Error>(refused).number, wire::kErrAccessDenied);
  auto gateway = RemoteGateway();
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select count(*) from T where ID = 8")),
            QStringLiteral("1"));
  // What is signed now goes through at once.
  EXPECT_TRUE(
      gateway->ExecuteStatement(QStringLiteral("update T set NOTE = 'after' where ID = 8")));
}

// Rows and bytes are counted while the rows are read, on the engine under test: a result
// far over the cap stops at it (well before the time-out), and one cell over the cell limit
// is refused with its own error, before it is read.
TEST_F(FreshServerTest, AStatementStopsAtTheReplyCapWhileItIsRead) {
  StartServer([](server::ServerOptions& o) {
    o.maxReplyBytes = 1 << 20;
    o.maxCellBytes = 64 * 1024;
    o.maxReplyRows = 10'000'000;
    o.statementTimeout = std::chrono::seconds(60);
  });
  auto gateway = RemoteGateway();
  const long before = ResidentKiB();
  // 3 GB if it were all read.
  const Clock::time_point start = Clock::now();
  const DatabaseError tooBig = test::RaisedBy([&] {
    gateway->OpenQuery(
        QStringLiteral(
            "with recursive C(X) as (select 1 union all select X + 1 from C where X < 30000000) "
            "select X, '%1' from C")
            .arg(QString(100, u'p')));
  });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(tooBig.nativeCode(), wire::kErrReplyTooLarge) << qPrintable(tooBig.message());
  struct Cell {
    const char* what;
    QString sql;
  };
  const bool pg = test::OnPostgreSql();
  std::vector<Cell> cells = {
      {"text", pg ? QStringLiteral("select repeat('x', 300000000)")
                  : QStringLiteral("select printf('%.*c', 300000000, 'x')")},
      {"just over", pg ? QStringLiteral("select repeat('y', 65537)")
                       : QStringLiteral("select printf('%.*c', 65537, 'y')")},
  };
  if (!pg) cells.push_back({"blob", QStringLiteral("select 1, zeroblob(300000000)")});
  for (const Cell& c : cells) {
    const DatabaseError e = test::RaisedBy([&] { gateway->OpenQuery(c.sql); });
    EXPECT_EQ(e.nativeCode(), wire::kErrCellTooLarge) << c.what << ": " << qPrintable(e.message());
    EXPECT_NE(e.nativeCode(), wire::kErrStatementTimeout) << c.what;
  }
  const long grown = ResidentKiB() - before;
  std::printf("stopped at the reply cap after %.1f s; resident memory %+ld KiB\n", seconds, grown);
  // A cell at the limit, and the connection serves on.
  EXPECT_EQ(QueryValue(*gateway, pg ? QStringLiteral("select length(repeat('z', 65536))")
                                    : QStringLiteral("select length(printf('%.*c', 65536, 'z'))")),
            QStringLiteral("65536"));
  gateway->OpenQuery(pg ? QStringLiteral("select repeat('z', 65536)")
                        : QStringLiteral("select printf('%.*c', 65536, 'z')"));
  EXPECT_EQ(gateway->SharedResult().value(0)->size(), 65536);
}

TEST(DatabaseStateTest, OnlyAServerThatDoesNotAnswerIsWaitedFor) {
  struct Case {
    const char* sqlState;
    const char* message;
    bool wait;
  };
  const Case cases[] = {
      {"08001",
       "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the "
       "server running on that host and accepting TCP/IP connections?",
       true},
      {"08001", "FATAL:  the database system is starting up", true},
      {"08001", "FATAL:  password authentication failed for user \"hx\"", false},
      {"08001", "FATAL:  database \"hx\" does not exist", false},
      {"HY000", "unable to open database file", false},
      {"42S02", "no such table: HXM00", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(server::DatabaseNotAnswering(QString::fromLatin1(c.sqlState),
                                           QString::fromLatin1(c.message)),
              c.wait)
        << c.message;
  }
}

// A database server that is not up yet: the server starts, says so, and answers with an error.
TEST_F(FreshServerTest, DatabaseServerNotUpYetIsWaitedFor) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  // A port that was free a moment ago and has no listener.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  ::close(fd);
  StartServer([&](server::ServerOptions& o) {
    o.connectionString =
        QStringLiteral(
            "Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=%1;Database=hx;Uid=hx;Pwd=x")
            .arg(ntohs(addr.sin_port));
  });
  EXPECT_FALSE(server_->databaseUp());
  EXPECT_FALSE(LogLines().filter(QStringLiteral("database not reachable yet")).isEmpty());
  const DatabaseError e =
      test::RaisedBy([&] { QueryValue(*RemoteGateway(), QStringLiteral("select 1")); });
  EXPECT_TRUE(e.message().contains(QStringLiteral("無法連接資料庫"))) << qPrintable(e.message());
}

// A real restart of the database server between requests (scripts/test-postgresql.sh sets
// HX_TEST_PG_RESTART in its command form; see tests/server/CMakeLists.txt).
TEST_F(FreshServerTest, DatabaseRestartCostsTheClientNoError) {
  const QByteArray restart = qgetenv("HX_TEST_PG_RESTART");
  if (!test::OnPostgreSql() || restart.isEmpty()) {
    GTEST_SKIP() << "needs a cluster of its own: HX_TEST_PG_RESTART";
  }
  StartServer();
  auto gateway = RemoteGateway();
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 8; ++i) {
      ASSERT_EQ(QueryValue(*gateway, QStringLiteral("select count(*) from T")),
                QStringLiteral("2"));
    }
    ASSERT_EQ(std::system(restart.constData()), 0);
    // The first request after the restart: a statement, then queries.
    EXPECT_TRUE(gateway->ExecuteStatement(
        QStringLiteral("update T set NOTE = 'round %1' where ID = 1").arg(round)));
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select NOTE from T where ID = 1")),
                QStringLiteral("round %1").arg(round));
    }
    ASSERT_EQ(std::system(restart.constData()), 0);
    EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
  }
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_FALSE(LogLines().filter(QStringLiteral("error")).isEmpty() &&
               LogLines().filter(QStringLiteral("ok rows")).isEmpty());
}

}  // namespace
}  // namespace hx
