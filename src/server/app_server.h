#pragma once

#include "data/signing.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// The application server: serves the business object "QAX_v04.clsQAX_v04" ("Qry_Data",
// "proc_data") over HTTP or HTTPS and runs the signed SQL on its own database.
namespace hx::server {

struct ServerOptions {
  std::string address = "127.0.0.1";
  // 0: any free port (see AppServer::port()).
  int port = 8410;
  // ODBC connection string of the server's database.
  QString connectionString;
  // Key file in the client's format: key line, remote user key, optional factors.
  QString keyFile;
  // Worker threads; each has its own database connection and serves one client
  // connection at a time.
  int threads = 16;
  // A statement that runs longer is cancelled and reported as DB_E_ABORTLIMITREACHED.
  std::chrono::milliseconds statementTimeout{30'000};
  // HTTPS when both are given (PEM files).
  QString certFile;
  QString certKeyFile;
  // Largest request body accepted.
  std::size_t maxBodyBytes = 1 << 20;
  // A client that sends nothing for this long is dropped.
  std::chrono::milliseconds readTimeout{10'000};
  std::chrono::milliseconds writeTimeout{10'000};
  // An idle kept-alive client connection is closed after this long.
  std::chrono::seconds keepAliveTimeout{5};
  // One line per request and the server's own notices; stderr when empty. Called from
  // worker threads, one call at a time.
  std::function<void(const QString&)> log;
};

class AppServer {
 public:
  // Reads the key file and checks the certificate. Throws FileError or
  // std::runtime_error (with a message that names what is wrong).
  explicit AppServer(ServerOptions options);
  ~AppServer();
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  // Opens the first database connection, binds and serves on a background thread.
  // Throws DatabaseError or std::runtime_error when it cannot.
  void Start();
  // Stops accepting, finishes the requests in hand and joins the threads. Idempotent.
  void Stop();
  // The bound port (useful with port 0); 0 before Start().
  int port() const;
  bool https() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hx::server
