#pragma once

#include "data/connection.h"

#include <QByteArray>
#include <QString>

#include <mutex>

struct pg_conn;
struct pg_cancel;

// PostgreSQL through libpq itself, with the observable behaviour of the psqlodbc Unicode
// driver: every value as the driver's text (booleans 1/0, bytea as bare hex, time stamps
// without their zone), NULL apart from empty, and errors with the driver's states, native
// codes and wording.
namespace hx::pg {

// What a connection string says about the server; an empty value leaves libpq its
// default (the local socket, the desktop user, PGPASSWORD or ~/.pgpass, ...).
struct Settings {
  QString host;
  QString port;
  QString database;
  QString user;
  QString password;
  QString sslMode;
  QString dataSourceName;  // only reported back
};

// The libpq connection text for `settings`: every value quoted by libpq's rules, the
// client encoding UTF-8, and the driver's default SSL mode (disable) when none is given.
QByteArray ConnInfo(const Settings& settings);

class Connection : public hx::Connection {
 public:
  // Connects at once. `connectionString` only keeps its password out of messages.
  // Throws DatabaseError.
  Connection(const Settings& settings, const QString& connectionString);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool isOpen() const override { return conn_ != nullptr; }
  void close() override;
  QString infoText(SQLUSMALLINT infoType) const override;
  const QString& dbmsName() const override { return dbmsName_; }
  ResultSet query(const QString& sql) override;
  void queryInBatches(const QString& sql, std::size_t firstRows, std::size_t batchRows,
                      const BatchSink& sink) override;
  void execute(const QString& sql) override;
  void cancel() override;
  qint64 changedRows() const override { return changedRows_; }
  void setActingUser(const ActingUser& user) override;

 private:
  class Running;
  // Rows go into the result when `keepRows`, or to `sink` in batches when one is given.
  ResultSet run(const QString& sql, bool keepRows, const BatchSink* sink = nullptr,
                std::size_t firstRows = 0, std::size_t batchRows = 0);

  pg_conn* conn_ = nullptr;
  pg_cancel* cancel_ = nullptr;
  QString dataSourceName_;
  QString dbmsName_;
  // Guards cancel_ and running_ against cancel() from another thread.
  mutable std::mutex mutex_;
  bool running_ = false;
  qint64 changedRows_ = -1;
};

}  // namespace hx::pg
