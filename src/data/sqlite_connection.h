#pragma once

#include "data/connection.h"

#include <mutex>

struct sqlite3;

// The embedded SQLite database through the sqlite3 library itself, with the observable
// behaviour of the SQLite3 ODBC driver: every value as text, NULL apart from empty, errors
// as "message (code)" with state HY000 and SQLite's result code as the native code.
namespace hx::sqlite {

// True when this user may write `file` and create files beside it (permissions, the
// immutable attribute and a read-only mount all count).
bool Writable(const QString& file);
// The URI that opens `file` for reading only, also where no write-ahead log can be made.
QByteArray ReadOnlyUri(const QString& file);

class Connection : public hx::Connection {
 public:
  // Opens an existing database file for reading and writing (never creates one), with
  // the busy time-out and write-ahead logging; for reading only when this user may not
  // write the file or its folder. `dataSourceName` is only reported back.
  Connection(const QString& databaseFile, int busyTimeoutMs, const QString& dataSourceName = {});
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool isOpen() const override { return db_ != nullptr; }
  void close() override;
  QString infoText(SQLUSMALLINT infoType) const override;
  const QString& dbmsName() const override { return dbmsName_; }
  ResultSet query(const QString& sql) override;
  void queryInBatches(const QString& sql, std::size_t firstRows, std::size_t batchRows,
                      const BatchSink& sink) override;
  void execute(const QString& sql) override;
  qint64 changedRows() const override { return changedRows_; }
  void cancel() override;
  // The library's handle, for functions an embedding program defines on the connection.
  sqlite3* handle() const { return db_; }
  // The write lock is taken at once: no other writer can come between what the
  // transaction reads and what it writes.
  void begin() override { execute(QStringLiteral("BEGIN IMMEDIATE")); }

 private:
  class Running;
  // Runs the one statement of `sql`; its rows go into the result when `keepRows`, or to
  // `sink` in batches when one is given.
  ResultSet run(const QString& sql, bool keepRows, const BatchSink* sink = nullptr,
                std::size_t firstRows = 0, std::size_t batchRows = 0);
  // Runs statements of the field history's own, inside a call.
  void exec(const QString& sql);

  sqlite3* db_ = nullptr;
  QString database_;
  QString dataSourceName_;
  QString dbmsName_;
  // Guards db_ and running_ against cancel() from another thread.
  mutable std::mutex mutex_;
  int running_ = 0;
  qint64 changedRows_ = -1;
};

}  // namespace hx::sqlite
