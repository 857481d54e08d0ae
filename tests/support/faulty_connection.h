#pragma once

#include "data/connection.h"
#include "data/gateway.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace hx::test {

// What the link to the database does to one query or statement of direct mode.
enum class ConnectionFault {
  None,
  // The text runs on the database (and commits, or fails there); its reply never arrives
  // and the connection is broken from then on.
  LoseReply,
  // The link breaks as the text goes out: it never runs, but the client cannot tell.
  LoseRequest,
  // The connection is found broken before the text is sent: it cannot have run.
  NotSent,
};

// Shared by every connection an opener makes, so a test sees through reconnects.
struct ConnectionFaults {
  // Asked for every text about to be sent; None when unset.
  std::function<ConnectionFault(const QString& sql)> plan;
  QStringList reached;       // every text that ran on the database, in order
  int opened = 0;            // connections opened
  bool unreachable = false;  // opening a connection fails, as with the server down
};

// The real connection of direct mode with faults injected where the link would fail, raising
// the errors a driver raises then.
class FaultyConnection : public Connection {
 public:
  FaultyConnection(std::unique_ptr<Connection> real, std::shared_ptr<ConnectionFaults> faults);

  bool isOpen() const override { return real_->isOpen(); }
  void close() override { real_->close(); }
  QString infoText(SQLUSMALLINT infoType) const override { return real_->infoText(infoType); }
  const QString& dbmsName() const override { return real_->dbmsName(); }
  ResultSet query(const QString& sql) override;
  void execute(const QString& sql) override;
  void cancel() override { real_->cancel(); }
  void setActingUser(const ActingUser& user) override {
    Connection::setActingUser(user);
    real_->setActingUser(user);
  }

 private:
  template <typename F>
  auto Run(const QString& sql, F&& run);

  std::unique_ptr<Connection> real_;
  std::shared_ptr<ConnectionFaults> faults_;
  bool broken_ = false;
};

// An opener for Gateway::SetConnectionOpener: the real connection, with `faults`.
Gateway::ConnectionOpener FaultyOpener(std::shared_ptr<ConnectionFaults> faults);

}  // namespace hx::test
