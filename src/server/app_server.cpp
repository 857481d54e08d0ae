#include "server/app_server.h"

#include "data/database_error.h"
#include "data/gateway.h"
#include "data/remote.h"
#include "data/wire_format.h"

#include <httplib.h>
#include <sqlite3.h>

#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace hx::server {
namespace {

using Clock = std::chrono::steady_clock;

// Cancels statements that run past their time. One thread for the whole server; a
// cancel is repeated until the worker disarms, so a statement that had not started
// yet when the time ran out is stopped as well.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  std::uint64_t Arm(Connection* connection, std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_++;
    const Clock::time_point due = Clock::now() + timeout;
    entries_.emplace(id, Entry{connection, due, false});
    if (due < wakeAt_) cv_.notify_one();
    return id;
  }

  // True when the statement was cancelled. No cancel reaches the connection afterwards.
  bool Disarm(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    const bool fired = it->second.fired;
    entries_.erase(it);
    return fired;
  }

 private:
  struct Entry {
    Connection* connection;
    Clock::time_point due;
    bool fired;
  };

  void Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      const Clock::time_point now = Clock::now();
      wakeAt_ = Clock::time_point::max();
      for (auto& [id, entry] : entries_) {
        if (entry.due <= now) {
          entry.connection->cancel();
          entry.fired = true;
          entry.due = now + std::chrono::milliseconds(100);
        }
        wakeAt_ = std::min(wakeAt_, entry.due);
      }
      if (wakeAt_ == Clock::time_point::max()) {
        cv_.wait(lock);
      } else {
        cv_.wait_until(lock, wakeAt_);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::uint64_t next_ = 1;
  Clock::time_point wakeAt_ = Clock::time_point::max();
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::thread thread_;
};

// Database connections, one per worker: a worker borrows one for each request. There are
// as many as worker threads, so a worker never waits for one.
class GatewayPool {
 public:
  GatewayPool(QString connectionString, int size)
      : connectionString_(std::move(connectionString)), size_(size) {}

  class Lease {
   public:
    Lease(GatewayPool* pool, std::unique_ptr<Gateway> gateway)
        : pool_(pool), gateway_(std::move(gateway)) {}
    Lease(Lease&&) = default;
    ~Lease() {
      if (gateway_) pool_->Return(std::move(gateway_), keep_);
    }
    Gateway& operator*() const { return *gateway_; }
    Gateway* operator->() const { return gateway_.get(); }
    // The connection is broken: close it instead of handing it to the next request.
    void Discard() { keep_ = false; }

   private:
    GatewayPool* pool_;
    std::unique_ptr<Gateway> gateway_;
    bool keep_ = true;
  };

  // Throws DatabaseError when a new connection cannot be opened.
  Lease Acquire() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
    if (!idle_.empty()) {
      std::unique_ptr<Gateway> gateway = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(gateway));
    }
    ++open_;
    lock.unlock();
    try {
      auto gateway = std::make_unique<Gateway>();
      gateway->OpenDirect(connectionString_);
      return Lease(this, std::move(gateway));
    } catch (...) {
      lock.lock();
      --open_;
      cv_.notify_one();
      throw;
    }
  }

 private:
  void Return(std::unique_ptr<Gateway> gateway, bool keep) {
    if (!keep) gateway.reset();
    std::lock_guard lock(mutex_);
    if (gateway) {
      gateway->ReleaseResult();
      idle_.push_back(std::move(gateway));
    } else {
      --open_;
    }
    cv_.notify_one();
  }

  QString connectionString_;
  int size_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int open_ = 0;
  std::vector<std::unique_ptr<Gateway>> idle_;
};

// UTC time with milliseconds, e.g. 2024-05-01T08:30:00.125Z: cheap enough for every
// request (no time-zone look-up).
QString Timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return QString::fromLatin1(text);
}

QString Hex(qint32 number) {
  return QStringLiteral("0x") +
         QString::number(static_cast<quint32>(number), 16).toUpper().rightJustified(8, u'0');
}

// What one request came to, for its log line and its reply.
struct Outcome {
  int status = 200;
  std::string body;
  QString summary;
};

