/*
 * Runs signed SQL for signed-in users on a set of event loops, and starts, reloads and stops those
 * loops. Accept deals connections to the loops, which threads drive in Serve; when a statement
 * holds a thread up, HandOver queues its loop for another thread, so a connection belongs to a
 * loop and not to a thread. Process takes a request through session, signature, nonce and grant
 * checks before the runner sees its SQL. Reload swaps keys and certificate under reloadMutex,
 * while the thread list and the queue of loops are guarded by threadsMutex. Stop takes down what
 * Start built, in an order its steps depend on.
 */
#include "server/app_server.h"

#include "data/query_helpers.h"
#include "data/remote.h"
#include "data/wire_format.h"
#include "server/http_session.h"
#include "server/request_auth.h"
#include "server/server_core.h"

#include <sqlite3.h>

#include <QFileInfo>

#include <stdexcept>

namespace hx::server {

// The initialisers read the member options and not o, which has been moved from. The callbacks
// capture this, so the object must stay where it was built.
AppServer::Impl::Impl(ServerOptions o)
    : options(std::move(o)),
      log(options.log),
      refusals([this](const QString& line) { log.Log(line); }),
      throttle(ThrottleSettings{options.authFailuresBeforeDelay, options.authFailuresBeforeBlock,
                                options.failureWindow, options.blockDuration,
                                options.throttleEntries}),
      limiter(options.maxConnections, options.maxConnectionsPerAddress),
      supervisor(options.statementTimeout, options.handOverAfter,
                 [this](net::io_context& loop) { HandOver(loop); }),
      runner(options, log, supervisor),
      nonces(options, runner, log),
      sessions(options.sessions) {}

// The checks run in a fixed order and the first refusal is returned as the outcome; the statement
// runs last. `method` is filled as soon as the body is decoded, so the caller has it for later
// refusals too, but it stays untouched when the session or the format is refused.
Outcome AppServer::Impl::Process(Worker& w, std::string_view body, const std::string& nonce,
                                 std::int64_t stamp, const KeySet& key, std::string_view token,
                                 std::string_view program, QString& method) {
  // The session is looked up before the body is decoded, so a request without one costs no parsing
  // and leaves no nonce behind.
  const std::optional<SessionUser> user = sessions.Use(token);
  if (!user) {
    // Nothing has run: the client signs in again and sends the request once more.
    Outcome o = ErrorOutcome(401, wire::kErrNoSession, QStringLiteral("登入已逾時，請重新登入"));
    o.summary += QStringLiteral(" (no such session)");
    return o;
  }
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
  // One flag stands for both accepted methods: past the next check, not a query means a statement.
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
  QString sql;
  // On success the text to run is in `sql`, and from here on it is used in place of the arguments.
  // The signature comes before the nonce, so a request that fails it is never noted as seen.
  if (std::optional<Outcome> refused = CheckSignature(request, key.keys, sql)) return *refused;
  // From here the nonce has been handed to the store, even if the brace or grant check below then
  // refuses the request.
  if (std::optional<Outcome> refused = nonces.Remember(w, nonce, stamp)) return *refused;
  // ODBC drivers rewrite escape sequences such as {fn ...} before running them, so the text
  // carried out would not be the text that was signed. A brace inside quotes is plain data and
  // passes.
  if (HasBraceOutsideQuotes(sql)) {
    return ErrorOutcome(400, wire::kErrInvalidRequest,
                        QStringLiteral("SQL 不可含引號外的大括號（ODBC 逸出序列）"));
  }
  // The program's grant, as the client's own start-up checks it, through the user's groups.
  const std::string programCode(program);
  // An empty optional means that the session holds no usable answer and the database must be
  // asked; a stored false is an answer as well. With the default of 60 seconds, a grant given or
  // withdrawn meanwhile can take that long to show in a session.
  std::optional<bool> granted = sessions.Grant(token, programCode, options.grantCacheFor);
  if (!granted) {
    Outcome failed;
    // The join runs from the user through the user's groups to the programs of those groups. Both
    // values become part of the SQL text, so they have to pass through SqlLiteral.
    const std::optional<QStringList> row = runner.QueryRow(
        w,
        QStringLiteral("Select COUNT(*) FROM PMC01 A ,PMT03 B ,PMT01 C WHERE A.USER_ID=") +
            SqlLiteral(QString::fromStdString(user->userId)) +
            QStringLiteral(" AND A.USER_ID=B.USER_ID AND B.GROUP_ID=C.GROUP_ID AND PROG_ID=") +
            SqlLiteral(QString::fromStdString(programCode)),
        failed);
    // A failed look-up returns its own outcome and notes nothing, so the next request asks the
    // database again instead of finding a false refusal.
    if (!row) return failed;
    // A user who gets the program through two groups counts 2, hence the test for more than 0. An
    // empty row or a text that is no number gives 0 and so no grant.
    granted = !row->isEmpty() && row->first().toLongLong() > 0;
    sessions.NoteGrant(token, programCode, *granted);
  }
  if (!*granted) {
    Outcome o =
        ErrorOutcome(403, wire::kErrProgramNotGranted, QStringLiteral("您沒有使用本程式的權限！"));
    o.summary +=
        QStringLiteral(" (%1 has no grant of %2)")
            .arg(QString::fromStdString(user->userId), QString::fromStdString(programCode));
    return o;
  }
  // Standing after the grant check, an empty statement from a user without the grant still gets
  // 403. An empty query is not caught here and goes on to the runner.
  if (!query && sql.trimmed().isEmpty()) {
    // Nothing to carry out.
    return Outcome{200, wire::EncodeResult(false), QStringLiteral("false (empty statement)")};
  }
  // The runner is given the session's account, whereas the grant above was looked up by its
  // userId; the two are separate values.
  Outcome o = runner.Run(w, query, sql, user->account);
  o.summary +=
      QStringLiteral(" (as %1)").arg(Printable(QString::fromStdString(user->account), 130));
  return o;
}

// Gives the loop of a held-up thread to another one: a waiting spare is woken, or a new thread is
// started while there are fewer than twice options.threads. With 16 configured, up to 32 threads
// can exist. Past that the loop stays queued until a thread in Serve looks for work.
void AppServer::Impl::HandOver(net::io_context& loop) {
  std::lock_guard lock(threadsMutex);
  // Stop has by then taken the thread list away to join it; a thread added now would not be
  // joined, and destroying a joinable std::thread ends the process.
  if (stopping) return;
  orphanLoops.push_back(&loop);
  if (idleSpares > 0) {
    spareCv.notify_one();
  } else if (static_cast<int>(ioThreads.size()) < 2 * options.threads) {
    // The new thread starts without a loop. It finds the one just queued as soon as it gets the
    // mutex, so it needs no notification.
    ioThreads.emplace_back([this] { Serve(nullptr); });
  }
  // Otherwise the loop waits for the first thread to become a spare.
}

// The body of a serving thread, which alternates between two states: running a loop, or waiting as
// a spare when `loop` is null. Start passes a loop, HandOver passes null. The thread ends when its
// loop is stopped or when `stopping` is set while it is a spare.
void AppServer::Impl::Serve(net::io_context* loop) {
  Worker worker;
  tCurrentWorker = &worker;
  supervisor.Register(worker);
  for (;;) {
    if (!loop) {
      std::unique_lock lock(threadsMutex);
      ++idleSpares;
      // The predicate is tested before sleeping, so a loop queued while no thread was spare is
      // picked up at once. idleSpares changes only under the mutex, which is what lets HandOver
      // rely on it.
      spareCv.wait(lock, [&] { return stopping || !orphanLoops.empty(); });
      --idleSpares;
      if (stopping) break;
      // The loop queued last is taken first: with A and then B waiting, B is served before A.
      loop = orphanLoops.back();
      orphanLoops.pop_back();
    }
    {
      // The worker outlives its loops, so the new loop and the cleared flag are set together under
      // the worker's mutex before any handler runs. Otherwise the state of the previous hand-over
      // would still stand against the new loop.
      std::lock_guard slot(worker.activity.mutex);
      worker.activity.loop = loop;
      worker.activity.handedOver = false;
    }
    try {
      // The work guard keeps an idle loop from returning, so a normal return means that it was
      // stopped. LoopHandedOver leaves run() as an exception, which does not stop the io_context:
      // another thread can run it without a restart.
      loop->run();
      break;  // stopped
    } catch (const LoopHandedOver&) {
      // Work this thread left in the loop's queue on the way out: the new runner may be
      // waiting in the reactor, and a post from outside wakes it.
      net::post(*loop, [] {});
      // Null sends this thread back to the top as a spare. The post above needs the pointer, so it
      // has to come first.
      loop = nullptr;
    }
  }
  // The worker is a local of this function and must be unregistered before it goes out of scope.
  supervisor.Unregister(worker);
  tCurrentWorker = nullptr;
}

// Keeps one accept pending at a time; its handler starts the next. The handler runs on the
// acceptor's loop, the first one, while the new socket belongs to the loop picked here. With 16
// loops, nextLoop 16 comes round to loop 0.
void AppServer::Impl::Accept() {
  // Connections are dealt to the loops in turn.
  net::io_context& loop = *loops[nextLoop++ % loops.size()];
  acceptor->async_accept(loop, [this](boost::system::error_code ec, Socket socket) {
    // Closing the acceptor in Stop ends the pending accept with this error. Returning without a
    // new Accept ends the chain.
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
      boost::system::error_code peerError;
      // The peer may be gone already. The address is then "?", the endpoint stays at its default
      // (IPv4, port 0) and the peer reads "?:0"; the limiter counts such connections together
      // under "?". An IPv6 address is put in brackets to set it apart from the port, as in
      // [::1]:50000.
      const tcp::endpoint remote = socket.remote_endpoint(peerError);
      const std::string ip = peerError ? std::string("?") : remote.address().to_string();
      const QString peer =
          remote.address().is_v6()
              ? QStringLiteral("[%1]:%2").arg(QString::fromStdString(ip)).arg(remote.port())
              : QStringLiteral("%1:%2").arg(QString::fromStdString(ip)).arg(remote.port());
      ConnectionLimiter::Id id = 0;
      // `id` goes to the session only on Ok. On a refusal the socket is closed here, and `ec`
      // merely takes up the error of that close.
      switch (limiter.Add(ip, id)) {
        case ConnectionLimiter::Result::TooMany:
          refusals.Note(QStringLiteral("connection: server at its connection limit"), peer);
          socket.close(ec);
          break;
        case ConnectionLimiter::Result::TooManyFromAddress:
          refusals.Note(QStringLiteral("connection: address at its connection limit"), peer);
          socket.close(ec);
          break;
        case ConnectionLimiter::Result::Ok:
          // A failure to set the option is not looked at: the connection is served all the same.
          socket.set_option(tcp::no_delay(true), ec);
          StartSession(*this, std::move(socket), id, ip, peer);
          break;
      }
    } else if (ec == net::error::no_descriptors) {
      // Out of file descriptors: back off instead of spinning.
      refusals.Note(QStringLiteral("connection: out of file descriptors"), QStringLiteral("-"));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Reached after a served connection, a refused one and errors other than the abort, so that
    // one bad connection does not end accepting. The call only starts an asynchronous operation,
    // so the stack does not grow.
    Accept();
  });
}

namespace {

// The accepted keys from the key files of `o`: the current key, the next one during a
// rotation, a retired one. Used at start and on a reload alike.
std::shared_ptr<const std::vector<KeySet>> ReadKeySets(const ServerOptions& o) {
  // The sets are built in a local list and returned whole; if any file throws, the caller's
  // present keys are untouched.
  auto sets = std::make_shared<std::vector<KeySet>>();
  const auto load = [&](const QString& file, const char* name, std::int64_t retiresAt) {
    KeySet set{LoadSigningKey(file), name, retiresAt};
    if (set.keys.AuthKey.size() < auth::kMinKeyBytes) {
      throw std::runtime_error(
          QStringLiteral("the key file %1 has no request-authentication key: line 4 must hold at "
                         "least %2 characters (e.g. the output of openssl rand -hex 32)")
              .arg(file)
              .arg(auth::kMinKeyBytes)
              .toStdString());
    }
    // Compares with all sets loaded before, so the third file is checked against both others. With
    // the same key in two sets, a request could not be put down to one of them, and their
    // retirement times could contradict each other.
    for (const KeySet& other : *sets) {
      if (other.keys.AuthKey == set.keys.AuthKey) {
        throw std::runtime_error(("the key files " + file.toStdString() +
                                  " and another one hold the same request-authentication key"));
      }
    }
    sets->push_back(std::move(set));
  };
  // Without a next key, the retirement of the current one would leave no key to sign with.
  if (o.keyRetiresAt != 0 && o.nextKeyFile.isEmpty()) {
    throw std::runtime_error("a retirement time for the key needs the next key file");
  }
  // The last argument is the retirement time in Unix seconds. 0 means none; 1 is a moment long
  // past, so the retired file's key counts as retired from the start.
  load(o.keyFile, "current", o.keyRetiresAt);
  if (!o.nextKeyFile.isEmpty()) load(o.nextKeyFile, "next", 0);
  if (!o.retiredKeyFile.isEmpty()) load(o.retiredKeyFile, "retired", 1);
  return sets;
}

std::shared_ptr<ssl::context> ReadCertificate(const QString& certFile, const QString& keyFile) {
  // Checked first so that the message can name the file; the errors further down speak of the
  // pair.
  for (const QString& file : {certFile, keyFile}) {
    if (!QFileInfo(file).isReadable())
      throw std::runtime_error(("cannot read " + file).toStdString());
  }
  auto tls = std::make_shared<ssl::context>(ssl::context::tls_server);
  // tls_server negotiates the version, and these options take away everything below TLS 1.2.
  tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                   ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                   ssl::context::single_dh_use);
  boost::system::error_code ec;
  tls->use_certificate_chain_file(certFile.toStdString(), ec);
  if (!ec) tls->use_private_key_file(keyFile.toStdString(), ssl::context::pem, ec);
  // A key that does not belong to the certificate (one of the two replaced, not both).
  if (ec || SSL_CTX_check_private_key(tls->native_handle()) != 1)
    throw std::runtime_error("the certificate or its private key cannot be loaded");
  return tls;
}

}  // namespace

