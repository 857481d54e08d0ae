#pragma once

#include "data/connection.h"
#include "data/remote.h"
#include "data/result_set.h"
#include "data/signing.h"

#include <QString>

#include <functional>
#include <memory>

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
  // for which layer serves it). Throws DatabaseError.
  void OpenDirect(const QString& connectionString);
  // Remote mode: requests go to the business object at `address`, signed with `keys`.
  void UseRemote(const QString& address, const SigningKeys& keys);
  // The data-service client used in remote mode (default: HTTP).
  void SetRemoteSpaceFactory(RemoteSpaceFactory factory);

  Connection* DbConnection() const { return dbConnection_.get(); }
  // Closes and drops DbConnection.
  void CloseConnection();

  const SigningKeys& Keys() const { return keys_; }

  // Runs a query; its rows are then in SharedResult(). Errors throw DatabaseError.
  void OpenQuery(const QString& sql);
  // Runs an insert, update or delete. True when it was carried out. Direct mode throws
  // DatabaseError; remote mode reports through RemoteExecute and returns false.
  bool ExecuteStatement(const QString& sql);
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
  QString ForEngine(const QString& sql) const;
  class Waiting;

  qint16 dataMode_ = kDataModeNone;
  std::unique_ptr<Connection> dbConnection_;
  bool rewritePlus_ = false;
  QString address_;
  SigningKeys keys_;
  RemoteSpaceFactory remoteSpaceFactory_;
  std::unique_ptr<ResultSet> sharedResult_;
  std::unique_ptr<RemoteSpace> remoteSpace_;
  std::unique_ptr<RemoteObject> remoteObject_;
  Activity activity_;
  int waiting_ = 0;
};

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
