/*
 * Runs SQL on the calling worker's own database connection and turns each result or database error
 * into an Outcome. Run, Ping, QueryRow and CheckRunAs get the connection from EnsureConnection;
 * when an error shows it lost, Lose drops it and moves the shared generation_ on, so that other
 * workers replace theirs before their next use. Run and Ping put BeginStatement and EndStatement
 * around the work, which lets the supervisor cancel it. The monitor thread probes over connections
 * of its own while dbUp_ is false.
 */
#include "server/statement_runner.h"

#include "data/query_helpers.h"
#include "data/wire_format.h"
#include "server/run_as.h"

#include <QRegularExpression>

#include <chrono>

// DatabaseFailure passes a non-zero native code on as the reply's error code unchanged, so these
// codes must have the same values on both sides.
static_assert(hx::kResultTooLarge == hx::wire::kErrReplyTooLarge);
static_assert(hx::kCellTooLarge == hx::wire::kErrCellTooLarge);

namespace hx::server {

// Two tests must both pass: a connection or time-out state, then a known phrase in the message.
// 08001 with "Connection refused" gives true, 08001 with "password authentication failed" gives
// false. A message with no known phrase gives false as well, and CheckAtStart then throws.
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
  // Tested before the transient words because one message can hold both, such as "could not
  // connect" followed by a refused password.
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

// The PostgreSQL ODBC driver reads a whole result into its own memory before it returns the
// first row, unless it reads through a cursor in blocks: then the server's count of rows
// and bytes stops the reading at the reply cap. A setting of the operator's own stays.
// libpq needs none: with a row cap it reads a row at a time.
QString ReadInBlocks(const QString& connectionString) {
  if (ServedByLibpq(connectionString)) return connectionString;
  // Lower case serves the matching alone: the string handed on keeps its case, which a password in
  // it depends on.
  const QString lower = connectionString.toLower();
  // The key must start the string or follow a semicolon, and [^;]* keeps the match within its
  // value, so "postgres" in a later setting such as the database name does not count.
  static const QRegularExpression driver(
      QStringLiteral(R"((^|;)\s*driver\s*=\s*\{?[^;]*postgres)"));
  if (!driver.match(lower).hasMatch() || lower.contains(QLatin1String("usedeclarefetch"))) {
    return connectionString;
  }
  QString s = connectionString;
  // "Driver={PostgreSQL Unicode};Server=db" gets a semicolon first, or the new setting would
  // become part of the server's name.
  if (!s.endsWith(QLatin1Char(';'))) s += QLatin1Char(';');
  return s + QStringLiteral("UseDeclareFetch=1;Fetch=1000");
}

bool TimedOutState(const QString& sqlState) {
  // Operation cancelled, timeout expired.
  return sqlState == QLatin1String("HY008") || sqlState == QLatin1String("HYT00");
}

}  // namespace

// Some losses come under a state outside class 08, such as PostgreSQL's 57P01 "terminating
// connection due to administrator command", hence the look at the text.
bool ConnectionLost(const DatabaseError& e) {
  if (e.sqlState().startsWith(QLatin1String("08"))) return true;
  const QString lower = e.message().toLower();
  return lower.contains(QLatin1String("server closed the connection")) ||
         lower.contains(QLatin1String("terminating connection")) ||
         lower.contains(QLatin1String("no connection to the server")) ||
         lower.contains(QLatin1String("connection dead"));
}

