#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace hx {
class Gateway;
}

// The access log (HX_ACCESS): one row per employee whose record was shown, printed, exported
// or revealed, with who did it and why.
namespace hx::access {

enum class Action { Shown, Printed, Exported, Revealed };
// "shown", "printed", "exported", "revealed": the ACTION column's codes.
QString ActionCode(Action action);

// Who looks, from which program, at the employees of which branch.
struct AccessContext {
  QString userId;   // the suite user
  QString program;  // e.g. "HX40210"
  QString branch;
  // The account recorded as DB_USER where the database cannot tell it (SQLite: the desktop
  // account); the database's own session user elsewhere.
  QString account;
};

// How a direct connection writes the log: PostgreSQL through hx_log_access(), which only it
// may write with; the others with a plain INSERT.
enum class LogEngine { PostgreSql, SqlServer, Other };
LogEngine LogEngineOf(const QString& dbmsName);

// Most rows one INSERT carries; a longer list is written in several.
constexpr int kRowsPerInsert = 500;

// The statements that write one row per employee of `storedEmpNos` (stored numbers) in as
// few statements as the engine allows: one SELECT hx_log_access(...) on PostgreSQL, else
// multi-row INSERTs of at most kRowsPerInsert rows. None for no employees.
QStringList AccessLogStatements(LogEngine engine, const AccessContext& context, Action action,
                                const QStringList& storedEmpNos,
                                const std::optional<QString>& purpose = std::nullopt);

// Writes the rows in direct mode. In remote mode the server writes them for the statements
// it runs, and nothing is sent here. Throws DatabaseError.
void LogAccess(Gateway& gateway, const AccessContext& context, Action action,
               const QStringList& storedEmpNos,
               const std::optional<QString>& purpose = std::nullopt);

// A purpose of access (HXC12).
struct Purpose {
  QString code, description;
};
// The purposes in code order. Throws DatabaseError.
std::vector<Purpose> ReadPurposes(Gateway& gateway);

}  // namespace hx::access