// Settles what can be judged from settings and files alone, without a port or a thread. An
// exception here leaves no server behind.
AppServer::AppServer(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl& d = *impl_;
  if (d.options.threads < 1) throw std::runtime_error("thread count must be at least 1");
  d.keySets = ReadKeySets(d.options);

  d.authenticator = d.options.authenticator;
  // An authenticator supplied in the options takes precedence, and signIn is then not consulted.
  if (!d.authenticator) {
    d.authenticator = d.options.signIn == SignInSource::Pam
                          ? std::shared_ptr<Authenticator>(
                                PamAuthenticator(d.options.pamService, d.options.pamConfigDir))
                          : std::shared_ptr<Authenticator>(
                                PostgreSqlLoginAuthenticator(d.options.connectionString));
  }
  if (d.options.signInThreads < 1) throw std::runtime_error("sign-in threads must be at least 1");

  // One of the two files is enough to count, so plain HTTP with half a pair is refused as well.
  const bool certificate = !d.options.certFile.isEmpty() || !d.options.certKeyFile.isEmpty();
  if (d.options.plainHttp) {
    if (certificate) throw std::runtime_error("plain HTTP and a certificate exclude each other");
    boost::system::error_code ec;
    // The address must be numeric: "localhost" does not parse and is refused like an address that
    // is not loopback.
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
    d.tls = ReadCertificate(d.options.certFile, d.options.certKeyFile);
  }
}

