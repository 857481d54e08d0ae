#pragma once

#include "data/signing.h"
#include "server/client_address.h"
#include "server/sessions.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The application server: serves the business object "QAX_v04.clsQAX_v04" ("Qry_Data",
// "proc_data") over HTTPS (or plain HTTP on the loopback address) and runs the signed SQL
// on its own database.
namespace hx::server {

class Authenticator;

// How a sign-in's password is checked.
enum class SignInSource {
  // The host's accounts through PAM.
  Pam,
  // A connection as the PostgreSQL role of the account, with its password.
  PostgreSqlLogin,
};

// Where the nonces of accepted requests are remembered.
enum class ReplayStore {
  // Table HX_NONCE of the server's database: holds across several servers on one database.
  Database,
  // This process only: for a single server.
  Memory,
};

struct ServerOptions {
  std::string address = "127.0.0.1";
  // 0: any free port (see AppServer::port()).
  int port = 8410;
  // ODBC connection string of the server's database.
  QString connectionString;
  // Key file in the client's format: key line, remote user key, optional factors, and
  // the request-authentication key on line 4 (required).
  QString keyFile;
  // Threads that serve requests, each with its own event loop and database connection. A
  // connection holds a thread only while one of its requests runs; idle and slow ones hold
  // none.
  int threads = 16;
  // A request still in the database after this long has its thread's other connections
  // taken over by another thread, so that one slow statement holds up nobody else.
  std::chrono::milliseconds handOverAfter{20};
  // A statement that runs longer is cancelled and reported as DB_E_ABORTLIMITREACHED.
  std::chrono::milliseconds statementTimeout{30'000};
  // HTTPS with these PEM files; both are required unless plainHttp.
  QString certFile;
  QString certKeyFile;
  // Plain HTTP, allowed only on a loopback address.
  bool plainHttp = false;

  std::size_t maxBodyBytes = 1 << 20;
  std::size_t maxHeaderBytes = 8 * 1024;
  // A query whose reply would hold more rows or bytes gets kErrReplyTooLarge, counted as
  // the rows are read: the statement stops there.
  std::size_t maxReplyRows = 100'000;
  std::size_t maxReplyBytes = 64u << 20;
  // A query with one cell larger than this gets kErrCellTooLarge, before the cell is read.
  std::size_t maxCellBytes = 16u << 20;

  // A new connection must complete its TLS handshake and first request header in this time.
  std::chrono::milliseconds headerTimeout{5'000};
  // Time for the rest of a request once its header is in, and for writing a reply.
  std::chrono::milliseconds readTimeout{10'000};
  std::chrono::milliseconds writeTimeout{10'000};
  // An idle kept-alive connection is closed after this long.
  std::chrono::milliseconds keepAliveTimeout{15'000};

  int maxConnections = 1024;
  int maxConnectionsPerAddress = 64;

  // A request's timestamp may differ from the server's clock by this much.
  std::chrono::seconds clockSkew{300};
  ReplayStore replayStore = ReplayStore::Database;
  // The memory store holds at most this many nonces; past it, requests are refused (503)
  // until older nonces expire.
  std::size_t maxMemoryNonces = 4u << 20;
  // Authentication failures, per client address, per site account and per key (see
  // ThrottleSettings): failing replies are slowed from the first score on; at the second
  // an account is refused sign-in, and an address any request that does not authenticate,
  // for blockDuration. A score falls by authFailuresBeforeBlock per failureWindow.
  int authFailuresBeforeDelay = 3;
  int authFailuresBeforeBlock = 10;
  std::chrono::milliseconds blockDuration{300'000};
  std::chrono::milliseconds failureWindow{300'000};
  std::size_t throttleEntries = 65'536;

  // Where the client's address comes from, and the balancers allowed to name it.
  ClientAddressSource clientAddress = ClientAddressSource::Peer;
  TrustedProxies trustedProxies;

  // Key rotation: a second key file whose key is accepted too, and the moment (Unix
  // seconds, 0: none) from which the key of keyFile is retired; a retired key file whose
  // requests are refused and counted against that key, never the address.
  QString nextKeyFile;
  std::int64_t keyRetiresAt = 0;
  QString retiredKeyFile;

  // Sign-in: the site accounts' passwords through PAM service pamService, or as the
  // PostgreSQL role of the account on the server's own database.
  SignInSource signIn = SignInSource::Pam;
  std::string pamService = "hx40210";
  // Where PAM finds the service's file; empty: the system's (/etc/pam.d).
  std::string pamConfigDir;
  // Replaces the one signIn names (programs that embed the server, and tests).
  std::shared_ptr<Authenticator> authenticator;
  // Threads that check passwords (PAM may wait on a directory server).
  int signInThreads = 4;
  SessionSettings sessions;
  // A session's grant of a program is looked up again after this long.
  std::chrono::seconds grantCacheFor{60};

  // The server's log lines; stderr when empty. Called from several threads, one call at a
  // time.
  std::function<void(const QString&)> log;
};

class AppServer {
 public:
  // Reads the key file and the certificate. Throws FileError or std::runtime_error (with a
  // message that names what is wrong).
  explicit AppServer(ServerOptions options);
  ~AppServer();
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  // Checks the database, binds and serves on background threads. A database that cannot
  // work (no such file, refused log-in, missing tables) throws DatabaseError; one whose
  // server does not answer yet is waited for while the server runs. Throws
  // std::runtime_error when it cannot bind.
  void Start();
  // Reads the key file and the certificate that `next` names again and installs them:
  // new connections and requests use them, open connections go on with the certificate
  // they were made with. The other settings take effect after a restart; those that
  // differ in `next` are returned (by their option names) and logged. Throws like the
  // constructor, changing nothing.
  QStringList Reload(const ServerOptions& next);
  // Stops accepting, cancels the statements that run, lets their replies go out for a
  // moment, closes the connections and joins the threads. Idempotent.
  void Stop();
  // The bound port (useful with port 0); 0 before Start().
  int port() const;
  bool https() const;
  // True while the database answers.
  bool databaseUp() const;

  // Public only so that the connection sessions in the implementation can name it.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// True when `e` says that the database server could not be reached (not running yet,
// starting up, shutting down), as opposed to a database that can never work as configured.
bool DatabaseNotAnswering(const QString& sqlState, const QString& message);

}  // namespace hx::server
