#pragma once

#include "data/result_set.h"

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
};

// The data-service client that creates business objects at a server address.
class RemoteSpace {
 public:
  virtual ~RemoteSpace() = default;
  virtual std::unique_ptr<RemoteObject> CreateObject(const QString& className,
                                                     const QString& address) = 0;
};

using RemoteSpaceFactory = std::function<std::unique_ptr<RemoteSpace>()>;

// The HTTP(S) data-service client.
RemoteSpaceFactory HttpRemoteSpaceFactory();

}  // namespace hx
