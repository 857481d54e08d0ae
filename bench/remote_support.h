/*
 * Gives a benchmark a complete private setup: BenchInstall writes the database and key file,
 * ServerProcess starts a server on them and reads its address from its log, and RemoteClient or
 * WireClient then sends signed queries to that address with keys from the same file. They have to
 * be created in that order, and the install has to outlive the server because the log lies in its
 * folder too. A setup step or wire exchange that fails ends the whole process through Die, so
 * callers have no error results to check.
 */
#pragma once
// Shared by the remote-mode benchmarks: a temporary SQLite database, a key file and a
// running hx40210-server process on 127.0.0.1.

#include "data/gateway.h"
#include "data/remote.h"
#include "data/signing.h"
#include "data/wire_format.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hx::bench {

using Clock = std::chrono::steady_clock;

// Keeps the fraction: 1500 ns gives 1.5.
inline double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "benchmark: %s\n", what.c_str());
  std::exit(1);
}

// Percentile `p` (0..100) of sorted values.
inline double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  // Takes the sample at that share of the count, without interpolation. For 4 samples, p 50 gives
  // index 2, the third value; p 100 would give index 4, which the min brings back to 3.
  const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p / 100.0 * sorted.size()));
  return sorted[i];
}

// ACCOUNTS(aid 1..rows, abalance, filler): the shape of pgbench's accounts table.
class BenchInstall {
 public:
  explicit BenchInstall(int rows) {
    if (!dir_.isValid()) Die("no temporary directory");
    sqlite3* db = nullptr;
    if (sqlite3_open(dbPath().toUtf8().constData(), &db) != SQLITE_OK) Die("cannot create db");
    // The recursion counts from 1 up to rows (i - -1 is i + 1). Each balance is aid % 1000, so a
    // benchmark can work out the right answer itself: account 1234 holds 234. FNC01 and HXM00 get
    // one row each; they are the tables ConnectDatabase counts as its connection test, where zero
    // rows means failure.
    const std::string sql =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE ACCOUNTS (aid INTEGER PRIMARY KEY, bid INTEGER, abalance INTEGER,"
        " filler CHAR(84));"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i - -1 FROM n WHERE i < " +
        std::to_string(rows) +
        ") INSERT INTO ACCOUNTS SELECT i, 1, i % 1000, '' FROM n;"
        "CREATE TABLE FNC01 (PROG_ID VARCHAR(20) PRIMARY KEY);"
        "INSERT INTO FNC01 VALUES ('HX40210');"
        "CREATE TABLE HXM00 (BRANCH VARCHAR(2) PRIMARY KEY);"
        "INSERT INTO HXM00 VALUES ('01');";
    char* error = nullptr;
    // Runs the statements in order and stops at the first that fails, leaving SQLite's own message
    // in error.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      Die(std::string("cannot fill db: ") + (error ? error : "?"));
    }
    sqlite3_close(db);
    QFile key(keyFile());
    if (!key.open(QIODevice::WriteOnly)) Die("cannot write key file");
    // Server and clients load this same file, so their signatures agree. It is written as UTF-8
    // because the text is not all ASCII. The QFile is closed when the constructor ends, so the
    // content is on disk before a server can be started on it.
    key.write(
        QStringLiteral("bench-金鑰-key\r\nbench-user\r\n\r\nbench-request-key-0123456789abcdef\r\n")
            .toUtf8());
  }
  QString dbPath() const { return dir_.path() + QStringLiteral("/bench.db"); }
  QString keyFile() const { return dir_.path() + QStringLiteral("/Enc.rpt"); }
  QString connectionString() const { return QStringLiteral("Driver=SQLite3;Database=") + dbPath(); }

 private:
  // Removes the folder with all its files when the install is destroyed.
  QTemporaryDir dir_;
};

// hx40210-server as its own process, its log in a file, stopped with SIGTERM when dropped.
class ServerProcess {
 public:
  // The counter numbers the logs .0.log, .1.log and so on, so a second server in the same process
  // does not overwrite the log of the first.
  ServerProcess(const BenchInstall& install, int threads)
      : log_(install.keyFile() + QStringLiteral(".%1.log").arg(Count()++)) {
    // The environment variable wins over the path of the same name that was set at build time.
    const char* overridden = std::getenv("HX_SERVER_EXE");
    const QString program =
        overridden ? QString::fromLocal8Bit(overridden) : QStringLiteral(HX_SERVER_EXE);
    // Both output streams go to the log, as the start-up loop and MeanHandlerMicros read nothing
    // else. This has to be set before start.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(log_);
    process_.start(
        program,
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--database"),
         install.connectionString(), QStringLiteral("--key-file"), install.keyFile(),
         QStringLiteral("--threads"), QString::number(threads), QStringLiteral("--plain-http"),
         QStringLiteral("--max-connections-per-address"), QStringLiteral("4096"),
         // One server: nonces in memory (the database store writes a row per request).
         QStringLiteral("--replay-store"),
         QString::fromLocal8Bit(qgetenv("HX_BENCH_REPLAY_STORE").isEmpty()
                                    ? QByteArray("memory")
                                    : qgetenv("HX_BENCH_REPLAY_STORE"))});
    if (!process_.waitForStarted(30000)) Die("cannot start " + program.toStdString());
    static const QRegularExpression listening(
        QStringLiteral(R"(listening on (https?://127\.0\.0\.1:\d+/))"));
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    // Reads the whole log again on each pass until the listening line appears. It gives up after
    // 30 seconds, or at once if the process has ended, and then shows the log as the reason.
    for (;;) {
      QFile f(log_);
      const QString output =
          f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
      const QRegularExpressionMatch m = listening.match(output);
      if (m.hasMatch()) {
        address_ = m.captured(1);
        break;
      }
      if (Clock::now() > deadline || process_.state() == QProcess::NotRunning) {
        Die("server did not start: " + output.toStdString());
      }
      // Serves as the pause between passes. It also lets QProcess notice an exit, since no event
      // loop runs here, and returns early when that happens.
      process_.waitForFinished(20);
    }
  }
  ~ServerProcess() {
    process_.terminate();
    // The server gets 30 seconds to finish by itself before it is killed.
    if (!process_.waitForFinished(30000)) process_.kill();
  }
  const QString& address() const { return address_; }
  // Mean time the server spent in its request handler (from the log's " N ms" ends), in
  // microseconds, over the last `lines` requests.
  double MeanHandlerMicros(int lines) const {
    QFile f(log_);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> all = f.readAll().split('\n');
    double total = 0;
    int n = 0;
    // Walks from the end of the log, so the newest requests count. A line ending in "1.5 ms" adds
    // 1500; other lines are passed over without counting towards lines. If the log has fewer
    // matches the mean is over those found, and with none it is 0.
    for (qsizetype i = all.size() - 1; i >= 0 && n < lines; --i) {
      const QList<QByteArray> words = all[i].split(' ');
      if (words.size() < 3 || words.last() != "ms") continue;
      total += words[words.size() - 2].toDouble() * 1000.0;
      ++n;
    }
    return n ? total / n : 0;
  }

 private:
  static int& Count() {
    static int n = 0;
    return n;
  }

  QString log_;
  QProcess process_;
  QString address_;
};

