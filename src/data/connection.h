#pragma once

#include "data/history_chain.h"
#include "data/result_set.h"

#include <QString>

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace hx {

// One open connection of direct mode, whichever layer serves it: the ODBC driver manager,
// the sqlite3 library itself for the embedded SQLite database, or libpq for PostgreSQL.
class Connection {
 public:
  virtual ~Connection() = default;

  virtual bool isOpen() const = 0;
  // Safe to call twice.
  virtual void close() = 0;
  // The text answer to an SQLGetInfo item (SQL_DBMS_NAME, SQL_DATABASE_NAME,
  // SQL_DATA_SOURCE_NAME, ...); empty when there is none or the connection is closed.
  virtual QString infoText(SQLUSMALLINT infoType) const = 0;
  // SQL_DBMS_NAME, read once at connect.
  virtual const QString& dbmsName() const = 0;
  // Runs `sql` and reads every row it returns. Throws DatabaseError.
  virtual ResultSet query(const QString& sql) = 0;
  // Takes one batch of queryInBatches; false stops the reading there.
  using BatchSink = std::function<bool(ResultSet&& batch)>;
  // Runs `sql` and hands its rows to `sink` as they are read, in order: at most `firstRows`
  // in the first batch, about `batchRows` in each after it; a result without rows comes as
  // one empty batch. The layers that read row by row (sqlite3, libpq) stream; the others
  // hand the whole result as one batch. Throws DatabaseError.
  virtual void queryInBatches(const QString& sql, std::size_t firstRows, std::size_t batchRows,
                              const BatchSink& sink) {
    (void)firstRows;
    (void)batchRows;
    sink(query(sql));
  }
  // Runs `sql` and discards any rows. Throws DatabaseError.
  virtual void execute(const QString& sql) = 0;
  // Rows the last execute() inserted, updated or deleted; -1 when the layer cannot tell.
  virtual qint64 changedRows() const { return -1; }
  // Asks the statement running on this connection, if any, to stop; callable from another
  // thread (the application server's statement time-out).
  virtual void cancel() = 0;
  // Who the following writes are made for, for the field history: on SQLite each write then
  // runs with its HX_CONTEXT and seals the history in its own transaction; on PostgreSQL
  // the program becomes the session's application_name. Throws DatabaseError.
  virtual void setActingUser(const ActingUser& user) { actingUser_ = user; }
  const std::optional<ActingUser>& actingUser() const { return actingUser_; }

  // A transaction of the caller's: what runs from begin() to commit() is kept, or taken
  // back by rollback(), as one. Each throws DatabaseError. By default BEGIN, COMMIT and
  // ROLLBACK are sent as statements.
  virtual void begin() { execute(QStringLiteral("BEGIN")); }
  virtual void commit() { execute(QStringLiteral("COMMIT")); }
  virtual void rollback() { execute(QStringLiteral("ROLLBACK")); }

  // Queries stop returning rows after this many (the application server's reply cap, one
  // past it to tell an oversized result); 0: no limit.
  void setMaxRows(std::size_t rows) { maxRows_ = rows; }
  std::size_t maxRows() const { return maxRows_; }
  // The application server's bounds on the memory of one query, checked while its rows
  // are read: a query whose cells come to more than `bytes` stops there with
  // kResultTooLarge, and one with a cell of more than `cellBytes` stops before reading
  // it with kCellTooLarge (a blob as its X'...' text). 0: no limit.
  void setMaxBytes(std::size_t bytes, std::size_t cellBytes) {
    maxBytes_ = bytes;
    maxCellBytes_ = cellBytes;
  }
  std::size_t maxBytes() const { return maxBytes_; }
  std::size_t maxCellBytes() const { return maxCellBytes_; }

  // Throw the DatabaseError of the limits above.
  [[noreturn]] void resultTooLarge() const;
  [[noreturn]] void cellTooLarge() const;

 protected:
  std::optional<ActingUser> actingUser_;

 private:
  std::size_t maxRows_ = 0;
  std::size_t maxBytes_ = 0;
  std::size_t maxCellBytes_ = 0;
};

// The native codes of the DatabaseError of a query stopped at a limit of setMaxBytes();
// the wire format's kErrReplyTooLarge and kErrCellTooLarge.
inline constexpr qint32 kResultTooLarge = static_cast<qint32>(0x8007007A);
inline constexpr qint32 kCellTooLarge = static_cast<qint32>(0x800700DF);

// Milliseconds a SQLite statement waits for another connection's lock before it fails.
inline constexpr int kDefaultBusyTimeoutMs = 5000;

// Opens a connection string of direct mode. Driver=SQLite3 is served by the sqlite3
// library and Driver=PostgreSQL Unicode by libpq (Server, Port, Database, Uid, Pwd, SSLmode;
// a string with a DSN or any option of the driver's own stays with the driver), unless the
// string says Backend=ODBC; every other driver goes through ODBC.
// A SQLite database file must exist: it is never created here. BusyTimeout=ms sets how
// long a statement waits for a lock (default kDefaultBusyTimeoutMs; the driver's own
// Timeout=ms is honoured the same way). Throws DatabaseError.
std::unique_ptr<Connection> OpenConnection(const QString& connectionString);
// True when OpenConnection serves the string through libpq rather than an ODBC driver.
bool ServedByLibpq(const QString& connectionString);

// The value of the attribute `key` (any case) of an ODBC connection string, braces taken
// off; nullopt when the string has none.
std::optional<QString> ConnectionAttribute(const QString& connectionString, QLatin1String key);

// `connectionString` without its user and password attributes (UID, USERNAME, USER, PWD,
// PASSWORD), followed by UID and PWD holding `user` and `password`, the password in braces
// (the user too when it holds ';', a brace or surrounding blanks). Built in one
// buffer of its own, so that no stray copy of the password is left behind: the caller
// wipes the result once it is done with it.
QString WithCredentials(const QString& connectionString, const QString& user,
                        const QString& password);

// The value of the attribute `key` (any case) of an ODBC connection string, braces taken
// off; nullopt when the string has none.
std::optional<QString> ConnectionAttribute(const QString& connectionString, QLatin1String key);

// `connectionString` without its user and password attributes (UID, USERNAME, USER, PWD,
// PASSWORD), followed by UID and PWD holding `user` and `password` in braces. Built in one
// buffer of its own, so that no stray copy of the password is left behind: the caller
// wipes the result once it is done with it.
QString WithCredentials(const QString& connectionString, const QString& user,
                        const QString& password);

// The database file of a connection string served as SQLite (either layer); empty for
// other drivers and for an in-memory database.
QString SqliteDatabaseFile(const QString& connectionString);

}  // namespace hx