// Works in two phases: read everything, then install under the lock. `now` is a reference to the
// live options, so the installed file names show through it afterwards; the comparison below
// therefore covers only settings that were not installed.
QStringList AppServer::Reload(const ServerOptions& next) {
  Impl& d = *impl_;
  const ServerOptions& now = d.options;
  // Everything is read before anything is installed: a reload that fails changes nothing.
  std::shared_ptr<const std::vector<KeySet>> keySets = ReadKeySets(next);
  std::shared_ptr<ssl::context> tls;
  // The running mode decides, not the one `next` asks for: a server on HTTPS needs a certificate
  // here even if `next` says plain HTTP.
  if (!now.plainHttp) {
    if (next.certFile.isEmpty() || next.certKeyFile.isEmpty()) {
      throw std::runtime_error(
          "HTTPS needs a certificate and its private key (--cert, --cert-key)");
    }
    tls = ReadCertificate(next.certFile, next.certKeyFile);
  }
  {
    // Just pointers and names change under the lock, since the slow reading is done. Whoever still
    // holds an old shared pointer keeps the old keys or certificate alive until it lets go.
    std::lock_guard lock(d.reloadMutex);
    d.keySets = std::move(keySets);
    if (tls) d.tls = std::move(tls);
    d.options.keyFile = next.keyFile;
    d.options.nextKeyFile = next.nextKeyFile;
    d.options.keyRetiresAt = next.keyRetiresAt;
    d.options.retiredKeyFile = next.retiredKeyFile;
    d.options.certFile = next.certFile;
    d.options.certKeyFile = next.certKeyFile;
  }
  // The rest is read by every connection and thread without a lock: it stays until the
  // server is started again.
  QStringList restart;
  // A setting is reported only if it has a line below, so a new option that needs a restart needs
  // one too.
  const auto differs = [&](bool changed, const char* name) {
    if (changed) restart << QString::fromLatin1(name);
  };
  differs(next.address != now.address, "address");
  // Port 0 asks for any free port, which the running server satisfies already, so it does not
  // count as a change.
  differs(next.port != now.port && next.port != 0, "port");
  differs(next.connectionString != now.connectionString, "database");
  differs(next.plainHttp != now.plainHttp, "plain-http");
  differs(next.threads != now.threads, "threads");
  differs(next.statementTimeout != now.statementTimeout, "statement-timeout");
  differs(next.maxBodyBytes != now.maxBodyBytes, "max-body");
  differs(next.maxReplyRows != now.maxReplyRows, "max-reply-rows");
  differs(next.maxReplyBytes != now.maxReplyBytes, "max-reply-bytes");
  differs(next.maxCellBytes != now.maxCellBytes, "max-cell-bytes");
  differs(next.headerTimeout != now.headerTimeout, "header-timeout");
  differs(next.readTimeout != now.readTimeout, "read-timeout");
  differs(next.keepAliveTimeout != now.keepAliveTimeout, "keep-alive");
  differs(next.maxConnections != now.maxConnections, "max-connections");
  differs(next.maxConnectionsPerAddress != now.maxConnectionsPerAddress,
          "max-connections-per-address");
  differs(next.replayStore != now.replayStore, "replay-store");
  differs(next.signIn != now.signIn, "sign-in");
  differs(next.pamService != now.pamService, "pam-service");
  differs(next.pamConfigDir != now.pamConfigDir, "pam-config-dir");
  differs(next.sessions.idle != now.sessions.idle, "session-idle");
  differs(next.sessions.lifetime != now.sessions.lifetime, "session-lifetime");
  differs(next.sessions.capacity != now.sessions.capacity, "max-sessions");
  differs(next.clientAddress != now.clientAddress, "client-address");
  d.log.Log(QStringLiteral("reloaded: key file %1%2")
                .arg(d.options.keyFile,
                     now.plainHttp ? QString()
                                   : QStringLiteral(", certificate %1").arg(d.options.certFile)));
  if (!restart.isEmpty()) {
    d.log.Log(QStringLiteral("changed settings that take effect only after a restart: %1")
                  .arg(restart.join(QStringLiteral(", "))));
  }
  return restart;
}

