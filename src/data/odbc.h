#pragma once

#include "data/result_set.h"

#include <QString>

#include <sql.h>
#include <sqlext.h>

#include <memory>

// Thin RAII layer over the ODBC C API. Narrow (char) calls with UTF-8 text throughout:
// the SQLite3 driver corrupts Chinese text through the wide calls unless LC_CTYPE is UTF-8.
namespace hx::odbc {

// The process-wide ODBC environment (ODBC 3), created on first use.
SQLHENV Environment();

class Connection {
 public:
  // SQLDriverConnect with the connection string unchanged. Throws DatabaseError.
  explicit Connection(const QString& connectionString);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool isOpen() const { return dbc_ != SQL_NULL_HDBC; }
  // Frees statements' handles first; safe to call twice.
  void close();

  SQLHDBC handle() const { return dbc_; }
  // SQLGetInfo of a text item (e.g. SQL_DBMS_NAME); empty when the driver has none.
  QString infoText(SQLUSMALLINT infoType) const;
  // SQL_DBMS_NAME, read once at connect.
  const QString& dbmsName() const { return dbmsName_; }

  // Runs `sql` and reads every row it returns. Throws DatabaseError.
  ResultSet query(const QString& sql);
  // Runs `sql` and discards any rows. Throws DatabaseError.
  void execute(const QString& sql);

  // Asks the statement running on this connection, if any, to stop; callable from another
  // thread (the application server's statement time-out).
  void cancel();

  // Statements stop returning rows after this many (SQL_ATTR_MAX_ROWS); 0: no limit.
  void setMaxRows(SQLULEN rows) { maxRows_ = rows; }
  SQLULEN maxRows() const { return maxRows_; }

 private:
  SQLULEN maxRows_ = 0;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  QString dbmsName_;
  // The driver lets bound columns be read again with SQLGetData (read once at connect).
  bool getDataOnBound_ = false;
};

// DatabaseError from the diagnostics of a handle (first record), with `what` as context
// when the driver gives none.
[[noreturn]] void ThrowDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, const QString& what);

}  // namespace hx::odbc
