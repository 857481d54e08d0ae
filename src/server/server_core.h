#pragma once

// The parts of one application server, shared by its wiring (app_server.cpp) and its
// connections (http_session.cpp).

#include "data/signing.h"
#include "data/wire_format.h"
#include "server/app_server.h"
#include "server/authenticator.h"
#include "server/connection_limiter.h"
#include "server/outcome.h"
#include "server/replay_store.h"
#include "server/request_auth.h"
#include "server/server_log.h"
#include "server/sessions.h"
#include "server/statement_runner.h"
#include "server/supervisor.h"
#include "server/throttle.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/thread_pool.hpp>

#include <condition_variable>
#include <functional>
#include <memory>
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

// A sign-in between its decoding and its answer; the password is wiped when it goes.
struct SignInWork {
  wire::SignIn request;
  std::string ip;
  SignInWork() = default;
  SignInWork(const SignInWork&) = delete;
  SignInWork& operator=(const SignInWork&) = delete;
  ~SignInWork() { WipePassword(); }
  void WipePassword();
};

struct AppServer::Impl {
  explicit Impl(ServerOptions o);

  ServerOptions options;
  // Replaced whole by a reload; a request or connection keeps the ones it started with.
  // The accepted keys (current, then next during a rotation), and a retired one.
  std::shared_ptr<const std::vector<KeySet>> KeySets() const {
    std::lock_guard lock(reloadMutex);
    return keySets;
  }
  std::shared_ptr<ssl::context> Tls() const {
    std::lock_guard lock(reloadMutex);
    return tls;
  }
  mutable std::mutex reloadMutex;
  std::shared_ptr<const std::vector<KeySet>> keySets;
  std::shared_ptr<ssl::context> tls;  // null for plain HTTP
  ServerLog log;
  RefusalLog refusals;
  AuthThrottle throttle;
  ConnectionLimiter limiter;
  Supervisor supervisor;
  StatementRunner runner;
  NonceStore nonces;
  SessionTable sessions;
  std::shared_ptr<Authenticator> authenticator;
  // Password checks wait here, off the serving threads.
  std::optional<net::thread_pool> signInPool;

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

  // One request of a session whose MAC held with `key` (of the snapshot the request took of
  // KeySets()), on the calling thread's worker; `method` set once known.
  Outcome Process(Worker& w, std::string_view body, const std::string& nonce, std::int64_t stamp,
                  const KeySet& key, std::string_view token, std::string_view program,
                  QString& method);

  // A sign-in whose MAC held: decoded and checked up to its password (see sign_in.cpp). The
  // refusal, or nullopt with `work` ready for CheckPassword.
  std::optional<Outcome> StartSignIn(Worker& w, std::string& body, const std::string& nonce,
                                     std::int64_t stamp, const std::string& ip, SignInWork& work);
  // Checks the password on a sign-in thread; `done` is called there with the result.
  void CheckPassword(std::shared_ptr<SignInWork> work, std::function<void(AuthResult)> done);
  // The reply once the password was checked: the session, or the refusal.
  Outcome FinishSignIn(Worker& w, SignInWork& work, const AuthResult& result);

  void Accept();
  // A serving thread: runs `loop`, or waits as a spare for a loop to take over, until the
  // server stops.
  void Serve(net::io_context* loop);
  // Another thread for `loop`: an idle spare, or a new one while there are fewer spares
  // than serving threads (each holds a database connection).
  void HandOver(net::io_context& loop);
};

}  // namespace hx::server
