#include "server/app_server.h"

#include "data/database_error.h"
#include "data/gateway.h"
#include "data/remote.h"
#include "data/wire_format.h"
#include "server/log_text.h"

#include <sqlite3.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <unistd.h>

namespace hx::server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
// Each serving thread runs a loop of its own: a connection's handlers never need a strand
// and a request is read, run and answered without a hand-over between threads.
using LoopExecutor = net::io_context::executor_type;
using Socket = net::basic_stream_socket<tcp, LoopExecutor>;

bool DatabaseNotAnswering(const QString& sqlState, const QString& message) {
  if (!sqlState.startsWith(QLatin1String("08")) && sqlState != QLatin1String("HYT00") &&
      sqlState != QLatin1String("HYT01")) {
    return false;
  }
  // The driver says why; only a server that is not there (yet) is worth waiting for. A
  // refused log-in or a missing database stays refused however long one waits.
  static const char* const kTransient[] = {
      "connection refused", "starting up",   "shutting down",   "timed out",
      "timeout expired",    "no route",      "unreachable",     "recovery mode",
      "could not connect",  "server closed", "connection reset"};
  const QString lower = message.toLower();
  if (lower.contains(QLatin1String("authentication")) ||
      lower.contains(QLatin1String("password")) ||
      lower.contains(QLatin1String("does not exist"))) {
    return false;
  }
  for (const char* word : kTransient) {
    if (lower.contains(QLatin1String(word))) return true;
  }
  return false;
}

namespace {

std::int64_t UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

QString Hex(qint32 number) {
  return QStringLiteral("0x") +
         QString::number(static_cast<quint32>(number), 16).toUpper().rightJustified(8, u'0');
}

QString Printable(const QString& text, qsizetype max = 300) {
  std::string out;
  AppendPrintable(out, text.toStdString(), static_cast<std::size_t>(max));
  return QString::fromStdString(out);
}

// What one request came to, for its log line and its reply.
struct Outcome {
  int status = 200;
  std::string body;
  QString summary;
  // Counts towards the address's authentication failures.
  bool authFailure = false;
};

Outcome ErrorOutcome(int status, qint32 number, const QString& description,
                     const QString& sqlState = {}) {
  Outcome o;
  o.status = status;
  o.body = wire::EncodeError({number, description, sqlState});
  o.summary = QStringLiteral("error %1").arg(Hex(number));
  return o;
}

Outcome AuthFailure(const QString& description, const QString& why) {
  Outcome o = ErrorOutcome(403, wire::kErrAccessDenied, description);
  o.summary += QStringLiteral(" (") + why + QLatin1Char(')');
  o.authFailure = true;
  return o;
}

bool TimedOutState(const QString& sqlState) {
  // Operation cancelled, timeout expired.
  return sqlState == QLatin1String("HY008") || sqlState == QLatin1String("HYT00");
}

// A connection that no longer reaches its database: replace it before the next use.
bool ConnectionLost(const DatabaseError& e) {
  if (e.sqlState().startsWith(QLatin1String("08"))) return true;
  const QString lower = e.message().toLower();
  return lower.contains(QLatin1String("server closed the connection")) ||
         lower.contains(QLatin1String("terminating connection")) ||
         lower.contains(QLatin1String("no connection to the server")) ||
         lower.contains(QLatin1String("connection dead"));
}

// `{` outside literals, quoted names and comments: an ODBC escape, which the wire format
// does not carry. The SQLite driver scans escapes whatever SQL_ATTR_NOSCAN says, in time
// exponential in the braces, where no cancel reaches it.
bool HasBraceOutsideQuotes(const QString& sql) {
  const qsizetype n = sql.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = sql[i];
    if (c == u'\'' || c == u'"' || c == u'[') {
      const QChar close = c == u'[' ? QChar(u']') : c;
      for (++i; i < n && sql[i] != close; ++i) {
      }
    } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
      while (i < n && sql[i] != u'\n') ++i;
    } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
      const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
      if (end < 0) return false;
      i = end + 1;
    } else if (c == u'{' || c == u'}') {
      return true;
    }
  }
  return false;
}

// Refused connections and requests, one log line per kind: the first at once, later ones
// of the same kind counted and summed up in one line a minute at most.
class RefusalLog {
 public:
  explicit RefusalLog(std::function<void(const QString&)> log) : log_(std::move(log)) {}

  void Note(const QString& kind, const QString& peer) {
    const Clock::time_point now = Clock::now();
    QString line;
    {
      std::lock_guard lock(mutex_);
      Entry& e = entries_[kind];
      if (e.logged != Clock::time_point{} && now - e.logged < std::chrono::minutes(1)) {
        ++e.unlogged;
        e.lastPeer = peer;
        return;
      }
      line = e.unlogged > 0 ? QStringLiteral(
                                  "refused %1: %2 (and %3 more since the last line, "
                                  "the latest from %4)")
                                  .arg(kind, peer)
                                  .arg(e.unlogged)
                                  .arg(e.lastPeer)
                            : QStringLiteral("refused %1: %2").arg(kind, peer);
      e.logged = now;
      e.unlogged = 0;
    }
    log_(line);
  }

 private:
  struct Entry {
    Clock::time_point logged{};
    long long unlogged = 0;
    QString lastPeer;
  };
  std::function<void(const QString&)> log_;
  std::mutex mutex_;
  std::map<QString, Entry> entries_;
};

// Failed authentications per address: slowed replies, then the address refused for a while.
class AuthThrottle {
 public:
  AuthThrottle(int delayFrom, int blockAt, std::chrono::milliseconds blockFor)
      : delayFrom_(delayFrom), blockAt_(blockAt), blockFor_(blockFor) {}

  bool Blocked(const std::string& ip) {
    // Nobody has failed lately: the common case takes no lock.
    if (count_.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(ip);
    if (it == entries_.end() || it->second.blockedUntil == Clock::time_point{}) return false;
    if (Clock::now() < it->second.blockedUntil) return true;
    entries_.erase(it);  // the block ran out: a fresh start
    count_ = entries_.size();
    return false;
  }

  struct Verdict {
    std::chrono::milliseconds delay{0};
    bool nowBlocked = false;
  };

  Verdict Fail(const std::string& ip) {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    if (entries_.size() > 100'000) Purge(now);
    Entry& e = entries_[ip];
    // Failures are forgotten after a quiet spell as long as a block.
    if (e.last != Clock::time_point{} && now - e.last > blockFor_) e.failures = 0;
    e.last = now;
    ++e.failures;
    Verdict v;
    if (e.failures >= blockAt_) {
      v.nowBlocked = e.blockedUntil == Clock::time_point{};
      e.blockedUntil = now + blockFor_;
    }
    if (e.failures >= delayFrom_) {
      const int steps = std::min(e.failures - delayFrom_, 4);
      v.delay = std::chrono::milliseconds(250 << steps);
    }
    count_ = entries_.size();
    return v;
  }

  void Succeed(const std::string& ip) {
    if (count_.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(ip);
    if (it != entries_.end() && it->second.blockedUntil == Clock::time_point{}) entries_.erase(it);
    count_ = entries_.size();
  }

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last{};
    Clock::time_point blockedUntil{};
  };

  void Purge(Clock::time_point now) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      const bool expired = it->second.blockedUntil != Clock::time_point{}
                               ? now >= it->second.blockedUntil
                               : now - it->second.last > blockFor_;
      it = expired ? entries_.erase(it) : std::next(it);
    }
  }