AppServer::~AppServer() { Stop(); }

// Holds stopMutex throughout, so Start and Stop cannot overlap, and a second Start on a running
// server does nothing. The database check and the binding come before any serving thread, so their
// failures are thrown to the caller.
void AppServer::Start() {
  Impl& d = *impl_;
  std::lock_guard lock(d.stopMutex);
  if (d.running) return;
  // SQLite (loaded by its ODBC driver into this process) keeps memory statistics under one
  // process-wide mutex taken on every allocation, which serialises the workers'
  // connections. Only possible before SQLite's first use; a no-op for other databases.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

  // A database that can never work ends the start; one that does not answer yet is waited for.
  d.runner.CheckAtStart();

  d.nonces.Open();
  for (int i = 0; i < d.options.threads; ++i) {
    // Each loop is run by one thread at a time, hence the hint of 1. The guard counts as work and
    // keeps run() from returning while no connection is open.
    d.loops.push_back(std::make_unique<net::io_context>(1));
    d.loopGuards.push_back(net::make_work_guard(d.loops.back()->get_executor()));
  }
  boost::system::error_code ec;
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
  // The acceptor and the guards refer to the loops and go before them. Emptying the lists also
  // keeps a later Start from adding its loops to these.
  if (ec) {
    d.acceptor.reset();
    d.loopGuards.clear();
    d.loops.clear();
    throw std::runtime_error("cannot listen on " + d.options.address + ":" +
                             std::to_string(d.options.port) + ": " + ec.message());
  }
  // Read back from the socket, because with port 0 the system has chosen the number.
  d.port = d.acceptor->local_endpoint().port();

  // A previous Stop left this set, and threads started with it would end as soon as they became
  // spares.
  d.stopping = false;
  d.signInPool.emplace(static_cast<std::size_t>(d.options.signInThreads));
  d.supervisor.Start();
  d.runner.StartMonitor([&d] { d.nonces.Sweep(); });
  // Merely queues the first accept; its handler waits until a thread runs the first loop.
  d.Accept();
  {
    // The first thread may serve, and be handed over, before the last one is started. HandOver
    // adds to the same list, so filling it needs the lock.
    std::lock_guard lock(d.threadsMutex);
    for (int i = 0; i < d.options.threads; ++i) {
      net::io_context* loop = d.loops[static_cast<std::size_t>(i)].get();
      d.ioThreads.emplace_back([&d, loop] { d.Serve(loop); });
    }
  }
  d.running = true;
  const double seconds = std::chrono::duration<double>(d.options.statementTimeout).count();
  d.log.Log(
      QStringLiteral("listening on %1://%2:%3/ (%4 database workers, statement time-out %5 s, "
                     "database %6, sign-in through %7)")
          .arg(https() ? QStringLiteral("https") : QStringLiteral("http"),
               QString::fromStdString(d.options.address))
          .arg(d.port.load())
          .arg(d.options.threads)
          .arg(seconds)
          .arg(d.runner.databaseUp() ? QStringLiteral("reachable")
                                     : QStringLiteral("not reachable yet"))
          .arg(d.authenticator->Name()));
}