// A client gateway in remote mode against `address`, with the install's keys.
inline std::unique_ptr<Gateway> RemoteClient(const BenchInstall& install, const QString& address) {
  auto gateway = std::make_unique<Gateway>();
  gateway->UseRemote(address, LoadSigningKey(install.keyFile()));
  return gateway;
}

// The wire format spoken over one kept-alive connection with nothing else in the way: what
// pgbench is to PostgreSQL's protocol, a driver as lean as the format allows, for
// measuring the server rather than the desktop client's HTTP stack. Requests are built
// and replies read with the client's own wire and signing code.
class WireClient {
 public:
  WireClient(const BenchInstall& install, const QString& address)
      : keys_(LoadSigningKey(install.keyFile())) {
    const QUrl url(address);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(url.port()));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // Only the port comes from the address; the host is fixed to loopback.
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      Die("wire client cannot connect");
    }
    // Without TCP_NODELAY a small segment could be held back until earlier data is acknowledged,
    // which would distort the latency.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~WireClient() { ::close(fd_); }
  // A copy would close the same socket twice.
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  // Signs and encodes the SQL, sends it, then blocks until the whole reply is in. One request is
  // under way at a time and buffer_ is reused, so threads need a client each.
  wire::Reply Query(const QString& sql) {
    QStringList args;
    if (!keys_.RemoteKey.isEmpty()) args << keys_.RemoteKey;
    args << SignedText(sql, keys_);
    const std::string body = wire::EncodeRequest(
        {QString::fromLatin1(kRemoteClassName), QString::fromLatin1(wire::kMethodQuery), args});
    // The MAC covers method, path, time stamp, nonce and body, so each has to go out exactly as it
    // was signed. The stamp is in whole seconds since the Unix epoch, and the nonce is made anew
    // for each request.
    const std::string stamp =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
    const std::string nonce = auth::NewNonce();
    std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: ";
    request += wire::kContentType;
    request += "\r\nContent-Length: " + std::to_string(body.size());
    request += std::string("\r\n") + auth::kTimestampHeader + ": " + stamp;
    request += std::string("\r\n") + auth::kNonceHeader + ": " + nonce;
    request += std::string("\r\n") + auth::kMacHeader + ": " +
               auth::RequestMac(keys_.AuthKey, "POST", "/", stamp, nonce, body);
    request += "\r\n\r\n";
    request += body;
    // send may take only part of the request, so the loop goes on from what was sent. MSG_NOSIGNAL
    // turns a closed connection into an error result instead of a SIGPIPE.
    for (size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) Die("wire client cannot send");
      sent += static_cast<size_t>(n);
    }
    // Header, then as much body as Content-Length says.
    buffer_.clear();
    size_t headerEnd = std::string::npos;
    size_t total = 0;
    char chunk[16384];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) Die("wire client: connection closed");
      buffer_.append(chunk, static_cast<size_t>(n));
      if (headerEnd == std::string::npos) {
        // The header may arrive in pieces, so the search runs over everything received so far.
        headerEnd = buffer_.find("\r\n\r\n");
        if (headerEnd == std::string::npos) continue;
        const size_t at = buffer_.find("Content-Length: ");
        if (at == std::string::npos || at > headerEnd) Die("wire client: reply without length");
        // 16 is the length of "Content-Length: " and 4 that of the blank line's "\r\n\r\n". With
        // headerEnd 120 and a length of 45, total is 169, and the body handed to DecodeReply is
        // the 45 bytes from 124 on.
        total = headerEnd + 4 + std::strtoul(buffer_.c_str() + at + 16, nullptr, 10);
      }
      if (buffer_.size() >= total) break;
    }
    return wire::DecodeReply(
        std::string_view(buffer_).substr(headerEnd + 4, total - headerEnd - 4));
  }

 private:
  SigningKeys keys_;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace hx::bench