bool HasBraceOutsideQuotes(const QString& sql) {
  const qsizetype n = sql.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = sql[i];
    // A doubled quote needs no case of its own: 'it''s' is read as two literals back to back. An
    // unclosed literal runs to the end of the text, and the result is false.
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

StatementRunner::StatementRunner(const ServerOptions& options, ServerLog& log,
                                 Supervisor& supervisor)
    : options_(options), log_(log), supervisor_(supervisor) {}

// The thread uses the members, and destroying a std::thread that is still joinable ends the
// process.
StatementRunner::~StatementRunner() { StopMonitor(); }

void StatementRunner::NoteDatabaseUp() {
  // The exchange returns the old value, so when several workers find the database back at once,
  // one of them logs it.
  if (!dbUp_.exchange(true)) log_.Log(QStringLiteral("database reachable"));
}

void StatementRunner::NoteDatabaseDown(const DatabaseError& e) {
  if (dbUp_.exchange(false)) {
    log_.Log(QStringLiteral("database unreachable: [%1] %2").arg(e.sqlState(), e.message()));
  }
  // Cuts the monitor's one-second wait short, so that its first probe follows at once.
  monitorCv_.notify_one();
}

std::unique_ptr<Gateway> StatementRunner::OpenGateway() {
  auto gateway = std::make_unique<Gateway>();
  gateway->OpenDirect(ReadInBlocks(options_.connectionString));
  // One row past the limit tells an oversized reply from one exactly at it.
  if (Connection* connection = gateway->DbConnection()) {
    connection->setMaxRows(static_cast<std::size_t>(options_.maxReplyRows) + 1);
    connection->setMaxBytes(options_.maxReplyBytes, options_.maxCellBytes);
  }
  return gateway;
}

// The tables the client reads, and the nonce table.
void StatementRunner::CheckDatabase(Gateway& g) {
  // A count fails when its table is absent or unreadable, and that error goes to the caller.
  for (const char* table : {"FNC01", "HXM00"}) {
    g.OpenQuery(QStringLiteral("select Count(*) from %1").arg(QLatin1String(table)));
    g.ReleaseResult();
  }
  if (options_.replayStore != ReplayStore::Database) return;
  try {
    // The condition matches no row: the query shows that the table exists without counting its
    // contents.
    g.OpenQuery(QStringLiteral("SELECT COUNT(*) FROM HX_NONCE WHERE 1 = 0"));
    // Whatever the error was, the table is taken to be missing. If creating it fails too, the
    // caller gets that second error.
    g.ReleaseResult();
  } catch (const DatabaseError&) {
    g.ReleaseResult();
    // Created here for databases set up before the table was in the schema.
    g.ExecuteStatement(
        QStringLiteral("CREATE TABLE HX_NONCE (NONCE VARCHAR(32) NOT NULL PRIMARY KEY, SEEN_AT "
                       "DECIMAL(19,0) NOT NULL)"));
  }
}

// Works on a connection of its own, closed again on return. When the database does not answer,
// dbUp_ stays false, which is what sets the monitor probing.
void StatementRunner::CheckAtStart() {
  try {
    std::unique_ptr<Gateway> first = OpenGateway();
    CheckDatabase(*first);
    dbUp_ = true;
  } catch (const DatabaseError& e) {
    if (!DatabaseNotAnswering(e.sqlState(), e.message())) throw;
    log_.Log(QStringLiteral("database not reachable yet, waiting for it: [%1] %2")
                 .arg(e.sqlState(), e.message()));
  }
}

// Not to be called while a monitor runs: assigning to a joinable std::thread ends the process. The
// fields are set before the thread exists, so it sees them without a lock.
void StatementRunner::StartMonitor(std::function<void()> everySecond) {
  monitorStop_ = false;
  everySecond_ = std::move(everySecond);
  monitor_ = std::thread([this] { Monitor(); });
}

void StatementRunner::StopMonitor() {
  if (!monitor_.joinable()) return;
  {
    // Under the lock the flag cannot change between the monitor's test of it and its wait, where
    // the notify would be missed.
    std::lock_guard lock(monitorMutex_);
    monitorStop_ = true;
  }
  monitorCv_.notify_all();
  monitor_.join();
}

void StatementRunner::Monitor() {
  std::unique_lock lock(monitorMutex_);
  while (!monitorStop_) {
    // There is no predicate, so a notify or a spurious wake-up simply makes a pass early,
    // everySecond_ included.
    monitorCv_.wait_for(lock, std::chrono::seconds(1));
    if (monitorStop_) continue;
    // Called with monitorMutex_ held: the callback must not call StopMonitor, which takes the same
    // lock and joins this very thread.
    if (everySecond_) everySecond_();
    if (dbUp_) continue;
    // Opening a connection can take long. Without the lock StopMonitor can set its flag meanwhile,
    // though its join still waits for the probe to end.
    lock.unlock();
    try {
      std::unique_ptr<Gateway> g = OpenGateway();
      CheckDatabase(*g);
      NoteDatabaseUp();
    } catch (const DatabaseError& e) {
      // A database that still does not answer is tried again without a log line on each pass.
      if (!DatabaseNotAnswering(e.sqlState(), e.message())) {
        if (!toldUnusable_.exchange(true)) {
          log_.Log(
              QStringLiteral("database cannot be used: [%1] %2").arg(e.sqlState(), e.message()));
        }
      }
    }
    lock.lock();
  }
}

Outcome StatementRunner::DatabaseFailure(const DatabaseError& e) {
  // A native code of 0 carries no information, so the unspecified error code stands in for it.
  Outcome o = ErrorOutcome(200, e.nativeCode() != 0 ? e.nativeCode() : wire::kErrUnspecified,
                           e.message(), e.sqlState());
  o.summary += QStringLiteral(" [%1] %2").arg(e.sqlState(), Printable(e.message()));
  return o;
}

bool StatementRunner::EnsureConnection(Worker& w, Outcome& failed) {
  if (w.gateway && w.generation != generation_) w.gateway.reset();
  if (w.gateway) return true;
  try {
    // Read before the connection is opened. If another worker calls Lose meanwhile, say from 4 to
    // 5, this connection keeps 4 and is replaced at its next use; read afterwards, a connection
    // from before the loss could pass as current.
    w.generation = generation_;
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

// Touches no other worker's gateway: each compares its generation in EnsureConnection and drops
// its connection on its own thread.
void StatementRunner::Lose(Worker& w) {
  w.gateway.reset();
  ++generation_;
}

bool StatementRunner::Ping(Worker& w) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Outcome failed;
    if (!EnsureConnection(w, failed)) return false;
    Gateway& g = *w.gateway;
    supervisor_.BeginStatement(w, g.DbConnection());
    try {
      g.OpenQuery(QStringLiteral("SELECT 1"));
      Supervisor::EndStatement(w);
      g.ReleaseResult();
      NoteDatabaseUp();
      return true;
    } catch (const DatabaseError& e) {
      // Must come before Lose: the supervisor holds a bare pointer to the connection until
      // EndStatement clears it.
      Supervisor::EndStatement(w);
      g.ReleaseResult();
      if (!ConnectionLost(e)) return false;
      // A connection left from before a database restart says nothing of the database.
      Lose(w);
    }
  }
  return false;
}

Outcome StatementRunner::Run(Worker& w, bool query, const QString& sql) {
  return Run(w, query, sql, std::string());
}

std::optional<QStringList> StatementRunner::QueryRow(Worker& w, const QString& sql,
                                                     Outcome& failed) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!EnsureConnection(w, failed)) return std::nullopt;
    Gateway& g = *w.gateway;
    try {
      g.OpenQuery(sql);
      const ResultSet& rows = g.SharedResult();
      QStringList row;
      // With no row the loop does not start and the list stays empty. A NULL cell becomes an empty
      // string, so the caller cannot tell the two apart.
      for (int k = 0; rows.recordCount() > 0 && k < rows.columnCount(); ++k) {
        row << rows.cell(0, k).value_or(QString());
      }
      g.ReleaseResult();
      return row;
    } catch (const DatabaseError& e) {
      g.ReleaseResult();
      if (ConnectionLost(e)) {
        Lose(w);
        // A second loss in a row is reported as the database's failure.
        if (attempt == 0) continue;
      }
      failed = DatabaseFailure(e);
      return std::nullopt;
    }
  }
  failed = ErrorOutcome(200, wire::kErrUnspecified, QStringLiteral("資料庫連線中斷"));
  return std::nullopt;
}