  const int delayFrom_;
  const int blockAt_;
  const std::chrono::milliseconds blockFor_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  // entries_.size(), readable without the lock.
  std::atomic<std::size_t> count_{0};
};

// Nonces seen in this process, kept as long as their timestamp is acceptable; forgotten by
// the second of their expiry, so that forgetting costs no scan of the rest. A nonce is
// kept as its 128 bits, not as text: no allocation per request for the set.
class MemoryNonces {
 public:
  // False when `nonce` (32 lower-case hex digits, checked before) was seen before.
  bool Add(std::string_view nonce, std::int64_t expires) {
    const Key key = KeyOf(nonce);
    // Nonces are random: their low bits spread them over the shards evenly.
    Shard& shard = shards_[key.low % kShards];
    std::lock_guard lock(shard.mutex);
    const std::int64_t now = UnixSeconds();
    while (!shard.byExpiry.empty() && shard.byExpiry.begin()->first < now) {
      for (const Key& old : shard.byExpiry.begin()->second) shard.seen.erase(old);
      shard.byExpiry.erase(shard.byExpiry.begin());
    }
    if (!shard.seen.insert(key).second) return false;
    shard.byExpiry[expires].push_back(key);
    return true;
  }

 private:
  struct Key {
    std::uint64_t high = 0, low = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return static_cast<std::size_t>(k.low ^ k.high); }
  };
  static Key KeyOf(std::string_view hex) {
    Key k;
    for (std::size_t i = 0; i < hex.size() && i < 32; ++i) {
      const char c = hex[i];
      const std::uint64_t digit =
          c <= '9' ? static_cast<std::uint64_t>(c - '0') : static_cast<std::uint64_t>(c - 'a' + 10);
      std::uint64_t& half = i < 16 ? k.high : k.low;
      half = half << 4 | (digit & 0xF);
    }
    return k;
  }

  // One lock per shard, so that serving threads seldom wait for each other.
  static constexpr std::size_t kShards = 16;
  struct Shard {
    std::mutex mutex;
    std::unordered_set<Key, KeyHash> seen;
    std::map<std::int64_t, std::vector<Key>> byExpiry;
  };
  std::array<Shard, kShards> shards_;
};

// Nonces of concurrent requests go into the database together: one statement, one commit
// and one wait for the disk for many requests, where a statement each had every serving
// thread queue for the single writer SQLite allows. Whoever comes while no batch is being
// written writes the batch of everyone waiting, its own included; the rest wait for it.
class NonceBatcher {
 public:
  // nullopt: the nonce is new; otherwise the request's refusal.
  using Result = std::optional<Outcome>;
  struct Entry {
    std::string nonce;
    std::int64_t expires = 0;
    Result result{};
    bool done = false;  // under the batcher's lock
  };
  static constexpr std::size_t kMaxBatch = 256;

  // `write` gives every entry of a batch its result and must not throw.
  template <class Write>
  Result Submit(std::string nonce, std::int64_t expires, Write&& write) {
    Entry entry{std::move(nonce), expires};
    std::unique_lock lock(mutex_);
    pending_.push_back(&entry);
    while (!entry.done) {
      if (writing_) {
        wake_.wait(lock);
        continue;
      }
      writing_ = true;
      const std::size_t n = std::min(pending_.size(), kMaxBatch);
      std::vector<Entry*> batch(pending_.begin(), pending_.begin() + static_cast<long>(n));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
      lock.unlock();
      write(batch);
      lock.lock();
      for (Entry* e : batch) e->done = true;
      writing_ = false;
      wake_.notify_all();
    }
    return std::move(entry.result);
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Entry*> pending_;
  bool writing_ = false;
};

// Open connections, in total and per address.
class ConnectionLimiter {
 public:
  ConnectionLimiter(int total, int perAddress) : max_(total), maxPer_(perAddress) {}

  enum class Result { Ok, TooMany, TooManyFromAddress };

  Result Add(const std::string& ip) {
    std::lock_guard lock(mutex_);
    if (total_ >= max_) return Result::TooMany;
    int& mine = perAddress_[ip];
    if (mine >= maxPer_) return Result::TooManyFromAddress;
    ++mine;
    ++total_;
    return Result::Ok;
  }

  void Remove(const std::string& ip) {
    std::lock_guard lock(mutex_);
    const auto it = perAddress_.find(ip);
    if (it != perAddress_.end() && --it->second <= 0) perAddress_.erase(it);
    --total_;
  }

 private:
  const int max_;
  const int maxPer_;
  std::mutex mutex_;
  int total_ = 0;
  std::unordered_map<std::string, int> perAddress_;
};

// What one serving thread is doing, read by the supervisor. The thread takes the lock
// twice per statement, the supervisor a few times a second: it is practically never waited
// for.
struct Activity {
  std::mutex mutex;
  Connection* connection = nullptr;  // while a statement runs
  Clock::time_point since{};
  Clock::time_point nextCancel{};
  bool cancelled = false;
  // The loop this thread runs, and whether another thread took it over meanwhile.
  net::io_context* loop = nullptr;
  bool handedOver = false;
};

// The database side of one serving thread: its own connection, reused request after request.
struct Worker {
  std::unique_ptr<Gateway> gateway;
  std::uint64_t generation = 0;
  Activity activity;
};

// The worker of the calling thread: every thread that runs the network side serves the
// requests it reads itself, so that a request costs no hand-over between threads.
thread_local Worker* tCurrentWorker = nullptr;

// Thrown out of a loop's handler by a thread whose loop another thread took over while it
// waited for its statement: the thread leaves the loop and becomes a spare.
struct LoopHandedOver {};

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Internal Server Error";
  }
}

// The status line and headers of a reply, into `out` (its room kept from reply to reply).
void ReplyHead(std::string& out, int status, std::size_t bodySize, bool keepAlive) {
  out.clear();
  out += "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += Reason(status);
  out += "\r\nContent-Type: ";
  out += wire::kContentType;
  out += "\r\nContent-Length: ";
  out += std::to_string(bodySize);
  out += keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
}

// Lines go to standard error from a thread of their own, as many at a time as have come:
// a serving thread never waits for the file, and a busy server makes one write per batch
// rather than one per request. A line is out within a few milliseconds, and every line
// is out once the writer is destroyed.
class LogWriter {
 public:
  LogWriter() : thread_([this] { Run(); }) {}
  ~LogWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  void Add(std::string_view line) {
    {
      std::unique_lock lock(mutex_);
      // A log that is not being read (a full pipe) holds the requests up, as a direct
      // write would, rather than growing without end.
      room_.wait(lock, [this] { return pending_.size() < kMaxPending; });
      pending_ += line;
      pending_ += '\n';
    }
    // Costs nothing while the writer is busy or gathering: it is not waiting then.
    wake_.notify_one();
  }

