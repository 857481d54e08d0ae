#pragma once

#include "data/result_set.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

// The JSON messages between the remote tier and the application server (see
// docs/wire-format.md). One request per HTTP POST; the reply is a result set, a boolean
// or an error.
namespace hx::wire {

inline constexpr char kContentType[] = "application/json; charset=utf-8";
inline constexpr char kMethodQuery[] = "Qry_Data";
inline constexpr char kMethodStatement[] = "proc_data";

// Error numbers of the remote tier (32-bit, HRESULT style). The server raises the first
// group, the client's transport the second.
enum : qint32 {
  kErrUnspecified = static_cast<qint32>(0x80004005),        // E_FAIL
  kErrAccessDenied = static_cast<qint32>(0x80070005),       // E_ACCESSDENIED: signature, user key
  kErrInvalidRequest = static_cast<qint32>(0x80070057),     // E_INVALIDARG: not a wire request
  kErrRequestTooLarge = static_cast<qint32>(0x80070018),    // ERROR_BAD_LENGTH
  kErrUnknownClass = static_cast<qint32>(0x800401F3),       // CO_E_CLASSSTRING
  kErrUnknownMethod = static_cast<qint32>(0x80020006),      // DISP_E_UNKNOWNNAME
  kErrTypeMismatch = static_cast<qint32>(0x80020005),       // DISP_E_TYPEMISMATCH
  kErrBadParamCount = static_cast<qint32>(0x8002000E),      // DISP_E_BADPARAMCOUNT
  kErrStatementTimeout = static_cast<qint32>(0x80040E31),   // DB_E_ABORTLIMITREACHED
  kErrReplyTooLarge = static_cast<qint32>(0x8007007A),      // ERROR_INSUFFICIENT_BUFFER
  kErrCellTooLarge = static_cast<qint32>(0x800700DF),       // ERROR_FILE_TOO_LARGE: one cell
  kErrBusy = static_cast<qint32>(0x800705AA),               // ERROR_NO_SYSTEM_RESOURCES
  kErrRefused = static_cast<qint32>(0x800704C9),            // ERROR_CONNECTION_REFUSED: blocked
  kErrNoSession = static_cast<qint32>(0x80070520),          // ERROR_NO_SUCH_LOGON_SESSION
  kErrLogonFailure = static_cast<qint32>(0x8007052E),       // ERROR_LOGON_FAILURE
  kErrAccountMismatch = static_cast<qint32>(0x8007052F),    // ERROR_ACCOUNT_RESTRICTION
  kErrProgramNotGranted = static_cast<qint32>(0x800704EC),  // ERROR_ACCESS_DISABLED_BY_POLICY

  kErrCannotConnect = static_cast<qint32>(0x80072EFD),      // ERROR_INTERNET_CANNOT_CONNECT
  kErrTimeout = static_cast<qint32>(0x80072EE2),            // ERROR_INTERNET_TIMEOUT
  kErrConnectionAborted = static_cast<qint32>(0x80072EFE),  // ERROR_INTERNET_CONNECTION_ABORTED
  kErrInvalidUrl = static_cast<qint32>(0x80072EE5),         // ERROR_INTERNET_INVALID_URL
  kErrSecureChannel = static_cast<qint32>(0x80072F7D),      // ERROR_INTERNET_SECURITY_CHANNEL_ERROR
  kErrSecureFailure = static_cast<qint32>(0x80072F8F),      // certificate not trusted
  kErrInvalidReply = static_cast<qint32>(0x80072F78),       // ERROR_HTTP_INVALID_SERVER_RESPONSE
};

struct Request {
  QString className;
  QString method;
  // The remote user key (only when not empty), then the signed SQL text.
  QStringList args;
};

struct Error {
  qint32 number = kErrUnspecified;
  QString description;
  // SQLSTATE of a database error; empty otherwise.
  QString sqlState;
};

using Reply = std::variant<ResultSet, bool, Error>;

// A message that does not follow the wire format; `number` is the error to report.
class FormatError : public std::runtime_error {
 public:
  FormatError(qint32 number, const QString& what)
      : std::runtime_error(what.toStdString()), number_(number), what_(what) {}
  qint32 number() const { return number_; }
  const QString& text() const { return what_; }

 private:
  qint32 number_;
  QString what_;
};

std::string EncodeRequest(const Request& request);
// Throws FormatError with kErrInvalidRequest, kErrTypeMismatch or kErrBadParamCount.
// The class and method names are not checked here.
Request DecodeRequest(std::string_view body);

// The sign-in: the site account, its password and the suite user ID the client starts as.
// The password never leaves the request: the caller wipes what it built.
struct SignIn {
  std::string account;
  std::string password;
  std::string userId;
};
// {"signIn":{"account":…,"password":…,"userId":…}}, built in one buffer reserved ahead, so
// that no shorter copy of the password is left behind in freed memory.
std::string EncodeSignIn(const SignIn& signIn);
// nullopt when `body` is not a sign-in; throws FormatError (kErrInvalidRequest,
// kErrTypeMismatch) for a sign-in without its three texts.
std::optional<SignIn> DecodeSignIn(std::string_view body);

// The server's answer to a sign-in.
struct Session {
  std::string token;
  qint64 idleSeconds = 0;
  qint64 lifetimeSeconds = 0;
};
std::string EncodeSession(const Session& session);
// A session, or the error of a refused sign-in; throws FormatError with kErrInvalidReply.
std::variant<Session, Error> DecodeSignInReply(std::string_view body);

std::string EncodeResult(const ResultSet& rows);
std::string EncodeResult(bool carriedOut);
// A statement's reply with the rows it changed: {"result":true,"changed":N}; a negative
// count (not known) is left out.
std::string EncodeResult(bool carriedOut, qint64 changedRows);
std::string EncodeError(const Error& error);
// Throws FormatError with kErrInvalidReply.
Reply DecodeReply(std::string_view body);
// The same, with the "changed" count of a statement's reply; -1 when the reply has none.
Reply DecodeReply(std::string_view body, qint64& changedRows);

}  // namespace hx::wire
