#pragma once

#include "data/connection.h"
#include "data/result_set.h"

#include <QString>

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <memory>
#include <mutex>

// Thin RAII layer over the ODBC C API. Narrow (char) calls with UTF-8 text throughout:
// the SQLite3 driver corrupts Chinese text through the wide calls unless LC_CTYPE is UTF-8.
namespace hx::odbc {

// The process-wide ODBC environment (ODBC 3), created on first use.
SQLHENV Environment();

class Connection : public hx::Connection {
 public:
  // SQLDriverConnect with the connection string unchanged. Throws DatabaseError.
  explicit Connection(const QString& connectionString);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool isOpen() const override { return dbc_ != SQL_NULL_HDBC; }
  // Frees the statement handle first; safe to call twice.
  void close() override;

  SQLHDBC handle() const { return dbc_; }
  // SQLGetInfo of a text item (e.g. SQL_DBMS_NAME); empty when the driver has none.
  QString infoText(SQLUSMALLINT infoType) const override;
  const QString& dbmsName() const override { return dbmsName_; }

  ResultSet query(const QString& sql) override;
  void execute(const QString& sql) override;
  qint64 changedRows() const override { return changedRows_; }
  void cancel() override;
  // Through the driver's own transaction control (autocommit off, SQLEndTran), which every
  // driver offers whatever its SQL dialect calls a transaction.
  void begin() override;
  void commit() override;
  void rollback() override;
  void setActingUser(const ActingUser& user) override;

  // maxRows() reaches the driver as SQL_ATTR_MAX_ROWS.

  // The one statement handle of this connection, allocated on first use and reused by
  // every call (allocating one per call costs the driver manager's handle lock each
  // time), marked as running until released: cancel() reaches it only then.
  SQLHSTMT acquireStatement();
  void releaseStatement();

 private:
  // execute() without the field history's context.
  void executePlain(const QString& sql);

  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  std::size_t appliedMaxRows_ = 0;
  // Guards stmt_ and running_ (a call is using the handle) against cancel() from another
  // thread.
  std::mutex statementMutex_;
  bool running_ = false;
  QString dbmsName_;
  // The driver lets bound columns be read again with SQLGetData (read once at connect).
  bool getDataOnBound_ = false;
  qint64 changedRows_ = -1;
};

// SQLGetInfo of a text item of a connection handle; empty when the driver has none.
QString InfoText(SQLHDBC handle, SQLUSMALLINT infoType);

// DatabaseError from the diagnostics of a handle (first record), with `what` as context
// when the driver gives none.
[[noreturn]] void ThrowDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, const QString& what);

}  // namespace hx::odbc