 private:
  void Run() {
    std::string batch;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
      if (pending_.empty()) return;  // stopping, all written
      batch.swap(pending_);
      lock.unlock();
      room_.notify_all();
      WriteAll(batch);
      batch.clear();
      // Let the next batch gather instead of waking for every line.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      lock.lock();
    }
  }

  static void WriteAll(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  static constexpr std::size_t kMaxPending = 8 << 20;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable room_;
  std::string pending_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

struct AppServer::Impl {
  ServerOptions options;
  SigningKeys keys;
  std::optional<ssl::context> tls;
  std::mutex logMutex;
  // Only without options.log.
  std::optional<LogWriter> logWriter;
  RefusalLog refusals{[this](const QString& line) { Log(line); }};
  std::unique_ptr<AuthThrottle> throttle;
  std::unique_ptr<ConnectionLimiter> limiter;
  MemoryNonces memoryNonces;
  NonceBatcher nonceBatcher;
  std::atomic<std::int64_t> lastNoncePurge{0};

  // Statement time-outs and loop hand-over: one thread that looks at the workers.
  std::thread supervisor;
  std::mutex supervisorMutex;
  std::condition_variable supervisorCv;
  bool supervisorStop = false;
  std::atomic<bool> supervisorAsleep{false};
  std::atomic<std::uint64_t> statementsBegun{0};
  // Every serving thread's worker, and the threads themselves (spares included).
  std::mutex workersMutex;
  std::vector<Worker*> workers;
  // Loops whose thread is held by a slow statement, waiting for a spare thread.
  std::vector<net::io_context*> orphanLoops;
  int idleSpares = 0;
  bool stopping = false;
  std::condition_variable spareCv;
  // One event loop per serving thread; the acceptor lives on the first.
  std::vector<std::unique_ptr<net::io_context>> loops;
  std::vector<net::executor_work_guard<LoopExecutor>> loopGuards;
  std::size_t nextLoop = 0;
  std::optional<tcp::acceptor> acceptor;
  std::vector<std::thread> ioThreads;
  std::atomic<int> port{0};
  std::mutex stopMutex;
  bool running = false;

  // Database state, for the log: one line when it goes away and one when it is back.
  std::atomic<bool> dbUp{false};
  // The database came up but cannot be used: said once.
  std::atomic<bool> toldUnusable{false};
  std::atomic<std::uint64_t> generation{0};
  std::thread monitor;
  std::mutex monitorMutex;
  std::condition_variable monitorCv;
  bool monitorStop = false;

  void Log(const QString& line) {
    std::string clean;
    AppendPrintable(clean, line.toStdString(), 2000);
    LogPrintable(clean);
  }
  // A line already made printable.
  void LogPrintable(std::string_view line) {
    if (options.log) {
      std::lock_guard lock(logMutex);
      options.log(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
      return;
    }
    logWriter->Add(line);
  }

  void NoteDatabaseUp() {
    if (!dbUp.exchange(true)) Log(QStringLiteral("database reachable"));
  }
  void NoteDatabaseDown(const DatabaseError& e) {
    if (dbUp.exchange(false)) {
      Log(QStringLiteral("database unreachable: [%1] %2").arg(e.sqlState(), e.message()));
    }
    monitorCv.notify_one();
  }

  // A new connection with the server's settings. Throws DatabaseError.
  std::unique_ptr<Gateway> OpenGateway() {
    auto gateway = std::make_unique<Gateway>();
    gateway->OpenDirect(options.connectionString);
    // One row past the limit tells an oversized reply from one exactly at it.
    if (Connection* connection = gateway->DbConnection()) {
      connection->setMaxRows(static_cast<std::size_t>(options.maxReplyRows) + 1);
    }
    return gateway;
  }

  // The checks of Start(): the tables the client reads, and the nonce table.
  void CheckDatabase(Gateway& g) {
    for (const char* table : {"FNC01", "HXM00"}) {
      g.OpenQuery(QStringLiteral("select Count(*) from %1").arg(QLatin1String(table)));
      g.ReleaseResult();
    }
    if (options.replayStore != ReplayStore::Database) return;
    try {
      g.OpenQuery(QStringLiteral("SELECT COUNT(*) FROM HX_NONCE WHERE 1 = 0"));
      g.ReleaseResult();
    } catch (const DatabaseError&) {
      g.ReleaseResult();
      // Created here for databases set up before the table was in the schema.
      g.ExecuteStatement(
          QStringLiteral("CREATE TABLE HX_NONCE (NONCE VARCHAR(32) NOT NULL PRIMARY KEY, SEEN_AT "
                         "DECIMAL(19,0) NOT NULL)"));
    }
  }

  // Waits for a database that did not answer, and logs when it does.
  void Monitor() {
    std::unique_lock lock(monitorMutex);
    while (!monitorStop) {
      monitorCv.wait_for(lock, std::chrono::seconds(1));
      if (monitorStop || dbUp) continue;
      lock.unlock();
      try {
        std::unique_ptr<Gateway> g = OpenGateway();
        CheckDatabase(*g);
        NoteDatabaseUp();
      } catch (const DatabaseError& e) {
        if (!DatabaseNotAnswering(e.sqlState(), e.message())) {
          if (!toldUnusable.exchange(true)) {
            Log(QStringLiteral("database cannot be used: [%1] %2").arg(e.sqlState(), e.message()));
          }
        }
      }
      lock.lock();
    }
  }

  Outcome DatabaseFailure(const DatabaseError& e) {
    Outcome o = ErrorOutcome(200, e.nativeCode() != 0 ? e.nativeCode() : wire::kErrUnspecified,
                             e.message(), e.sqlState());
    // The driver's message only: never the SQL text.
    o.summary += QStringLiteral(" [%1] %2").arg(e.sqlState(), Printable(e.message()));
    return o;
  }

  // The worker's connection, opened or replaced when needed; nullopt with `failed` set when
  // the database cannot be reached.
  bool EnsureConnection(Worker& w, Outcome& failed) {
    if (w.gateway && w.generation != generation) w.gateway.reset();
    if (w.gateway) return true;
    try {
      w.generation = generation;
      w.gateway = OpenGateway();
      NoteDatabaseUp();
      return true;
    } catch (const DatabaseError& e) {
      NoteDatabaseDown(e);
      failed = ErrorOutcome(200, e.nativeCode() != 0 ? e.nativeCode() : wire::kErrUnspecified,
                            QStringLiteral("無法連接資料庫：") + e.message(), e.sqlState());
      failed.summary +=
          QStringLiteral(" database unreachable [%1] %2").arg(e.sqlState(), Printable(e.message()));
      return false;
    }
  }

  void Lose(Worker& w) {
    w.gateway.reset();
    // Every other worker's connection went the same way: replace them before their next use.
    ++generation;
  }

  // Runs one query or statement. A connection found lost is replaced and the work run once
  // more: a query always, a statement only when the loss showed before it was sent.
  Outcome RunSql(Worker& w, bool query, const QString& sql) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      Outcome failed;
      if (!EnsureConnection(w, failed)) return failed;
      Gateway& g = *w.gateway;
      if (!query) {
        // A statement goes only over a connection just found alive, so that a loss while it
        // runs (which may or may not have carried it out) is the only one left: one round
        // trip more, on the rare requests that write.
        try {
          g.OpenQuery(QStringLiteral("SELECT 1"));
          g.ReleaseResult();
        } catch (const DatabaseError& e) {
          g.ReleaseResult();
          if (ConnectionLost(e) && attempt == 0) {
            Lose(w);
            continue;
          }
          return DatabaseFailure(e);
        }
      }
      BeginStatement(w, g.DbConnection());
      try {
        Outcome o;
        if (query) {
          g.OpenQuery(sql);
          EndStatement(w);
          const ResultSet& rows = g.SharedResult();
          if (static_cast<std::size_t>(rows.recordCount()) > options.maxReplyRows) {
            g.ReleaseResult();
            o = ErrorOutcome(200, wire::kErrReplyTooLarge,
                             QStringLiteral("查詢結果超過 %1 列的上限").arg(options.maxReplyRows));
          } else {
            o.body = wire::EncodeResult(rows);
            o.summary = QStringLiteral("ok rows=%1").arg(rows.recordCount());
            g.ReleaseResult();
            if (o.body.size() > options.maxReplyBytes) {
              o = ErrorOutcome(
                  200, wire::kErrReplyTooLarge,
                  QStringLiteral("查詢結果超過 %1 位元組的上限").arg(options.maxReplyBytes));
            }
          }
        } else {
          const bool done = g.ExecuteStatement(sql);
          EndStatement(w);
          o.body = wire::EncodeResult(done, g.LastRowCount());
          o.summary = done ? QStringLiteral("true") : QStringLiteral("false");
        }
        NoteDatabaseUp();
        return o;
      } catch (const DatabaseError& e) {
        const bool cancelled = EndStatement(w);
        g.ReleaseResult();
        if (cancelled || TimedOutState(e.sqlState())) {
          const double seconds = std::chrono::duration<double>(options.statementTimeout).count();
          Outcome o = ErrorOutcome(
              200, wire::kErrStatementTimeout,
              QStringLiteral("SQL 執行超過 %1 秒，已被中止（%2）").arg(seconds).arg(e.message()),
              QStringLiteral("HYT00"));
          o.summary += QStringLiteral(" statement time-out");
          return o;
        }
        if (ConnectionLost(e)) {
          Lose(w);
          if (query && attempt == 0) continue;
        }
        return DatabaseFailure(e);
      }
    }
    return ErrorOutcome(200, wire::kErrUnspecified, QStringLiteral("資料庫連線中斷"));
  }

  void BeginStatement(Worker& w, Connection* connection) {
    {
      std::lock_guard lock(w.activity.mutex);
      w.activity.connection = connection;
      w.activity.since = Clock::now();
      w.activity.nextCancel = w.activity.since + options.statementTimeout;
      w.activity.cancelled = false;
    }
    // Both sequentially consistent: either the supervisor sees the count move or this
    // thread sees it asleep, so a statement is never left unwatched.
    ++statementsBegun;
    if (supervisorAsleep) {
      std::lock_guard lock(supervisorMutex);
      supervisorCv.notify_one();
    }
  }

  // True when the statement was cancelled. No cancel reaches the connection afterwards.
  bool EndStatement(Worker& w) {
    std::lock_guard lock(w.activity.mutex);
    if (!w.activity.connection) return false;  // ended before
    w.activity.connection = nullptr;
    return w.activity.cancelled;
  }

  // Cancels statements past their time (again every 100 ms, in case one had not started
  // yet), and gives the loop of a thread held by a slow statement to a spare thread. Looks
  // every 10 ms while statements run; sleeps after a quiet second.
  void Supervise() {
    std::unique_lock lock(supervisorMutex);
    std::uint64_t seen = statementsBegun;
    Clock::time_point lastBusy = Clock::now();
    while (!supervisorStop) {
      if (Clock::now() - lastBusy > std::chrono::seconds(1)) {
        supervisorAsleep = true;
        supervisorCv.wait(lock, [&] { return supervisorStop || statementsBegun != seen; });
        supervisorAsleep = false;
        lastBusy = Clock::now();
      } else {
        supervisorCv.wait_for(lock, std::chrono::milliseconds(10));
      }
      if (supervisorStop) break;
      lock.unlock();
      const Clock::time_point now = Clock::now();
      if (statementsBegun != seen) {
        seen = statementsBegun;
        lastBusy = now;
      }
      std::vector<net::io_context*> handOver;
      {
        std::lock_guard registry(workersMutex);
        for (Worker* w : workers) {
          std::lock_guard slot(w->activity.mutex);
          Activity& a = w->activity;
          if (!a.connection) continue;
          lastBusy = now;
          if (options.statementTimeout.count() > 0 && now >= a.nextCancel) {
            a.connection->cancel();
            a.cancelled = true;
            a.nextCancel = now + std::chrono::milliseconds(100);
          }
          if (!a.handedOver && a.loop && now - a.since >= options.handOverAfter) {
            a.handedOver = true;
            handOver.push_back(a.loop);
          }
        }
      }
      for (net::io_context* loop : handOver) HandOver(*loop);
      lock.lock();
    }
  }

  // Another thread for `loop`: an idle spare, or a new one while there are fewer spares
  // than serving threads (each holds a database connection).
  void HandOver(net::io_context& loop) {
    std::lock_guard lock(workersMutex);
    if (stopping) return;
    orphanLoops.push_back(&loop);
    if (idleSpares > 0) {
      spareCv.notify_one();
    } else if (static_cast<int>(ioThreads.size()) < 2 * options.threads) {
      ioThreads.emplace_back([this] { Serve(nullptr); });
    }
    // Otherwise the loop waits for the first thread to become a spare.
  }

  // A serving thread: runs `loop`, or waits as a spare for a loop to take over, until the
  // server stops.
  void Serve(net::io_context* loop) {
    Worker worker;
    tCurrentWorker = &worker;
    {
      std::lock_guard lock(workersMutex);
      workers.push_back(&worker);
    }
    for (;;) {
      if (!loop) {
        std::unique_lock lock(workersMutex);
        ++idleSpares;
        spareCv.wait(lock, [&] { return stopping || !orphanLoops.empty(); });
        --idleSpares;
        if (stopping) break;
        loop = orphanLoops.back();
        orphanLoops.pop_back();
      }
      {
        std::lock_guard slot(worker.activity.mutex);
        worker.activity.loop = loop;
        worker.activity.handedOver = false;
      }
      try {
        loop->run();
        break;  // stopped
      } catch (const LoopHandedOver&) {
        // Work this thread left in the loop's queue on the way out: the new runner may be
        // waiting in the reactor, and a post from outside wakes it.
        net::post(*loop, [] {});
        loop = nullptr;
      }
    }
    {
      std::lock_guard lock(workersMutex);
      workers.erase(std::find(workers.begin(), workers.end(), &worker));
    }
    tCurrentWorker = nullptr;
  }

  // Leaves the loop when it was given to another thread while this one ran a statement.
  static void LeaveLoopIfHandedOver() {
    Worker* w = tCurrentWorker;
    if (!w) return;
    bool handedOver = false;
    {
      std::lock_guard slot(w->activity.mutex);
      handedOver = w->activity.handedOver;
    }
    if (handedOver) throw LoopHandedOver{};
  }

  // Remembers an authenticated request's nonce; false when it was seen before.
  std::optional<Outcome> CheckReplay(Worker& w, const std::string& nonce, std::int64_t stamp) {
    const std::int64_t expires = stamp + options.clockSkew.count();
    if (options.replayStore == ReplayStore::Memory) {
      if (memoryNonces.Add(nonce, expires)) return std::nullopt;
      return AuthFailure(QStringLiteral("要求已使用過，拒絕執行"), QStringLiteral("replay"));
    }
    return nonceBatcher.Submit(
        nonce, expires, [&](std::vector<NonceBatcher::Entry*>& batch) { WriteNonces(w, batch); });
  }

  // One batch of nonces, on the writing thread's own connection; a result for each.
  void WriteNonces(Worker& w, std::vector<NonceBatcher::Entry*>& batch) {
    // A nonce twice in one batch: a replay sent alongside its original.
    std::unordered_set<std::string_view> inBatch;
    std::vector<NonceBatcher::Entry*> fresh;
    for (NonceBatcher::Entry* e : batch) {
      if (inBatch.insert(e->nonce).second) {
        fresh.push_back(e);
      } else {
        e->result = AuthFailure(QStringLiteral("要求已使用過，拒絕執行"), QStringLiteral("replay"));
      }
    }
    if (fresh.size() == 1) {
      fresh.front()->result = InsertNonce(w, fresh.front()->nonce, fresh.front()->expires);
      return;
    }
    // Nonces are 32 hex digits (checked before), safe to splice.
    QString sql = QStringLiteral("INSERT INTO HX_NONCE (NONCE, SEEN_AT) VALUES ");
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      if (i > 0) sql += QLatin1Char(',');
      sql += QStringLiteral("('%1', %2)")
                 .arg(QLatin1String(fresh[i]->nonce.data(),
                                    static_cast<qsizetype>(fresh[i]->nonce.size())))
                 .arg(fresh[i]->expires);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      Outcome failed;
      if (!EnsureConnection(w, failed)) {
        for (NonceBatcher::Entry* e : fresh) e->result = failed;
        return;
      }
      Gateway& g = *w.gateway;
      try {
        g.ExecuteStatement(sql);
        PurgeNonces(g);
        for (NonceBatcher::Entry* e : fresh) e->result = std::nullopt;
        return;
      } catch (const DatabaseError& e) {
        g.ReleaseResult();
        if (!ConnectionLost(e)) break;  // one of them was there: sort them out one by one
        Lose(w);
        if (attempt == 1) {
          for (NonceBatcher::Entry* entry : fresh) entry->result = DatabaseFailure(e);
          return;
        }
      }
    }
    for (NonceBatcher::Entry* e : fresh) e->result = InsertNonce(w, e->nonce, e->expires);
  }

  // One nonce on its own; nullopt when it was new.
  std::optional<Outcome> InsertNonce(Worker& w, const std::string& nonce, std::int64_t expires) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      Outcome failed;
      if (!EnsureConnection(w, failed)) return failed;
      Gateway& g = *w.gateway;
      const QString key = QString::fromLatin1(nonce.data(), static_cast<qsizetype>(nonce.size()));
      try {
        // The nonce is 32 hex digits (checked before), safe to splice.
        g.ExecuteStatement(QStringLiteral("INSERT INTO HX_NONCE (NONCE, SEEN_AT) VALUES ('%1', %2)")
                               .arg(key)
                               .arg(expires));
        PurgeNonces(g);
        return std::nullopt;
      } catch (const DatabaseError& insertError) {
        g.ReleaseResult();
        if (ConnectionLost(insertError)) {
          Lose(w);
          if (attempt == 0) continue;
          return DatabaseFailure(insertError);
        }
        // A key violation, in whatever words the driver puts it: the nonce is there.
        try {
          g.OpenQuery(QStringLiteral("SELECT COUNT(*) FROM HX_NONCE WHERE NONCE = '%1'").arg(key));
          const bool seen = g.SharedResult().value(0).value_or(QString()) != QLatin1String("0");
          g.ReleaseResult();
          if (seen) {
            return AuthFailure(QStringLiteral("要求已使用過，拒絕執行"), QStringLiteral("replay"));
          }
        } catch (const DatabaseError&) {
          g.ReleaseResult();
        }
        return DatabaseFailure(insertError);
      }
    }
    return ErrorOutcome(200, wire::kErrUnspecified, QStringLiteral("資料庫連線中斷"));
  }

  void PurgeNonces(Gateway& g) {
    const std::int64_t now = UnixSeconds();
    std::int64_t last = lastNoncePurge;
    if (now - last < 60 || !lastNoncePurge.compare_exchange_strong(last, now)) return;
    try {
      g.ExecuteStatement(QStringLiteral("DELETE FROM HX_NONCE WHERE SEEN_AT < %1").arg(now));
    } catch (const DatabaseError& e) {
      g.ReleaseResult();
      Log(QStringLiteral("expired nonces not removed: [%1] %2").arg(e.sqlState(), e.message()));
    }
  }

  // One authenticated request, on the calling thread's database connection.
  Outcome Process(Worker& w, std::string_view body, const std::string& nonce, std::int64_t stamp,
                  QString& method) {
    wire::Request request;
    try {
      request = wire::DecodeRequest(body);
    } catch (const wire::FormatError& e) {
      return ErrorOutcome(400, e.number(), e.text());
    }
    method = request.method;
    if (request.className != QLatin1String(kRemoteClassName)) {
      return ErrorOutcome(404, wire::kErrUnknownClass,
                          QStringLiteral("沒有這個類別：%1").arg(Printable(request.className, 80)));
    }
    const bool query = request.method == QLatin1String(wire::kMethodQuery);
    if (!query && request.method != QLatin1String(wire::kMethodStatement)) {
      return ErrorOutcome(404, wire::kErrUnknownMethod,
                          QStringLiteral("類別 %1 沒有方法 %2")
                              .arg(request.className, Printable(request.method, 80)));
    }
    for (const QString& arg : request.args) {
      // Drivers end the text at U+0000, so that what runs would differ from what was signed.
      if (arg.contains(QChar(0))) {
        return ErrorOutcome(400, wire::kErrInvalidRequest, QStringLiteral("參數不可含 NUL 字元"));
      }
    }
    const QString remoteKey = request.args.size() == 2 ? request.args.first() : QString();
    const QString& signedText = request.args.last();
    if (!keys.RemoteKey.isEmpty() && remoteKey != keys.RemoteKey) {
      return AuthFailure(QStringLiteral("遠端使用者金鑰不符，拒絕執行"),
                         QStringLiteral("remote user key"));
    }
    constexpr int kSignatureLength = 10;
    const QString sql = signedText.mid(kSignatureLength);
    if (signedText.size() < kSignatureLength ||
        SignatureOf(sql, keys) != signedText.left(kSignatureLength)) {
      return AuthFailure(QStringLiteral("要求的簽章不符，拒絕執行"), QStringLiteral("signature"));
    }
    if (std::optional<Outcome> refused = CheckReplay(w, nonce, stamp)) return *refused;
    if (HasBraceOutsideQuotes(sql)) {
      return ErrorOutcome(400, wire::kErrInvalidRequest,
                          QStringLiteral("SQL 不可含引號外的大括號（ODBC 逸出序列）"));
    }
    if (!query && sql.trimmed().isEmpty()) {
      // Nothing to carry out.
      return Outcome{200, wire::EncodeResult(false), QStringLiteral("false (empty statement)")};
    }
    return RunSql(w, query, sql);
  }

  // The MAC headers of a request; an outcome when they fail.
  std::optional<Outcome> Authenticate(const http::request<http::string_body>& req,
                                      std::string& nonce, std::int64_t& stamp) {
    const auto timestamp = req.find(auth::kTimestampHeader);
    const auto nonceField = req.find(auth::kNonceHeader);
    const auto mac = req.find(auth::kMacHeader);
    if (timestamp == req.end() || nonceField == req.end() || mac == req.end()) {
      return AuthFailure(QStringLiteral("要求缺少驗證碼，拒絕執行"), QStringLiteral("no MAC"));
    }
    const std::string_view ts(timestamp->value().data(), timestamp->value().size());
    const auto [end, ec] = std::from_chars(ts.data(), ts.data() + ts.size(), stamp);
    if (ec != std::errc() || end != ts.data() + ts.size() || ts.size() > 12 ||
        std::llabs(UnixSeconds() - stamp) > options.clockSkew.count()) {
      return AuthFailure(QStringLiteral("要求的時間不在容許範圍內，拒絕執行"),
                         QStringLiteral("timestamp"));
    }
    nonce.assign(nonceField->value().data(), nonceField->value().size());
    if (!auth::WellFormedNonce(nonce)) {
      return AuthFailure(QStringLiteral("要求的驗證碼不符，拒絕執行"), QStringLiteral("nonce"));
    }
    const std::string expected = auth::RequestMac(
        keys.AuthKey, "POST", std::string_view(req.target().data(), req.target().size()), ts, nonce,
        req.body());
    if (!auth::SameMac(expected, std::string_view(mac->value().data(), mac->value().size()))) {
      return AuthFailure(QStringLiteral("要求的驗證碼不符，拒絕執行"), QStringLiteral("MAC"));
    }
    return std::nullopt;
  }

  void Accept();
};

