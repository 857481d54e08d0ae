#pragma once

#include "data/result_set.h"

#include <QString>

#include <functional>
#include <optional>

namespace hx {

class Gateway;

// Who the programs say makes a write on an engine whose triggers cannot tell it themselves
// (SQLite: HX_CONTEXT); on PostgreSQL the program becomes the session's application_name and
// the user is the database's own.
struct ActingUser {
  QString account;         // the signed-in account (remote mode: the server's user)
  QString desktopAccount;  // the desktop account the program runs as
  QString program;         // e.g. HX40210
  bool operator==(const ActingUser&) const = default;
};

// The fields of one HX_HISTORY row as the database holds them as text.
struct ChainRow {
  QString histId;
  QString changeId;
  std::optional<QString> tableName;
  std::optional<QString> rowKey;
  std::optional<QString> columnName;
  std::optional<QString> oldValue;
  std::optional<QString> newValue;
  std::optional<QString> op;
  std::optional<QString> dbUser;
  std::optional<QString> desktopAccount;
  std::optional<QString> program;
  std::optional<QString> changedAt;
};

// ROW_HASH of `row` after a row whose hash is `prevHash` (nullopt for the first): the hex
// SHA-256 of the fields in the schema files' canonical form.
QString HistoryRowHash(const std::optional<QString>& prevHash, const ChainRow& row);

// How a write runs the statements that go with it, bypassing the context of its own layer.
struct HistorySql {
  std::function<void(const QString&)> execute;
  std::function<ResultSet(const QString&)> query;
};

// Inside the caller's write transaction on SQLite: seals every HX_HISTORY row not yet sealed,
// in HIST_ID order, after the last sealed one. Throws DatabaseError.
void SealHistory(const HistorySql& sql);

// The statements a SQLite write runs around the caller's: the context of `user` for the
// statement (and a change ID of its own), and the context emptied again.
QString HistoryContextSql(const ActingUser& user);
QString HistoryContextClearSql();
// True when the database has the field history (a file made before it has not).
bool HasHistory(const HistorySql& sql);
// True for a text that is an INSERT, UPDATE, DELETE or REPLACE (after blanks and comments):
// the writes that run with the context.
bool IsDataChange(const QString& sql);
// Runs `statement` on SQLite inside a savepoint of its own with the context of `user`, then
// empties the context and seals the history before the savepoint is released: the change,
// its history and the seal commit together or not at all. Throws DatabaseError.
void RunWithHistory(const HistorySql& sql, const ActingUser& user,
                    const std::function<void()>& statement);

struct HistoryVerification {
  qint64 rows = 0;                    // rows read
  qint64 unsealed = 0;                // rows at the end not sealed yet (SQLite, SQL Server)
  std::optional<qint64> firstBroken;  // HIST_ID of the first row that breaks the chain
  QString lastHash;                   // ROW_HASH of the last sealed row: note it elsewhere to
                                      // tell a cut-off end
};

// Reads the whole history in HIST_ID order and checks each row's hash and link. A sealed row
// after an unsealed one breaks the chain too. The reader must see every row (on
// PostgreSQL an administrator). Throws DatabaseError.
HistoryVerification VerifyHistory(Gateway& gateway);

}  // namespace hx
