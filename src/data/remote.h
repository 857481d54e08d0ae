#pragma once

#include "data/result_set.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace hx {

inline constexpr char kRemoteClassName[] = "QAX_v04.clsQAX_v04";

// One instance of the remote business object, created per request.
// A failed call throws DatabaseError with the remote 32-bit error number as nativeCode.
class RemoteObject {
 public:
  virtual ~RemoteObject() = default;
  // `args`: the remote user key (only when not empty), then the signed SQL text.
  virtual ResultSet Qry_Data(const QStringList& args) = 0;
  virtual bool proc_data(const QStringList& args) = 0;
  // Rows the last proc_data changed, as the server told them; -1 when it did not.
  virtual qint64 RowsChanged() const { return -1; }
};

// The data-service client that creates business objects at a server address.
class RemoteSpace {
 public:
  virtual ~RemoteSpace() = default;
  // The request-authentication key (line 4 of the key file) for the objects created next;
  // transports that do not authenticate requests ignore it.
  virtual void SetRequestKey(const QByteArray& key) { (void)key; }
  // Who the objects created next act for: the suite user ID of the command line and the
  // program's code (HX40210, HX40210_2, ...). Transports without sign-in ignore it.
  virtual void SetIdentity(const QString& userId, const QString& program) {
    (void)userId;
    (void)program;
  }
  virtual std::unique_ptr<RemoteObject> CreateObject(const QString& className,
                                                     const QString& address) = 0;
};

using RemoteSpaceFactory = std::function<std::unique_ptr<RemoteSpace>()>;

// The HTTP(S) data-service client.
RemoteSpaceFactory HttpRemoteSpaceFactory();

}  // namespace hx