namespace {

// One client connection: reads a request, has a worker run it, writes the reply, and then
// waits for the next one, all without a thread of its own.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, Socket>;

  template <class... Extra>
  Session(AppServer::Impl& d, Socket socket, std::string ip, QString peer, Extra&... extra)
      : d_(d),
        stream_(std::move(socket), extra...),
        deadlineTimer_(Lowest().get_executor()),
        ip_(std::move(ip)),
        peer_(std::move(peer)) {
    AppendPrintable(peerLine_, peer_.toStdString(), 200);
  }

  ~Session() { d_.limiter->Remove(ip_); }

  void Start() {
    if constexpr (kTls) {
      Expect(d_.options.headerTimeout);
      stream_.async_handshake(
          ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
            ec = self->Settle(ec);
            if (ec) {
              self->d_.refusals.Note(ec == beast::error::timeout
                                         ? QStringLiteral("connection: TLS handshake timed out")
                                         : QStringLiteral("connection: TLS handshake failed"),
                                     self->peer_);
              return;
            }
            self->ReadHeader();
          });
    } else {
      // Writes try the socket first and must not block the loop when it is full.
      beast::error_code ignored;
      Lowest().non_blocking(true, ignored);
      ReadHeader();
    }
  }

 private:
  Socket& Lowest() { return beast::get_lowest_layer(stream_); }

  // Every wait on the connection has a deadline, but a timer is set only when one comes
  // earlier than the timer already set: moving it later, as each request on a kept-alive
  // connection does, costs nothing, and the timer, firing early, sets itself again for
  // what is left. The timer is touched under deadlineMutex_ only: while a statement holds
  // the thread that read its request, the loop may run on a spare thread.
  void Expect(std::chrono::milliseconds limit) {
    std::lock_guard lock(deadlineMutex_);
    deadline_ = Clock::now() + limit;
    if (!armed_ || deadline_ < armedFor_) Arm();
  }

  // Ends the wait whose handler this is; a wait that ran past its deadline reads as a
  // time-out whatever the socket said when it was closed under it.
  beast::error_code Settle(beast::error_code ec) {
    std::lock_guard lock(deadlineMutex_);
    deadline_ = Clock::time_point::max();
    if (timedOut_) {
      timedOut_ = false;
      return beast::error::timeout;
    }
    return ec;
  }

  // Under deadlineMutex_.
  void Arm() {
    armed_ = true;
    armedFor_ = deadline_;
    deadlineTimer_.expires_at(deadline_);
    deadlineTimer_.async_wait([weak = this->weak_from_this()](beast::error_code ec) {
      if (ec == net::error::operation_aborted) return;  // set again, or the session ended
      if (const auto self = weak.lock()) self->OnDeadline();
    });
  }

  void OnDeadline() {
    std::lock_guard lock(deadlineMutex_);
    armed_ = false;
    if (closed_ || deadline_ == Clock::time_point::max()) return;  // not waiting now
    if (Clock::now() < deadline_) return Arm();
    // The wait is still pending, so no handler of this session is running: closing the
    // socket ends the wait with an error that Settle() turns into the time-out.
    timedOut_ = true;
    beast::error_code ignored;
    Lowest().close(ignored);
  }

  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(d_.options.maxHeaderBytes));
    parser_->body_limit(d_.options.maxBodyBytes);
    Expect(first_ ? d_.options.headerTimeout : d_.options.keepAliveTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              self->OnHeader(self->Settle(ec));
                            });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return ReadFailed(ec, true);
    const auto& req = parser_->get();
    start_ = Clock::now();
    if (req.method() != http::verb::post) {
      return Refuse(405, wire::kErrInvalidRequest, QStringLiteral("應以 POST 傳送 JSON 要求"),
                    QStringLiteral("request: method other than POST"));
    }
    if (req.target() != "/") {
      return Refuse(404, wire::kErrInvalidRequest, QStringLiteral("沒有這個路徑，應為 /"),
                    QStringLiteral("request: path other than /"));
    }
    // One framing only: a repeated length or transfer coding is how requests get smuggled
    // past a proxy that reads them otherwise.
    if (req.count(http::field::content_length) > 1 ||
        req.count(http::field::transfer_encoding) > 1 ||
        (req.count(http::field::content_length) && req.count(http::field::transfer_encoding))) {
      return Refuse(400, wire::kErrInvalidRequest, QStringLiteral("要求的長度標頭重複或矛盾"),
                    QStringLiteral("request: ambiguous length"));
    }
    if (!parser_->content_length() && !parser_->chunked()) {
      return Refuse(411, wire::kErrInvalidRequest, QStringLiteral("要求缺少 Content-Length"),
                    QStringLiteral("request: no length"));
    }
    // Usually the body came with the header: parse it from the buffer at once, without a
    // round through the scheduler.
    while (!parser_->is_done() && buffer_.size() > 0) {
      beast::error_code parseError;
      const std::size_t used = parser_->put(buffer_.data(), parseError);
      buffer_.consume(used);
      if (parseError == http::error::need_more) break;
      if (parseError) return ReadFailed(parseError, false);
      if (used == 0) break;
    }
    if (parser_->is_done()) return OnRequest();
    Expect(d_.options.readTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       ec = self->Settle(ec);
                       if (ec) return self->ReadFailed(ec, false);
                       self->OnRequest();
                     });
  }

  void ReadFailed(beast::error_code ec, bool header) {
    // A client that closes between requests, or stays silent past the keep-alive limit,
    // just ends its connection.
    if (ec == http::error::end_of_stream ||
        (ec == beast::error::timeout && header && !first_ && buffer_.size() == 0)) {
      return Close();
    }
    if (ec == beast::error::timeout) {
      d_.refusals.Note(header ? QStringLiteral("request: header not complete in time")
                              : QStringLiteral("request: body not complete in time"),
                       peer_);
      return Close();
    }
    if (ec == http::error::body_limit) {
      return Refuse(413, wire::kErrRequestTooLarge,
                    QStringLiteral("要求超過 %1 位元組的上限").arg(d_.options.maxBodyBytes),
                    QStringLiteral("request: body too large"));
    }
    if (ec == http::error::header_limit) {
      return Refuse(431, wire::kErrInvalidRequest,
                    QStringLiteral("要求標頭超過 %1 位元組的上限").arg(d_.options.maxHeaderBytes),
                    QStringLiteral("request: header too large"));
    }
    if (ec.category() == http::make_error_code(http::error::end_of_stream).category()) {
      if (ec == http::error::partial_message) {
        d_.refusals.Note(QStringLiteral("request: connection closed mid-request"), peer_);
        return Close();
      }
      return Refuse(400, wire::kErrInvalidRequest, QStringLiteral("無法解讀的 HTTP 要求"),
                    QStringLiteral("request: broken HTTP (") +
                        QString::fromStdString(ec.message()) + QLatin1Char(')'));
    }
    Close();  // reset, TLS error: nothing to answer
  }

  void OnRequest() {
    if (d_.throttle->Blocked(ip_)) {
      d_.refusals.Note(QStringLiteral("request: address blocked after failed authentications"),
                       peer_);
      return Write(ErrorOutcome(429, wire::kErrRefused,
                                QStringLiteral("驗證失敗次數過多，暫時拒絕此位址的要求")),
                   QString(), false);
    }
    auto& req = parser_->get();
    keepAlive_ = req.keep_alive();
    std::string nonce;
    std::int64_t stamp = 0;
    if (std::optional<Outcome> refused = d_.Authenticate(req, nonce, stamp)) {
      return Finish(std::move(*refused), QString());
    }
    // Run here, on this thread's own connection: a slow statement holds this thread only,
    // while the others go on serving every other connection.
    QString method;
    Outcome o;
    try {
      o = d_.Process(*tCurrentWorker, req.body(), nonce, stamp, method);
    } catch (const std::exception& e) {
      o = ErrorOutcome(500, wire::kErrUnspecified, QStringLiteral("伺服器內部錯誤"));
      o.summary += QStringLiteral(" ") + QString::fromUtf8(e.what());
    }
    Finish(std::move(o), method);
    AppServer::Impl::LeaveLoopIfHandedOver();
  }

  // Authentication failures wait before their reply, longer and longer per address.
  void Finish(Outcome o, const QString& method) {
    if (!o.authFailure) {
      if (o.status == 200) d_.throttle->Succeed(ip_);
      return Write(std::move(o), method, true);
    }
    const AuthThrottle::Verdict v = d_.throttle->Fail(ip_);
    d_.refusals.Note(QStringLiteral("request: authentication failed"), peer_);
    if (v.nowBlocked) {
      d_.Log(QStringLiteral("blocking %1 for %2 s after repeated authentication failures")
                 .arg(QString::fromStdString(ip_))
                 .arg(std::chrono::duration_cast<std::chrono::seconds>(d_.options.blockDuration)
                          .count()));
    }
    if (v.delay.count() == 0) return Write(std::move(o), method, false);
    timer_.emplace(stream_.get_executor());
    timer_->expires_after(v.delay);
    timer_->async_wait(
        [self = this->shared_from_this(), o = std::move(o), method](beast::error_code) mutable {
          self->Write(std::move(o), method, false);
        });
  }

  void Refuse(int status, qint32 number, const QString& description, const QString& kind) {
    d_.refusals.Note(kind, peer_);
    Write(ErrorOutcome(status, number, description), QString(), false);
  }

  void Write(Outcome o, const QString& method, bool mayKeepAlive) {
    // Only a well-formed exchange keeps the connection: after anything else the next bytes
    // cannot be trusted to start a request.
    const bool keep = mayKeepAlive && keepAlive_ && o.status == 200;
    if (start_ != Clock::time_point{}) {
      // Made in UTF-8 at once: a line for every request.
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
      thread_local std::string line;
      line.clear();
      AppendTimestamp(line);
      line += ' ';
      line += peerLine_;
      line += ' ';
      if (method.isEmpty()) {
        line += '-';
      } else {
        AppendPrintable(line, method.toStdString(), 40);
      }
      line += ' ';
      AppendPrintable(line, o.summary.toStdString(), 1000);
      char number[32];
      const auto end =
          std::to_chars(number, number + sizeof number, ms, std::chars_format::fixed, 2).ptr;
      line += ' ';
      line.append(number, end);
      line += " ms";
      d_.LogPrintable(line);
    }
    ReplyHead(replyHead_, o.status, o.body.size(), keep);
    replyBody_ = std::move(o.body);
    // One write: over TLS the reply is one piece (a record per piece otherwise); over TCP
    // head and body go out together in one gathering write, the body not copied.
    if constexpr (kTls) {
      replyHead_ += replyBody_;
      std::string().swap(replyBody_);
    }
    const std::array<net::const_buffer, 2> reply{net::buffer(replyHead_), net::buffer(replyBody_)};
    beast::buffers_suffix<std::array<net::const_buffer, 2>> rest(reply);
    if (!kTls && Lowest().non_blocking()) {
      // Usually the socket takes the whole reply at once: written here, it needs no
      // completion through the loop, which would first poll the system once more.
      beast::error_code ec;
      rest.consume(Lowest().write_some(reply, ec));
      if (ec && ec != net::error::would_block) return Written(ec, keep);
      if (beast::buffer_bytes(rest) == 0) return Written(ec, keep);
    }
    Expect(d_.options.writeTimeout);
    net::async_write(stream_, rest,
                     [self = this->shared_from_this(), keep](beast::error_code ec, std::size_t) {
                       self->Written(self->Settle(ec), keep);
                     });
  }

  void Written(beast::error_code ec, bool keep) {
    // A large reply's room is given back; a small head's is kept.
    std::string().swap(replyBody_);
    if (replyHead_.capacity() > 4096) std::string().swap(replyHead_);
    if (ec || !keep) return Close();
    first_ = false;
    start_ = Clock::time_point{};
    ReadHeader();
  }

  void Close() {
    if constexpr (kTls) {
      Expect(std::chrono::seconds(1));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code ec) {
        self->Settle(ec);
        self->Shut(tcp::socket::shutdown_both);
      });
    } else {
      Shut(tcp::socket::shutdown_send);
    }
  }

  void Shut(tcp::socket::shutdown_type how) {
    {
      std::lock_guard lock(deadlineMutex_);
      closed_ = true;
      deadlineTimer_.cancel();
    }
    beast::error_code ignored;
    Lowest().shutdown(how, ignored);
    Lowest().close(ignored);
  }

  AppServer::Impl& d_;
  Stream stream_;
  net::basic_waitable_timer<Clock, net::wait_traits<Clock>, LoopExecutor> deadlineTimer_;
  std::mutex deadlineMutex_;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point armedFor_{};
  bool armed_ = false;
  bool timedOut_ = false;
  bool closed_ = false;
  std::string ip_;
  QString peer_;
  std::string peerLine_;  // for the log
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<net::steady_timer> timer_;
  std::string replyHead_;
  std::string replyBody_;
  bool first_ = true;
  bool keepAlive_ = false;
  Clock::time_point start_{};
};

}  // namespace

