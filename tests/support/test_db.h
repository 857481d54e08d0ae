#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace hx::test {

// Path of a file of the source tree, e.g. SourcePath("db/schema.sqlite.sql").
QString SourcePath(const QString& relative);

// Runs SQL text on a SQLite database file (created when missing), through the SQLite
// library itself, so fixtures do not depend on the code under test. Fails the test on error.
void RunSqlite(const QString& dbPath, const QString& sql);
void RunSqliteFile(const QString& dbPath, const QString& sqlFile);

// ODBC connection string for a SQLite database file.
QString SqliteConnectionString(const QString& dbPath);

// A temporary installation: <root>/bin/ (AppFolder, with connect.TXT), <root>/Report/,
// <root>/EXEFILE/, and a SQLite database <root>/hx.db with the schema loaded.
class TempInstall {
 public:
  explicit TempInstall(bool withSchema = true);
  QString root() const { return dir_.path(); }
  QString binDir() const { return dir_.path() + QStringLiteral("/bin"); }
  QString appFolder() const { return binDir() + QStringLiteral("/"); }
  QString dbPath() const { return dir_.path() + QStringLiteral("/hx.db"); }
  QString connectionString() const { return SqliteConnectionString(dbPath()); }
  // Writes connect.TXT (UTF-8 bytes as given).
  void writeConnect(const QByteArray& bytes) const;
  // Writes a file relative to root().
  void writeFile(const QString& relative, const QByteArray& bytes) const;
  void sql(const QString& text) const { RunSqlite(dbPath(), text); }

 private:
  QTemporaryDir dir_;
};

}  // namespace hx::test