std::optional<Outcome> StatementRunner::CheckRunAs(Worker& w, const std::string& account) {
  Outcome failed;
  if (!EnsureConnection(w, failed)) return failed;
  Gateway& g = *w.gateway;
  if (PrepareRunAs(*g.DbConnection(), &w.requestUser, w.userFunctionOn) != RunAs::Role) {
    return std::nullopt;
  }
  // Taking the role and giving it back is the whole test; none of the account's own SQL is run.
  try {
    g.ExecuteStatement(SetRoleSql(QString::fromStdString(account)));
    g.ExecuteStatement(QStringLiteral("RESET ROLE"));
    return std::nullopt;
  } catch (const DatabaseError& e) {
    g.ReleaseResult();
    if (ConnectionLost(e)) Lose(w);
    Outcome o = ErrorOutcome(403, wire::kErrAccessDenied,
                             QStringLiteral("應用程式伺服器無法以帳號 %1 執行 SQL，請洽系統管理者")
                                 .arg(QString::fromStdString(account)));
    o.summary +=
        QStringLiteral(" (cannot SET ROLE: [%1] %2)").arg(e.sqlState(), Printable(e.message()));
    return o;
  }
}

// Each attempt gets a connection, takes on the account, runs the SQL under the supervisor's watch
// and gives the account up again. Up to the BeginStatement call nothing of the caller's SQL has
// been sent, so a loss found there allows a second attempt even for a write.
Outcome StatementRunner::Run(Worker& w, bool query, const QString& sql,
                             const std::string& account) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Outcome failed;
    if (!EnsureConnection(w, failed)) return failed;
    Gateway& g = *w.gateway;
    const RunAs runAs = account.empty()
                            ? RunAs::Server
                            : PrepareRunAs(*g.DbConnection(), &w.requestUser, w.userFunctionOn);
    if (runAs == RunAs::Role) {
      // The role may not be changed by the statement itself, nor text run as SQL unseen.
      if (MayChangeRole(sql)) {
        Outcome o =
            ErrorOutcome(400, wire::kErrInvalidRequest, QStringLiteral("SQL 不可變更執行的角色"));
        o.summary += QStringLiteral(" (role change refused)");
        return o;
      }
      // Also proves the connection alive before a statement, as SELECT 1 does below.
      try {
        g.ExecuteStatement(SetRoleSql(QString::fromStdString(account)));
      } catch (const DatabaseError& e) {
        g.ReleaseResult();
        if (ConnectionLost(e) && attempt == 0) {
          Lose(w);
          continue;
        }
        return DatabaseFailure(e);
      }
    } else if (!query) {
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
    // Whatever the statement came to, the connection is the server's own again after it.
    struct Restore {
      StatementRunner& runner;
      Worker& w;
      RunAs runAs;
      ~Restore() {
        w.requestUser.clear();
        if (runAs != RunAs::Role || !w.gateway) return;
        try {
          w.gateway->ExecuteStatement(QStringLiteral("RESET ROLE"));
        } catch (const DatabaseError&) {
          // A connection that cannot even do this is not used again.
          runner.Lose(w);
        }
      }
    } restore{*this, w, runAs};
    // Set once restore exists, so that its destructor is sure to clear it.
    if (runAs == RunAs::UserFunction) w.requestUser = account;
    supervisor_.BeginStatement(w, g.DbConnection());
    try {
      Outcome o;
      if (query) {
        g.OpenQuery(sql);
        Supervisor::EndStatement(w);
        const ResultSet& rows = g.SharedResult();
        // With a limit of 1000 the connection reads at most 1001 rows: 1000 pass, 1001 are
        // refused.
        if (static_cast<std::size_t>(rows.recordCount()) > options_.maxReplyRows) {
          g.ReleaseResult();
          o = ErrorOutcome(200, wire::kErrReplyTooLarge,
                           QStringLiteral("查詢結果超過 %1 列的上限").arg(options_.maxReplyRows));
        } else {
          o.body = wire::EncodeResult(rows);
          o.summary = QStringLiteral("ok rows=%1").arg(rows.recordCount());
          g.ReleaseResult();
          // The reader's byte cap counts what comes from the database; the encoded reply can have
          // another size and is measured again.
          if (o.body.size() > options_.maxReplyBytes) {
            o = ErrorOutcome(
                200, wire::kErrReplyTooLarge,
                QStringLiteral("查詢結果超過 %1 位元組的上限").arg(options_.maxReplyBytes));
          }
        }
      } else {
        const bool done = g.ExecuteStatement(sql);
        Supervisor::EndStatement(w);
        o.body = wire::EncodeResult(done, g.LastRowCount());
        o.summary = done ? QStringLiteral("true") : QStringLiteral("false");
      }
      NoteDatabaseUp();
      return o;
    } catch (const DatabaseError& e) {
      // Ends the watch before anything else, so no late cancel hits the clean-up, and tells
      // whether the supervisor had cancelled.
      const bool cancelled = Supervisor::EndStatement(w);
      g.ReleaseResult();
      // Stopped while its rows were read: its own error, whatever else happened meanwhile.
      if (e.nativeCode() == kResultTooLarge || e.nativeCode() == kCellTooLarge) {
        return DatabaseFailure(e);
      }
      // Asked before the time-out, since a cancel at shutdown sets the same flag and would be
      // reported as a statement that ran too long.
      if (cancelled && supervisor_.cancellingAll()) {
        Outcome o =
            ErrorOutcome(200, wire::kErrUnspecified, QStringLiteral("伺服器正在停止，SQL 已被中止"),
                         QStringLiteral("HY008"));
        o.summary += QStringLiteral(" cancelled: server stopping");
        return o;
      }
      // The flag covers drivers that report a cancel under another state, such as PostgreSQL's
      // 57014. A fractional limit stays readable: 1500 ms is shown as 1.5.
      if (cancelled || TimedOutState(e.sqlState())) {
        const double seconds = std::chrono::duration<double>(options_.statementTimeout).count();
        Outcome o = ErrorOutcome(
            200, wire::kErrStatementTimeout,
            QStringLiteral("SQL 執行超過 %1 秒，已被中止（%2）").arg(seconds).arg(e.message()),
            QStringLiteral("HYT00"));
        o.summary += QStringLiteral(" statement time-out");
        return o;
      }
      if (ConnectionLost(e)) {
        Lose(w);
        // A write is not repeated, as it may have been carried out before the connection broke.
        if (query && attempt == 0) continue;
      }
      return DatabaseFailure(e);
    }
  }
  return ErrorOutcome(200, wire::kErrUnspecified, QStringLiteral("資料庫連線中斷"));
}

}  // namespace hx::server