void AppServer::Impl::Accept() {
  // Connections are dealt to the loops in turn.
  net::io_context& loop = *loops[nextLoop++ % loops.size()];
  acceptor->async_accept(loop, [this](beast::error_code ec, Socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
      beast::error_code peerError;
      const tcp::endpoint remote = socket.remote_endpoint(peerError);
      const std::string ip = peerError ? std::string("?") : remote.address().to_string();
      const QString peer =
          remote.address().is_v6()
              ? QStringLiteral("[%1]:%2").arg(QString::fromStdString(ip)).arg(remote.port())
              : QStringLiteral("%1:%2").arg(QString::fromStdString(ip)).arg(remote.port());
      switch (limiter->Add(ip)) {
        case ConnectionLimiter::Result::TooMany:
          refusals.Note(QStringLiteral("connection: server at its connection limit"), peer);
          socket.close(ec);
          break;
        case ConnectionLimiter::Result::TooManyFromAddress:
          refusals.Note(QStringLiteral("connection: address at its connection limit"), peer);
          socket.close(ec);
          break;
        case ConnectionLimiter::Result::Ok:
          socket.set_option(tcp::no_delay(true), ec);
          if (tls) {
            std::make_shared<Session<beast::ssl_stream<Socket>>>(*this, std::move(socket), ip, peer,
                                                                 *tls)
                ->Start();
          } else {
            std::make_shared<Session<Socket>>(*this, std::move(socket), ip, peer)->Start();
          }
          break;
      }
    } else if (ec == net::error::no_descriptors) {
      // Out of file descriptors: back off instead of spinning.
      refusals.Note(QStringLiteral("connection: out of file descriptors"), QStringLiteral("-"));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Accept();
  });
}

