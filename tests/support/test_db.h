#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hx::odbc {
class Connection;
}

namespace hx::test {

// Path of a file of the source tree, e.g. SourcePath("db/schema.sqlite.sql").
QString SourcePath(const QString& relative);

// Rows of a query, NULL told apart from an empty text.
using QueryRows = std::vector<std::vector<std::optional<QString>>>;

// Runs SQL text on a SQLite database file (created when missing, in WAL journal mode),
// through the SQLite library itself, so fixtures do not depend on the code under test.
// Fails the test on error.
void RunSqlite(const QString& dbPath, const QString& sql);
void RunSqliteFile(const QString& dbPath, const QString& sqlFile);

// Rows of a query on a SQLite database file, through the SQLite library; fails the test and
// returns none on error.
QueryRows QuerySqlite(const QString& dbPath, const QString& sql);

// The two layers that serve a SQLite database (see OpenConnection).
enum class SqliteBackend { Native, Odbc };
// "Native" or "Odbc", for parameterised tests' names.
std::string SqliteBackendName(SqliteBackend backend);
// `connectionString` served by `backend`.
QString WithSqliteBackend(const QString& connectionString, SqliteBackend backend);

// Connection string for a SQLite database file: the native layer, or the ODBC driver when
// the environment variable HX_TEST_SQLITE_BACKEND is "odbc" (a second run of the suites).
QString SqliteConnectionString(const QString& dbPath);

// The engine behind TempInstall. SQLite files by default; PostgreSQL when the environment
// variable HX_TEST_PG holds libpq-style settings of a server ("host=127.0.0.1 port=5432
// user=hx password=…"), on which every TempInstall then creates a database of its own
// (the user needs CREATEDB).
enum class Engine { Sqlite, PostgreSql };
Engine TestEngine();
inline bool OnPostgreSql() { return TestEngine() == Engine::PostgreSql; }

// ODBC connection string of the PostgreSQL database `database` on the HX_TEST_PG server:
// served by libpq, or by the ODBC driver when the environment variable
// HX_TEST_PG_BACKEND is "odbc" (a second run of the suites).
QString PostgreSqlConnectionString(const QString& database);

// The two layers that serve a PostgreSQL database (see OpenConnection).
enum class PostgreSqlBackend { Native, Odbc };
std::string PostgreSqlBackendName(PostgreSqlBackend backend);
// The connection string of `database` on the HX_TEST_PG server, served by `backend`.
QString PostgreSqlConnectionString(const QString& database, PostgreSqlBackend backend);

// A temporary installation: <root>/bin/ (AppFolder, with connect.TXT), <root>/Report/,
// <root>/EXEFILE/, and a database with the schema loaded (or empty): the SQLite file <root>/hx.db,
// or on PostgreSQL a fresh database, dropped with the installation.
class TempInstall {
 public:
  explicit TempInstall(bool withSchema = true);
  ~TempInstall();
  TempInstall(const TempInstall&) = delete;
  TempInstall& operator=(const TempInstall&) = delete;

  QString root() const { return dir_.path(); }
  QString binDir() const { return dir_.path() + QStringLiteral("/bin"); }
  QString appFolder() const { return binDir() + QStringLiteral("/"); }
  // The SQLite database file (not used on PostgreSQL).
  QString dbPath() const { return dir_.path() + QStringLiteral("/hx.db"); }
  // PostgreSQL: the database's name; empty on SQLite.
  QString databaseName() const { return database_; }
  QString connectionString() const;
  // Writes connect.TXT (UTF-8 bytes as given).
  void writeConnect(const QByteArray& bytes) const;
  // Writes a file relative to root().
  void writeFile(const QString& relative, const QByteArray& bytes) const;
  // Runs statements (several, separated by ';') on the database; fails the test on error.
  void sql(const QString& text) const;
  // Rows of a query; fails the test and returns none on error.
  QueryRows query(const QString& text) const;
  // A shell command line that runs `sqlText` on the database (sqlite3 or psql), for
  // companion programs that change the database. `sqlText` holds no double quote.
  QString shellCommand(const QString& sqlText) const;

 private:
  odbc::Connection& connection() const;

  QTemporaryDir dir_;
  QString database_;
  mutable std::unique_ptr<odbc::Connection> connection_;
};

// The account the test's connections sign in as: the desktop account on SQLite, the
// HX_TEST_PG user on PostgreSQL.
QString TestAccount();
// Maps TestAccount() to the suite users `userIds` (PMT06), so that the start-up accepts them.
void MapTestAccount(const TempInstall& install, const QStringList& userIds);

// Makes every `statement` ("INSERT", "UPDATE" or "DELETE") on `table` fail with `message`
// as the database's error, until AllowStatements.
void RefuseStatements(const TempInstall& install, const QString& table, const QString& statement,
                      const QString& message);
void AllowStatements(const TempInstall& install, const QString& table, const QString& statement);

}  // namespace hx::test