Outcome ErrorOutcome(int status, qint32 number, const QString& description,
                     const QString& sqlState = {}) {
  Outcome o;
  o.status = status;
  o.body = wire::EncodeError({number, description, sqlState});
  o.summary = QStringLiteral("error %1").arg(Hex(number));
  return o;
}

bool TimedOutState(const QString& sqlState) {
  // Operation cancelled, timeout expired.
  return sqlState == QLatin1String("HY008") || sqlState == QLatin1String("HYT00");
}

}  // namespace

struct AppServer::Impl {
  ServerOptions options;
  SigningKeys keys;
  std::unique_ptr<httplib::Server> http;
  std::unique_ptr<GatewayPool> pool;
  std::unique_ptr<Watchdog> watchdog;
  std::thread listener;
  std::atomic<int> port{0};
  std::atomic<bool> listenerDone{false};
  int listenSocket = -1;
  std::mutex stopMutex;
  std::mutex logMutex;

  void Log(const QString& line) {
    if (options.log) {
      std::lock_guard lock(logMutex);
      options.log(line);
      return;
    }
    // One write per line: lines of concurrent requests never mix, and no lock is needed.
    const QByteArray bytes = line.toUtf8() + '\n';
    for (qsizetype done = 0; done < bytes.size();) {
      const ssize_t n = ::write(STDERR_FILENO, bytes.constData() + done,
                                static_cast<size_t>(bytes.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
  }

  void LogRequest(const httplib::Request& req, const QString& method, const QString& summary,
                  Clock::duration took) {
    const double ms = std::chrono::duration<double, std::milli>(took).count();
    Log(QStringLiteral("%1 %2:%3 %4 %5 %6 ms")
            .arg(Timestamp(), QString::fromStdString(req.remote_addr))
            .arg(req.remote_port)
            .arg(method.isEmpty() ? QStringLiteral("-") : method, summary)
            .arg(ms, 0, 'f', 2));
  }

  Outcome Run(const wire::Request& request) {
    if (request.className != QLatin1String(kRemoteClassName)) {
      return ErrorOutcome(404, wire::kErrUnknownClass,
                          QStringLiteral("沒有這個類別：%1").arg(request.className));
    }
    const bool query = request.method == QLatin1String(wire::kMethodQuery);
    if (!query && request.method != QLatin1String(wire::kMethodStatement)) {
      return ErrorOutcome(
          404, wire::kErrUnknownMethod,
          QStringLiteral("類別 %1 沒有方法 %2").arg(request.className, request.method));
    }
    const QString remoteKey = request.args.size() == 2 ? request.args.first() : QString();
    const QString& signedText = request.args.last();
    if (!keys.RemoteKey.isEmpty() && remoteKey != keys.RemoteKey) {
      return ErrorOutcome(403, wire::kErrAccessDenied,
                          QStringLiteral("遠端使用者金鑰不符，拒絕執行"));
    }
    constexpr int kSignatureLength = 10;
    const QString sql = signedText.mid(kSignatureLength);
    if (signedText.size() < kSignatureLength ||
        SignatureOf(sql, keys) != signedText.left(kSignatureLength)) {
      return ErrorOutcome(403, wire::kErrAccessDenied, QStringLiteral("要求的簽章不符，拒絕執行"));
    }
    if (!query && sql.trimmed().isEmpty()) {
      // Nothing to carry out.
      return Outcome{200, wire::EncodeResult(false), QStringLiteral("false (empty statement)")};
    }

    std::optional<GatewayPool::Lease> lease;
    try {
      lease.emplace(pool->Acquire());
    } catch (const DatabaseError& e) {
      return ErrorOutcome(200, e.nativeCode() != 0 ? e.nativeCode() : wire::kErrUnspecified,
                          QStringLiteral("無法連接資料庫：") + e.message(), e.sqlState());
    }
    Gateway& gateway = **lease;
    const bool watched = options.statementTimeout.count() > 0;
    const std::uint64_t ticket =
        watched ? watchdog->Arm(gateway.DbConnection(), options.statementTimeout) : 0;
    try {
      Outcome o;
      if (query) {
        gateway.OpenQuery(sql);
        const ResultSet& rows = gateway.SharedResult();
        o.body = wire::EncodeResult(rows);
        o.summary = QStringLiteral("ok rows=%1").arg(rows.recordCount());
      } else {
        const bool done = gateway.ExecuteStatement(sql);
        o.body = wire::EncodeResult(done);
        o.summary = done ? QStringLiteral("true") : QStringLiteral("false");
      }
      if (watched) watchdog->Disarm(ticket);
      gateway.ReleaseResult();
      return o;
    } catch (const DatabaseError& e) {
      const bool cancelled = watched && watchdog->Disarm(ticket);
      gateway.ReleaseResult();
      if (cancelled || TimedOutState(e.sqlState())) {
        const double seconds = std::chrono::duration<double>(options.statementTimeout).count();
        return ErrorOutcome(
            200, wire::kErrStatementTimeout,
            QStringLiteral("SQL 執行超過 %1 秒，已被中止（%2）").arg(seconds).arg(e.message()),
            QStringLiteral("HYT00"));
      }
      if (e.sqlState().startsWith(QLatin1String("08"))) lease->Discard();
      return ErrorOutcome(200, e.nativeCode() != 0 ? e.nativeCode() : wire::kErrUnspecified,
                          e.message(), e.sqlState());
    }
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    const Clock::time_point start = Clock::now();
    QString method;
    Outcome outcome;
    try {
      const wire::Request request = wire::DecodeRequest(req.body);
      method = request.method;
      outcome = Run(request);
    } catch (const wire::FormatError& e) {
      outcome = ErrorOutcome(400, e.number(), e.text());
    } catch (const std::exception& e) {
      outcome = ErrorOutcome(500, wire::kErrUnspecified,
                             QStringLiteral("伺服器內部錯誤：") + QString::fromUtf8(e.what()));
    }
    res.status = outcome.status;
    res.set_content(outcome.body, wire::kContentType);
    // Method names come from the client: keep the log line one short line.
    LogRequest(req, method.left(40).simplified(), outcome.summary, Clock::now() - start);
  }

  // Replies that the HTTP layer makes itself (unknown path or verb, body too large,
  // unreadable request) get a wire-format error as well.
  httplib::Server::HandlerResponse HandleHttpError(const httplib::Request& req,
                                                   httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    Outcome o;
    switch (res.status) {
      case 413:
        o = ErrorOutcome(413, wire::kErrRequestTooLarge,
                         QStringLiteral("要求超過 %1 位元組的上限").arg(options.maxBodyBytes));
        break;
      case 404:
      case 405:
        o = ErrorOutcome(res.status, wire::kErrInvalidRequest,
                         QStringLiteral("應以 POST 傳送 JSON 要求"));
        break;
      default:
        o = ErrorOutcome(res.status, wire::kErrInvalidRequest,
                         QStringLiteral("無法解讀的 HTTP 要求（HTTP %1）").arg(res.status));
        break;
    }
    res.set_content(o.body, wire::kContentType);
    LogRequest(req, QString(), o.summary + QStringLiteral(" http %1").arg(res.status),
               Clock::duration::zero());
    return httplib::Server::HandlerResponse::Handled;
  }
};

AppServer::AppServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.options = std::move(options);
  if (d.options.threads < 1) throw std::runtime_error("thread count must be at least 1");
  d.keys = LoadSigningKey(d.options.keyFile);

  const bool https = !d.options.certFile.isEmpty() || !d.options.certKeyFile.isEmpty();
  if (https) {
    if (d.options.certFile.isEmpty() || d.options.certKeyFile.isEmpty()) {
      throw std::runtime_error("HTTPS needs both a certificate and its private key");
    }
    for (const QString& file : {d.options.certFile, d.options.certKeyFile}) {
      if (!QFileInfo(file).isReadable()) {
        throw std::runtime_error(("cannot read " + file).toStdString());
      }
    }
    auto ssl =
        std::make_unique<httplib::SSLServer>(d.options.certFile.toLocal8Bit().constData(),
                                             d.options.certKeyFile.toLocal8Bit().constData());
    if (!ssl->is_valid()) {
      throw std::runtime_error("the certificate or its private key cannot be loaded");
    }
    d.http = std::move(ssl);
  } else {
    d.http = std::make_unique<httplib::Server>();
  }

  httplib::Server& http = *d.http;
  const int threads = d.options.threads;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  // Without it every kept-alive reply waits for the client's delayed acknowledgement.
  http.set_tcp_nodelay(true);
  http.set_socket_options([&d](int sock) {
    // Not the library's default, which adds SO_REUSEPORT: a second server started by
    // mistake on the same port would silently take a share of the clients.
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (d.listenSocket < 0) d.listenSocket = sock;
  });
  http.set_payload_max_length(d.options.maxBodyBytes);
  http.set_read_timeout(d.options.readTimeout);
  http.set_write_timeout(d.options.writeTimeout);
  http.set_keep_alive_timeout(d.options.keepAliveTimeout.count());
  http.set_keep_alive_max_count(1000);
  http.Post(".*",
            [&d](const httplib::Request& req, httplib::Response& res) { d.Handle(req, res); });
  http.set_error_handler(httplib::Server::HandlerWithResponse(
      [&d](const httplib::Request& req, httplib::Response& res) {
        return d.HandleHttpError(req, res);
      }));
  http.set_exception_handler([&d](const httplib::Request& req, httplib::Response& res,
                                  std::exception_ptr) {
    const Outcome o = ErrorOutcome(500, wire::kErrUnspecified, QStringLiteral("伺服器內部錯誤"));
    res.status = o.status;
    res.set_content(o.body, wire::kContentType);
    d.LogRequest(req, QString(), o.summary, Clock::duration::zero());
  });
}

AppServer::~AppServer() { Stop(); }

void AppServer::Start() {
  Impl& d = *impl_;
  if (d.listener.joinable()) return;
  // SQLite (the default database, loaded by its ODBC driver into this process) keeps
  // memory statistics under one process-wide mutex taken on every allocation, which
  // serialises the workers' connections. Only possible before SQLite's first use; a
  // no-op for other databases.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  d.pool = std::make_unique<GatewayPool>(d.options.connectionString, d.options.threads);
  d.watchdog = std::make_unique<Watchdog>();
  // Fail now, not at the first request, when the database cannot be reached.
  { GatewayPool::Lease first = d.pool->Acquire(); }

  int port = d.options.port;
  if (port == 0) {
    port = d.http->bind_to_any_port(d.options.address);
    if (port <= 0) throw std::runtime_error("cannot bind to " + d.options.address);
  } else if (!d.http->bind_to_port(d.options.address, port)) {
    throw std::runtime_error("cannot bind to " + d.options.address + ":" + std::to_string(port));
  }
  // The library listens with a backlog of 5; many clients connecting at once (a morning's
  // log-ins, a load test) would see dropped or reset connections.
  if (d.listenSocket >= 0) ::listen(d.listenSocket, SOMAXCONN);
  d.port = port;
  d.listenerDone = false;
  d.listener = std::thread([&d] {
    d.http->listen_after_bind();
    d.listenerDone = true;
  });
  // A stop() that came before the accept loop runs would be lost.
  while (!d.http->is_running() && !d.listenerDone) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double seconds = std::chrono::duration<double>(d.options.statementTimeout).count();
  d.Log(QStringLiteral("listening on %1://%2:%3/ (%4 threads, statement time-out %5 s)")
            .arg(https() ? QStringLiteral("https") : QStringLiteral("http"),
                 QString::fromStdString(d.options.address))
            .arg(port)
            .arg(d.options.threads)
            .arg(seconds));
}

void AppServer::Stop() {
  Impl& d = *impl_;
  std::lock_guard lock(d.stopMutex);
  if (!d.listener.joinable()) return;
  d.http->stop();
  d.listener.join();
  d.watchdog.reset();
  d.pool.reset();
  d.Log(QStringLiteral("stopped"));
}

int AppServer::port() const { return impl_->port; }

bool AppServer::https() const {
  return !impl_->options.certFile.isEmpty() && !impl_->options.certKeyFile.isEmpty();
}

}  // namespace hx::server