AppServer::AppServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.options = std::move(options);
  if (!d.options.log) d.logWriter.emplace();
  if (d.options.threads < 1) throw std::runtime_error("thread count must be at least 1");
  d.keys = LoadSigningKey(d.options.keyFile);
  if (d.keys.AuthKey.size() < auth::kMinKeyBytes) {
    throw std::runtime_error(
        QStringLiteral("the key file %1 has no request-authentication key: line 4 must hold at "
                       "least %2 characters (e.g. the output of openssl rand -hex 32)")
            .arg(d.options.keyFile)
            .arg(auth::kMinKeyBytes)
            .toStdString());
  }

  const bool certificate = !d.options.certFile.isEmpty() || !d.options.certKeyFile.isEmpty();
  if (d.options.plainHttp) {
    if (certificate) throw std::runtime_error("plain HTTP and a certificate exclude each other");
    beast::error_code ec;
    const net::ip::address address = net::ip::make_address(d.options.address, ec);
    if (ec || !address.is_loopback()) {
      throw std::runtime_error(
          "plain HTTP listens only on a loopback address (127.0.0.1 or ::1), "
          "not on " +
          d.options.address);
    }
  } else {
    if (d.options.certFile.isEmpty() || d.options.certKeyFile.isEmpty()) {
      throw std::runtime_error(
          "HTTPS needs a certificate and its private key (--cert, --cert-key); plain HTTP on "
          "the loopback address needs --plain-http");
    }
    for (const QString& file : {d.options.certFile, d.options.certKeyFile}) {
      if (!QFileInfo(file).isReadable()) {
        throw std::runtime_error(("cannot read " + file).toStdString());
      }
    }
    d.tls.emplace(ssl::context::tls_server);
    d.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                       ssl::context::single_dh_use);
    beast::error_code ec;
    d.tls->use_certificate_chain_file(d.options.certFile.toStdString(), ec);
    if (!ec)
      d.tls->use_private_key_file(d.options.certKeyFile.toStdString(), ssl::context::pem, ec);
    if (ec) throw std::runtime_error("the certificate or its private key cannot be loaded");
  }
  d.throttle =
      std::make_unique<AuthThrottle>(d.options.authFailuresBeforeDelay,
                                     d.options.authFailuresBeforeBlock, d.options.blockDuration);
  d.limiter = std::make_unique<ConnectionLimiter>(d.options.maxConnections,
                                                  d.options.maxConnectionsPerAddress);
}