// The order matters: accepting ends first, statements are cancelled and drained, password checks
// finish, and then the threads are joined before the objects they use are destroyed.
void AppServer::Stop() {
  Impl& d = *impl_;
  std::lock_guard lock(d.stopMutex);
  if (!d.running) return;
  d.running = false;
  d.runner.StopMonitor();
  // An acceptor may not be used from two threads at once, so it is closed on the loop that runs
  // its handlers.
  net::post(*d.loops.front(), [&d] {
    boost::system::error_code ignored;
    d.acceptor->close(ignored);
  });
  // Running statements are cancelled, and so is any that begins from now on; their replies
  // have a moment to go out before the connections close.
  d.supervisor.CancelAll();
  // Waits at most 2 seconds, looking every 10 milliseconds. The further 50 milliseconds for
  // replies to go out are spent only if no statement is left running.
  const auto drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (d.supervisor.running() > 0 && std::chrono::steady_clock::now() < drainUntil) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (d.supervisor.running() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Password checks in hand end before the loops: their answers go to the loops.
  d.signInPool->join();
  // The threads are moved out under the lock but joined without it: a spare needs threadsMutex to
  // wake and end, so joining with it held would never finish. Setting `stopping` under the same
  // lock means a spare cannot miss it between its test and its sleep.
  std::vector<std::thread> threads;
  {
    std::lock_guard threadsLock(d.threadsMutex);
    d.stopping = true;
    d.orphanLoops.clear();
    threads.swap(d.ioThreads);
  }
  d.spareCv.notify_all();
  // Ends run() in the serving threads, which the guards would otherwise keep going; spares are
  // woken by the notification above.
  for (auto& loop : d.loops) loop->stop();
  for (std::thread& t : threads) t.join();
  // Comes after the joins, because the threads still unregister their workers on the way out.
  d.supervisor.Stop();
  d.acceptor.reset();
  // Drops the connections still open (their handlers go with their loops).
  d.loopGuards.clear();
  d.loops.clear();
  d.signInPool.reset();
  d.log.Log(QStringLiteral("stopped"));
}

int AppServer::port() const { return impl_->port; }

// The TLS context exists exactly when the server was set up without plainHttp, so its presence
// tells the mode.
bool AppServer::https() const { return impl_->Tls() != nullptr; }

bool AppServer::databaseUp() const { return impl_->runner.databaseUp(); }

}  // namespace hx::server
