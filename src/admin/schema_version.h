#pragma once

#include "data/connection.h"

#include <QString>
#include <QStringList>

#include <vector>

// The schema's version and the steps that bring an older database to it, on SQLite and
// PostgreSQL. Used by hx40210-admin (init-site, upgrade) and meant for the application
// server's first start: everything here needs only a Connection.
namespace hx::schema {

// The version this release's schema files create (HX_SCHEMA_VERSION). The previous release
// had no version table: its databases count as version 1.
inline constexpr int kSchemaVersion = 3;

enum class Engine { Sqlite, PostgreSql, Other };
Engine EngineOf(const Connection& connection);

// Rows of a query as texts (NULL as an empty optional). Throws DatabaseError.
std::vector<std::vector<std::optional<QString>>> Rows(Connection& connection, const QString& sql);
// The first column of the first row, empty when there is none. Throws DatabaseError.
QString Value(Connection& connection, const QString& sql);
// 'text' with its quotes doubled, for splicing into a statement.
QString Literal(const QString& text);

// Whether the schema has the table `name` (any case).
bool HasTable(Connection& connection, const QString& name);

// 0 when there is no schema at all (no HXM00), 1 for the previous release's (no version
// table), otherwise the version its table holds. Throws DatabaseError.
int InstalledVersion(Connection& connection);

struct UpgradeResult {
  int from = 0;
  int to = 0;
  bool changed() const { return from != to; }
};

// One transaction: on SQLite BEGIN IMMEDIATE, on PostgreSQL a transaction holding the
// upgrade's advisory lock, so that two programs starting at once do not both upgrade.
// Rolled back when the body throws.
template <typename F>
void InTransaction(Connection& connection, F&& body);

// Brings the database to kSchemaVersion, all steps in one transaction: nothing changes
// when one fails. A database at kSchemaVersion is left alone; one with no schema, or one
// newer than this program, is refused. On PostgreSQL the step that adds the group roles'
// grants also makes the roles when they are missing (that needs CREATEROLE). Throws
// DatabaseError.
UpgradeResult UpgradeSchema(Connection& connection);

// For a program that must not change the schema itself (the application server running
// as a role without CREATE): throws DatabaseError saying what to run when the database is
// not at kSchemaVersion.
void RequireCurrentSchema(Connection& connection);

// The statements of an embedded file of db/ (see EmbeddedSql).
QStringList EmbeddedStatements(const QString& path);
// The statement of `statements` that creates the table `table` (CREATE TABLE name (...)).
QString CreateStatement(const QStringList& statements, const QString& table);
// PostgreSQL: the schema file's grants (its GRANT, REVOKE and DO statements), which may run
// again at any time.
QStringList PostgreSqlGrants();

// Runs `statements` one at a time. Throws DatabaseError, with the statement's beginning
// added to the message.
void RunStatements(Connection& connection, const QStringList& statements);

// Implementation of InTransaction.
void Begin(Connection& connection);
void Commit(Connection& connection);
void Rollback(Connection& connection) noexcept;

template <typename F>
void InTransaction(Connection& connection, F&& body) {
  Begin(connection);
  try {
    body();
  } catch (...) {
    Rollback(connection);
    throw;
  }
  Commit(connection);
}

}  // namespace hx::schema