AppServer::~AppServer() { Stop(); }

void AppServer::Start() {
  Impl& d = *impl_;
  std::lock_guard lock(d.stopMutex);
  if (d.running) return;
  // SQLite (loaded by its ODBC driver into this process) keeps memory statistics under one
  // process-wide mutex taken on every allocation, which serialises the workers'
  // connections. Only possible before SQLite's first use; a no-op for other databases.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

  // A database that can never work ends the start; one that does not answer yet is waited for.
  try {
    std::unique_ptr<Gateway> first = d.OpenGateway();
    d.CheckDatabase(*first);
    d.dbUp = true;
  } catch (const DatabaseError& e) {
    if (!DatabaseNotAnswering(e.sqlState(), e.message())) throw;
    d.Log(QStringLiteral("database not reachable yet, waiting for it: [%1] %2")
              .arg(e.sqlState(), e.message()));
  }

  for (int i = 0; i < d.options.threads; ++i) {
    d.loops.push_back(std::make_unique<net::io_context>(1));
    d.loopGuards.push_back(net::make_work_guard(d.loops.back()->get_executor()));
  }
  beast::error_code ec;
  const net::ip::address address = net::ip::make_address(d.options.address, ec);
  if (ec) throw std::runtime_error("not an IP address: " + d.options.address);
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(d.options.port));
  d.acceptor.emplace(*d.loops.front());
  d.acceptor->open(endpoint.protocol(), ec);
  // Not SO_REUSEPORT: a second server started by mistake on the same port must fail, not
  // silently take a share of the clients.
  if (!ec) d.acceptor->set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) d.acceptor->bind(endpoint, ec);
  if (!ec) d.acceptor->listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    d.acceptor.reset();
    d.loopGuards.clear();
    d.loops.clear();
    throw std::runtime_error("cannot listen on " + d.options.address + ":" +
                             std::to_string(d.options.port) + ": " + ec.message());
  }
  d.port = d.acceptor->local_endpoint().port();

  d.supervisorStop = false;
  d.stopping = false;
  d.supervisor = std::thread([&d] { d.Supervise(); });
  d.monitorStop = false;
  d.monitor = std::thread([&d] { d.Monitor(); });
  d.Accept();
  {
    std::lock_guard lock(d.workersMutex);
    for (int i = 0; i < d.options.threads; ++i) {
      net::io_context* loop = d.loops[static_cast<std::size_t>(i)].get();
      d.ioThreads.emplace_back([&d, loop] { d.Serve(loop); });
    }
  }
  d.running = true;
  const double seconds = std::chrono::duration<double>(d.options.statementTimeout).count();
  d.Log(QStringLiteral("listening on %1://%2:%3/ (%4 database workers, statement time-out %5 s, "
                       "database %6)")
            .arg(https() ? QStringLiteral("https") : QStringLiteral("http"),
                 QString::fromStdString(d.options.address))
            .arg(d.port.load())
            .arg(d.options.threads)
            .arg(seconds)
            .arg(d.dbUp ? QStringLiteral("reachable") : QStringLiteral("not reachable yet")));
}

