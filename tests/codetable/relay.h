#pragma once

#include "data/gateway.h"
#include "data/remote.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace hx::test {

// A remote data service that runs every request on a direct gateway of the test database,
// and lets a test act just before each statement runs (another user's change, say).
class Relay {
 public:
  explicit Relay(const QString& connectionString) { direct_.OpenDirect(connectionString); }

  // `gateway` sends its requests here from now on.
  void Serve(Gateway& gateway) {
    gateway.SetRemoteSpaceFactory([this] { return std::make_unique<Space>(*this); });
    gateway.UseRemote(QStringLiteral("http://relay.invalid/"), SigningKeys{});
  }

  std::function<void(const QString& sql)> beforeStatement;
  QStringList statements;  // as run, without their signature

 private:
  static QString Unsigned(const QStringList& args) { return args.last().mid(10); }

  class Object : public RemoteObject {
   public:
    explicit Object(Relay& relay) : relay_(relay) {}
    ResultSet Qry_Data(const QStringList& args) override {
      relay_.direct_.OpenQuery(Unsigned(args));
      ResultSet rows = std::move(relay_.direct_.SharedResult());
      relay_.direct_.ReleaseResult();
      return rows;
    }
    bool proc_data(const QStringList& args) override {
      const QString sql = Unsigned(args);
      if (relay_.beforeStatement) relay_.beforeStatement(sql);
      relay_.statements << sql;
      const bool done = relay_.direct_.ExecuteStatement(sql);
      rows_ = relay_.direct_.LastRowCount();
      return done;
    }
    qint64 RowsChanged() const override { return rows_; }

   private:
    Relay& relay_;
    qint64 rows_ = -1;
  };
  class Space : public RemoteSpace {
   public:
    explicit Space(Relay& relay) : relay_(relay) {}
    std::unique_ptr<RemoteObject> CreateObject(const QString&, const QString&) override {
      return std::make_unique<Object>(relay_);
    }

   private:
    Relay& relay_;
  };

  Gateway direct_;
};

}  // namespace hx::test
