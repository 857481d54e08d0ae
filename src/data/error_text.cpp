#include "data/error_text.h"

#include "common/file_error.h"
#include "data/database_error.h"
#include "data/secrets.h"

#include <optional>

namespace hx {
namespace {

// "<step>，<consequence>。" and the kind's line, followed by a blank line; empty when there
// is neither.
QString Headline(const FailureContext& context, FailureKind kind) {
  QString text;
  if (!context.step.isEmpty()) {
    text = context.step;
    if (!context.consequence.isEmpty()) text += QStringLiteral("，") + context.consequence;
    text += QStringLiteral("。\n");
  }
  text += FirstLine(kind);
  if (text.isEmpty()) return {};
  if (!text.endsWith(u'\n')) text += u'\n';
  return text + u'\n';
}

// Both SQLite layers report SQLite's result code as the native code, under HY000 and
// with the code after the message; other drivers' native codes mean other things.
std::optional<int> SqliteCode(const DatabaseError& e) {
  if (e.sqlState() != QLatin1String("HY000") && e.sqlState() != QLatin1String("08001")) {
    return std::nullopt;
  }
  if (!e.message().endsWith(QStringLiteral("(%1)").arg(e.nativeCode()))) return std::nullopt;
  return e.nativeCode();
}

}  // namespace

FailureKind KindOf(const DatabaseError& e) {
  if (const auto code = SqliteCode(e)) {
    switch (*code) {
      case 5:  // SQLITE_BUSY
      case 6:  // SQLITE_LOCKED
        return FailureKind::Busy;
      case 8:  // SQLITE_READONLY
        return FailureKind::ReadOnly;
      case 13:  // SQLITE_FULL
        return FailureKind::DiskFull;
      case 3:   // SQLITE_PERM
      case 23:  // SQLITE_AUTH
        return FailureKind::Permission;
      case 14:  // SQLITE_CANTOPEN
        return FailureKind::Unreachable;
      case 1:
        if (e.message().startsWith(QLatin1String("no such table"))) {
          return FailureKind::NoSuchTable;
        }
        break;
      default:
        break;
    }
  }
  const QString& state = e.sqlState();
  static const struct {
    const char* state;
    FailureKind kind;
  } kStates[] = {
      {"08001", FailureKind::Unreachable},     // cannot connect
      {"08004", FailureKind::Unreachable},     // the server refused the connection
      {"57P03", FailureKind::Unreachable},     // the server is starting or stopping
      {"08003", FailureKind::ConnectionLost},  // no connection
      {"08006", FailureKind::ConnectionLost},  // connection failure
      {"08007", FailureKind::OutcomeUnknown},  // transaction resolution unknown
      {"08S01", FailureKind::ConnectionLost},  // communication link failure
      {"57P01", FailureKind::ConnectionLost},  // administrator shut the server down
      {"57P02", FailureKind::ConnectionLost},  // crash shutdown
      {"HYT00", FailureKind::TimedOut},
      {"HYT01", FailureKind::TimedOut},
      {"55P03", FailureKind::Busy},  // lock not available
      {"40P01", FailureKind::Busy},  // deadlock
      {"40001", FailureKind::Busy},  // serialization failure, SQL Server's deadlock victim
      {"25006", FailureKind::ReadOnly},
      {"53100", FailureKind::DiskFull},
      {"42P01", FailureKind::NoSuchTable},
      {"42S02", FailureKind::NoSuchTable},
      {"42501", FailureKind::Permission},
      {"28000", FailureKind::Permission},  // the login was refused
      {"28P01", FailureKind::Permission},
  };
  for (const auto& s : kStates) {
    if (state == QLatin1String(s.state)) return s.kind;
  }
  return FailureKind::Other;
}

QString FirstLine(FailureKind kind) {
  switch (kind) {
    case FailureKind::Other:
      return {};
    case FailureKind::Unreachable:
      return QStringLiteral("無法連上資料庫，請稍後再試一次；若一再發生，請告知系統人員。");
    case FailureKind::ConnectionLost:
      return QStringLiteral(
          "與資料庫的連線中斷了，剛才的動作可能沒有完成；請重新查詢確認後再試一次。");
    case FailureKind::OutcomeUnknown:
      return QStringLiteral(
          "無法確認是否已存檔：資料送出後連線中斷了，剛才的變更可能已經存入；請重新整理畫面，"
          "確認資料後再繼續。");
    case FailureKind::TimedOut:
      return QStringLiteral(
          "資料庫或應用程式伺服器沒有在時限內回覆，請稍後再試；若一再發生，請告知系統人員。");
    case FailureKind::Busy:
      return QStringLiteral("資料庫忙碌中，請稍後再試");
    case FailureKind::ReadOnly:
      return QStringLiteral("資料庫是唯讀的，無法寫入；請系統人員檢查資料庫檔案及其資料夾的權限。");
    case FailureKind::DiskFull:
      return QStringLiteral("資料庫所在的磁碟已滿，無法寫入；請系統人員清出空間後再試。");
    case FailureKind::NoSuchTable:
      return QStringLiteral(
          "資料庫裡沒有本程式需要的資料表，連上的可能不是本系統的資料庫；請系統人員檢查 "
          "connect.TXT。");
    case FailureKind::Permission:
      return QStringLiteral("沒有存取資料庫的權限；請系統人員檢查帳號的權限。");
  }
  return {};
}

DatabaseError OutcomeUnknownError(const DatabaseError& cause) {
  QString message = cause.message();
  if (!cause.sqlState().isEmpty()) message = cause.sqlState() + u' ' + message;
  return DatabaseError(QStringLiteral("08007"), cause.nativeCode(), message);
}

QString ErrorText(const DatabaseError& e, const FailureContext& context) {
  // A driver may echo what it was given; the password never reaches the screen.
  QString text = Headline(context, KindOf(e));
  if (!context.connectionString.isEmpty()) {
    text +=
        QStringLiteral("連線字串：") + MaskPassword(context.connectionString) + QLatin1Char('\n');
  }
  if (!e.sqlState().isEmpty()) text += QStringLiteral("SQLSTATE ") + e.sqlState() + u' ';
  if (e.nativeCode() != 0) text += QStringLiteral("(%1)").arg(e.nativeCode());
  if (!e.sqlState().isEmpty() || e.nativeCode() != 0) text += QLatin1Char('\n');
  return text + WithoutSecrets(e.message(), context.connectionString);
}

QString ErrorText(const FileError& e, const FailureContext& context) {
  QString text = QStringLiteral("無法讀取設定檔 %1：%2").arg(e.path(), e.reason());
  if (!context.consequence.isEmpty()) text += QStringLiteral("，") + context.consequence;
  return context.consequence.isEmpty() ? text : text + QStringLiteral("。");
}

QString ErrorText(const ResultSetMisuse& e) {
  return QStringLiteral("程式讀取資料集的方式有誤，請將此狀況告知系統人員：\n\n") + e.message();
}

}  // namespace hx