void AppServer::Stop() {
  Impl& d = *impl_;
  std::lock_guard lock(d.stopMutex);
  if (!d.running) return;
  d.running = false;
  {
    std::lock_guard monitorLock(d.monitorMutex);
    d.monitorStop = true;
  }
  d.monitorCv.notify_all();
  d.monitor.join();
  net::post(*d.loops.front(), [&d] {
    beast::error_code ignored;
    d.acceptor->close(ignored);
  });
  // A request in hand finishes (its statement is bounded by the time-out) before its thread
  // ends.
  {
    std::lock_guard supervisorLock(d.supervisorMutex);
    d.supervisorStop = true;
  }
  d.supervisorCv.notify_all();
  d.supervisor.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard workersLock(d.workersMutex);
    d.stopping = true;
    d.orphanLoops.clear();
    threads.swap(d.ioThreads);
  }
  d.spareCv.notify_all();
  for (auto& loop : d.loops) loop->stop();
  for (std::thread& t : threads) t.join();
  d.acceptor.reset();
  // Drops the connections still open (their handlers go with their loops).
  d.loopGuards.clear();
  d.loops.clear();
  d.Log(QStringLiteral("stopped"));
}

int AppServer::port() const { return impl_->port; }

bool AppServer::https() const { return impl_->tls.has_value(); }

bool AppServer::databaseUp() const { return impl_->dbUp; }

}  // namespace hx::server
