#pragma once

#include <QString>

#include <stdexcept>

namespace hx {

// The one exception type for database and remote-tier failures.
// For ODBC: SQLSTATE, the driver's native code and its message.
// For the remote tier: the 32-bit error number in nativeCode.
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(QString sqlState, qint32 nativeCode, QString message);

  const QString& sqlState() const { return sqlState_; }
  qint32 nativeCode() const { return nativeCode_; }
  const QString& message() const { return message_; }

 private:
  QString sqlState_;
  qint32 nativeCode_;
  QString message_;
};

}  // namespace hx
