#include "support/faulty_connection.h"

#include "data/database_error.h"

#include <type_traits>

namespace hx::test {
namespace {

// As the PostgreSQL driver reports a connection that broke while it waited for the reply.
DatabaseError LinkFailure() {
  return DatabaseError(QStringLiteral("08S01"), 0,
                       QStringLiteral("server closed the connection unexpectedly"));
}

}  // namespace

FaultyConnection::FaultyConnection(std::unique_ptr<Connection> real,
                                   std::shared_ptr<ConnectionFaults> faults)
    : real_(std::move(real)), faults_(std::move(faults)) {
  ++faults_->opened;
}

template <typename F>
auto FaultyConnection::Run(const QString& sql, F&& run) {
  // A link that broke stays broken: nothing more reaches the database through it.
  if (broken_) throw LinkFailure();
  const ConnectionFault fault = faults_->plan ? faults_->plan(sql) : ConnectionFault::None;
  if (fault == ConnectionFault::NotSent) {
    broken_ = true;
    throw DatabaseError(QStringLiteral("08003"), 0, QStringLiteral("connection does not exist"));
  }
  if (fault == ConnectionFault::LoseRequest) {
    broken_ = true;
    throw LinkFailure();
  }
  faults_->reached << sql;
  if (fault == ConnectionFault::LoseReply) {
    broken_ = true;
    try {
      run();
    } catch (const DatabaseError&) {
      // The database's refusal is lost with the reply.
    }
    throw LinkFailure();
  }
  return run();
}

ResultSet FaultyConnection::query(const QString& sql) {
  return Run(sql, [&] { return real_->query(sql); });
}

void FaultyConnection::execute(const QString& sql) {
  Run(sql, [&] { real_->execute(sql); });
}

Gateway::ConnectionOpener FaultyOpener(std::shared_ptr<ConnectionFaults> faults) {
  return [faults](const QString& connectionString) -> std::unique_ptr<Connection> {
    if (faults->unreachable) {
      throw DatabaseError(QStringLiteral("08001"), 0,
                          QStringLiteral("could not connect to server: Connection refused"));
    }
    return std::make_unique<FaultyConnection>(OpenConnection(connectionString), faults);
  };
}

}  // namespace hx::test
