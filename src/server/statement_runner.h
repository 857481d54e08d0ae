#pragma once

#include "data/database_error.h"
#include "server/app_server.h"
#include "server/outcome.h"
#include "server/server_log.h"
#include "server/supervisor.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The signed SQL of a request, run on the serving thread's own database connection.
namespace hx::server {

// A connection that no longer reaches its database: replace it before the next use.
bool ConnectionLost(const DatabaseError& e);

// `{` outside literals, quoted names and comments: an ODBC escape, which the wire format
// does not carry. The SQLite driver scans escapes whatever SQL_ATTR_NOSCAN says, in time
// exponential in the braces, where no cancel reaches it.
bool HasBraceOutsideQuotes(const QString& sql);

class StatementRunner {
 public:
  StatementRunner(const ServerOptions& options, ServerLog& log, Supervisor& supervisor);
  ~StatementRunner();
  StatementRunner(const StatementRunner&) = delete;
  StatementRunner& operator=(const StatementRunner&) = delete;

  // The first check of the database. One that can never work throws DatabaseError; one
  // that does not answer yet is logged and waited for (see StartMonitor).
  void CheckAtStart();
  // A thread that waits for a database that did not answer, and logs when it does; it
  // also calls `everySecond` (the server's housekeeping), when given.
  void StartMonitor(std::function<void()> everySecond = {});
  void StopMonitor();
  bool databaseUp() const { return dbUp_; }

  // Runs one query or statement. A connection found lost is replaced and the work run once
  // more: a query always, a statement only when the loss showed before it was sent.
  Outcome Run(Worker& w, bool query, const QString& sql);
  // The same as the signed-in `account` (see run_as.h); an empty account runs as the server.
  Outcome Run(Worker& w, bool query, const QString& sql, const std::string& account);

  // The first row of a query the server makes for itself, as its own account (no cells
  // when there is no row); nullopt with `failed` set when the database fails.
  std::optional<QStringList> QueryRow(Worker& w, const QString& sql, Outcome& failed);
  // Whether the server's connection can take `account`'s role (nothing to check on
  // engines without roles); nullopt when so, the refusal otherwise.
  std::optional<Outcome> CheckRunAs(Worker& w, const std::string& account);
  // True when the database answers a query on the worker's connection now (within the
  // statement time-out).
  bool Ping(Worker& w);

  // The worker's connection, opened or replaced when needed; false with `failed` set when
  // the database cannot be reached.
  bool EnsureConnection(Worker& w, Outcome& failed);
  // The worker's connection was found lost, and with it every other worker's.
  void Lose(Worker& w);
  // The reply to a database error: the driver's message only, never the SQL text.
  Outcome DatabaseFailure(const DatabaseError& e);

 private:
  std::unique_ptr<Gateway> OpenGateway();
  void CheckDatabase(Gateway& g);
  void Monitor();
  void NoteDatabaseUp();
  void NoteDatabaseDown(const DatabaseError& e);

  const ServerOptions& options_;
  ServerLog& log_;
  Supervisor& supervisor_;
  // Database state, for the log: one line when it goes away and one when it is back.
  std::atomic<bool> dbUp_{false};
  // The database came up but cannot be used: said once.
  std::atomic<bool> toldUnusable_{false};
  // Moves on each loss: connections opened before it are replaced before their next use.
  std::atomic<std::uint64_t> generation_{0};
  std::thread monitor_;
  std::mutex monitorMutex_;
  std::condition_variable monitorCv_;
  bool monitorStop_ = false;
  std::function<void()> everySecond_;
};

}  // namespace hx::server
