#pragma once

// The parts of one application server, shared by its wiring (app_server.cpp) and its
// connections (http_session.cpp).

#include "data/signing.h"
#include "server/app_server.h"
#include "server/connection_limiter.h"
#include "server/outcome.h"
#include "server/replay_store.h"
#include "server/server_log.h"
#include "server/statement_runner.h"
#include "server/supervisor.h"
#include "server/throttle.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace hx::server {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
// Each serving thread runs a loop of its own: a connection's handlers never need a strand
// and a request is read, run and answered without a hand-over between threads.
using LoopExecutor = net::io_context::executor_type;
using Socket = net::basic_stream_socket<tcp, LoopExecutor>;

struct AppServer::Impl {
  explicit Impl(ServerOptions o);

  ServerOptions options;
  // Replaced whole by a reload; a request or connection keeps the ones it started with.
  std::shared_ptr<const SigningKeys> Keys() const {
    std::lock_guard lock(reloadMutex);
    return keys;
  }
  std::shared_ptr<ssl::context> Tls() const {
    std::lock_guard lock(reloadMutex);
    return tls;
  }
  mutable std::mutex reloadMutex;
  std::shared_ptr<const SigningKeys> keys;
  std::shared_ptr<ssl::context> tls;  // null for plain HTTP
  ServerLog log;
  RefusalLog refusals;
  AuthThrottle throttle;
  ConnectionLimiter limiter;
  Supervisor supervisor;
  StatementRunner runner;
  NonceStore nonces;

  // The serving threads (spares included), and the loops whose thread is held by a slow
  // statement, waiting for a spare thread.
  std::mutex threadsMutex;
  std::vector<std::thread> ioThreads;
  std::vector<net::io_context*> orphanLoops;
  int idleSpares = 0;
  bool stopping = false;
  std::condition_variable spareCv;
  // One event loop per serving thread; the acceptor lives on the first.
  std::vector<std::unique_ptr<net::io_context>> loops;
  std::vector<net::executor_work_guard<LoopExecutor>> loopGuards;
  std::size_t nextLoop = 0;
  std::optional<tcp::acceptor> acceptor;
  std::atomic<int> port{0};
  std::mutex stopMutex;
  bool running = false;

  // One request whose MAC held, on the calling thread's worker; `method` set once known.
  Outcome Process(Worker& w, const SigningKeys& keys, std::string_view body,
                  const std::string& nonce, std::int64_t stamp, QString& method);

  void Accept();
  // A serving thread: runs `loop`, or waits as a spare for a loop to take over, until the
  // server stops.
  void Serve(net::io_context* loop);
  // Another thread for `loop`: an idle spare, or a new one while there are fewer spares
  // than serving threads (each holds a database connection).
  void HandOver(net::io_context& loop);
};

}  // namespace hx::server
