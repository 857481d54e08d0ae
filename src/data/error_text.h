#pragma once

#include <QString>

#include <stdexcept>

namespace hx {

class DatabaseError;
class FileError;

// A result set read the wrong way: past its last row, or a column or row it does not have.
// A programming error, not a failure of the database.
class ResultSetMisuse : public std::logic_error {
 public:
  explicit ResultSetMisuse(const QString& message)
      : std::logic_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// What a database failure means to the user, told from its SQLSTATE and native code.
enum class FailureKind {
  Other,
  Unreachable,     // the database (or the application server) cannot be reached at all
  ConnectionLost,  // an open connection broke; the request's outcome may be unknown
  // A change was sent and the connection broke before its reply: it may have been stored.
  OutcomeUnknown,
  TimedOut,  // no answer within the time-out
  Busy,      // another program holds the lock
  ReadOnly,
  DiskFull,
  NoSuchTable,  // a table the program needs is missing: not this system's database
  Permission,
};
FailureKind KindOf(const DatabaseError& e);
// The connection is gone, or never came: the gateway reopens it.
inline bool IsConnectionFailure(FailureKind kind) {
  return kind == FailureKind::Unreachable || kind == FailureKind::ConnectionLost;
}
// The Chinese line that says what happened and what to do; empty for FailureKind::Other.
QString FirstLine(FailureKind kind);
// The error of a change whose outcome is unknown (FailureKind::OutcomeUnknown), from the
// failure that left it so; the driver's state, code and text stay in its message.
DatabaseError OutcomeUnknownError(const DatabaseError& cause);

// What the text of a failure says besides the error itself.
struct FailureContext {
  QString step;         // the step that failed, e.g. "資料庫連線測試失敗"; may be empty
  QString consequence;  // what follows from it, e.g. "程式無法啟動"; may be empty
  // The connection in use: shown with its password masked, and its passwords are kept out
  // of the driver's message.
  QString connectionString;
};

// The one way a database, setting-file or program error is told to the user: a first line
// naming the step and its consequence (when there is a step), the line of the failure's kind
// (busy, read-only, ...; see FirstLine), a blank line, then the connection string (masked),
// the SQLSTATE and native code, and the driver's message with every password hidden.
QString ErrorText(const DatabaseError& e, const FailureContext& context = {});
QString ErrorText(const FileError& e, const FailureContext& context = {});
QString ErrorText(const ResultSetMisuse& e);

// The title of a database error's message box.
inline const QString kDatabaseErrorTitle = QStringLiteral("資料庫錯誤");
// The title of a program error's message box.
inline const QString kProgramErrorTitle = QStringLiteral("程式錯誤");

}  // namespace hx
