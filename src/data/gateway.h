#pragma once

#include "data/connection.h"
#include "data/remote.h"
#include "data/result_set.h"
#include "data/signing.h"

#include <QString>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

namespace hx {

enum : qint16 { kDataModeNone = 0, kDataModeDirect = 2, kDataModeRemote = 3 };

// Every query and statement of the program passes through here, in the mode chosen at
// start-up. One shared result set: a caller finishes reading before it starts the next request.
class Gateway {
 public:
  Gateway();
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  qint16 DataMode() const { return dataMode_; }

  // Direct mode: opens a new DbConnection in place of any earlier one (see OpenConnection
  // for which layer serves it). Throws DatabaseError. A connection that breaks later (the
  // server restarted, the SQLite file deleted or replaced) is reopened from the same string
  // by the next request.
  void OpenDirect(const QString& connectionString);
  // Remote mode: requests go to the business object at `address`, signed with `keys`.
  void UseRemote(const QString& address, const SigningKeys& keys);
  // Remote mode: the suite user and the program the requests are made for (the server's
  // sign-in and program grant).
  void SetRemoteIdentity(const QString& userId, const QString& program) {
    remoteUserId_ = userId;
    remoteProgram_ = program;
  }
  // The data-service client used in remote mode (default: HTTP).
  void SetRemoteSpaceFactory(RemoteSpaceFactory factory);
  // What opens (and reopens) DbConnection from the connection string (default:
  // OpenConnection); set before OpenDirect.
  using ConnectionOpener = std::function<std::unique_ptr<Connection>(const QString&)>;
  void SetConnectionOpener(ConnectionOpener opener);

  Connection* DbConnection() const { return dbConnection_.get(); }
  // Direct mode: one more connection, opened from the same string as DbConnection, for a
  // reading of its own (a list read in batches in another thread); nullptr in remote mode.
  // Throws DatabaseError.
  std::unique_ptr<Connection> OpenReader();
  // `sql` as the open connection's engine takes it.
  QString ForEngine(const QString& sql) const;
  // Who the following writes of direct mode are made for (see Connection::setActingUser),
  // kept for every connection opened later. Throws DatabaseError.
  void SetActingUser(const ActingUser& user);
  // Closes and drops DbConnection; it is not reopened.
  void CloseConnection();
  // Told true before a remote request goes out and false when it has come back, so that a
  // window can say what it waits for.
  void SetRemoteWaitNotice(std::function<void(bool waiting)> notice) {
    remoteWaitNotice_ = std::move(notice);
  }
  const std::function<void(bool)>& RemoteWaitNotice() const { return remoteWaitNotice_; }

  const SigningKeys& Keys() const { return keys_; }

  // Runs a query; its rows are then in SharedResult(). Errors throw DatabaseError. When the
  // connection turns out lost, it is reopened once and the query repeated.
  void OpenQuery(const QString& sql);
  // Runs an insert, update or delete. True when it was carried out. Direct mode throws
  // DatabaseError; remote mode reports through RemoteExecute and returns false. A lost
  // connection is reopened and the statement repeated only when it cannot have run (the
  // failure came before it reached the database); otherwise its outcome is unknown and the
  // error is the caller's.
  bool ExecuteStatement(const QString& sql);
  // A transaction of direct mode on DbConnection(): what runs until CommitTransaction is
  // kept as one, or taken back by RollbackTransaction. While one is open the connection is
  // never reopened: a lost connection has taken the transaction with it, and a request that
  // went on over a new connection would run outside it; the request fails instead. Remote
  // mode holds none (the server runs each request on whichever of its connections is free)
  // and BeginTransaction throws DatabaseError there. Each throws DatabaseError.
  void BeginTransaction();
  void CommitTransaction();
  // Also after a lost connection, whose transaction the database took back itself.
  void RollbackTransaction();
  bool InTransaction() const { return inTransaction_; }

  // Rows the last statement inserted, updated or deleted, as the database (or in remote
  // mode the server) told them; -1 when it failed or the count is not known. For an
  // AtomicBatch: 1 when it was carried out, 0 when one of its statements found no row.
  qint64 LastRowCount() const { return lastRowCount_; }
  // The remote statement, with the failure messages when showErrors.
  bool RemoteExecute(const QString& sql, bool showErrors = true);
  // Signature in front of `sql` in remote mode; `sql` unchanged otherwise.
  QString SignRequest(const QString& sql) const;

  // Told true as a request to the database or the server starts and false once it has
  // answered (or failed), so a window can show that it waits; nested requests tell once.
  // Returns the observer it replaces.
  using Activity = std::function<void(bool waiting)>;
  Activity SetActivity(Activity activity);

  void PrepareResult();
  void ReleaseResult();
  bool HasResult() const { return sharedResult_ != nullptr; }
  // The current result set. Throws DatabaseError when none is held.
  ResultSet& SharedResult();

 private:
  // The open connection, reopened first when it broke or its file changed.
  Connection& ReadyConnection();
  void Reopen();
  bool FileChanged() const;
  void ExecuteBatch(const QStringList& statements);
  // One remote call, with the wait notice around it.
  template <typename F>
  auto RemoteCall(F&& f);
  class Waiting;

  qint16 dataMode_ = kDataModeNone;
  std::unique_ptr<Connection> dbConnection_;
  QString connectionString_;  // reopened from; empty once closed on purpose
  bool broken_ = false;
  // The SQLite file as opened, to notice it deleted or replaced.
  struct FileIdentity {
    QByteArray path;  // in the file system's encoding, looked up on every request
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::optional<FileIdentity> file_;
  bool rewritePlus_ = false;
  std::function<void(bool)> remoteWaitNotice_;
  QString address_;
  SigningKeys keys_;
  RemoteSpaceFactory remoteSpaceFactory_;
  QString remoteUserId_;
  QString remoteProgram_;
  ConnectionOpener connectionOpener_;
  std::optional<ActingUser> actingUser_;
  std::unique_ptr<ResultSet> sharedResult_;
  std::unique_ptr<RemoteSpace> remoteSpace_;
  std::unique_ptr<RemoteObject> remoteObject_;
  Activity activity_;
  int waiting_ = 0;
  qint64 lastRowCount_ = -1;
  bool inTransaction_ = false;
};

// One all-or-nothing change of several statements, as one text for ExecuteStatement: every
// statement must change at least one row, or none of them stays changed. Direct mode runs
// it in a transaction of its own, and so does the application server (whose gateway is in
// direct mode), so that a remote client sends it as one request.
QString AtomicBatch(const QStringList& statements);
// Whether `sql` is an AtomicBatch; then `statements` holds its statements.
bool IsAtomicBatch(const QString& sql, QStringList* statements = nullptr);

// Holds the gateway's shared result for one reading: released when the lease ends, however
// the reader leaves.
class ResultLease {
 public:
  explicit ResultLease(Gateway& gateway) : gateway_(gateway) {}
  ~ResultLease() { gateway_.ReleaseResult(); }
  ResultLease(const ResultLease&) = delete;
  ResultLease& operator=(const ResultLease&) = delete;

 private:
  Gateway& gateway_;
};

}  // namespace hx
