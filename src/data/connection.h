#pragma once

#include "data/result_set.h"

#include <QString>

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace hx {

// One open connection of direct mode, whichever layer serves it: the ODBC driver manager,
// or the sqlite3 library itself for the embedded SQLite database.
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
  // Runs `sql` and discards any rows. Throws DatabaseError.
  virtual void execute(const QString& sql) = 0;
  // Rows the last execute() inserted, updated or deleted; -1 when the layer cannot tell.
  virtual qint64 changedRows() const { return -1; }
  // Asks the statement running on this connection, if any, to stop; callable from another
  // thread (the application server's statement time-out).
  virtual void cancel() = 0;

  // Queries stop returning rows after this many (the application server's reply cap, one
  // past it to tell an oversized result); 0: no limit.
  void setMaxRows(std::size_t rows) { maxRows_ = rows; }
  std::size_t maxRows() const { return maxRows_; }

 private:
  std::size_t maxRows_ = 0;
};

// Milliseconds a SQLite statement waits for another connection's lock before it fails.
inline constexpr int kDefaultBusyTimeoutMs = 5000;

// Opens a connection string of direct mode. Driver=SQLite3 is served by the sqlite3
// library, unless the string says Backend=ODBC; every other driver goes through ODBC.
// A SQLite database file must exist: it is never created here. BusyTimeout=ms sets how
// long a statement waits for a lock (default kDefaultBusyTimeoutMs; the driver's own
// Timeout=ms is honoured the same way). Throws DatabaseError.
std::unique_ptr<Connection> OpenConnection(const QString& connectionString);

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
