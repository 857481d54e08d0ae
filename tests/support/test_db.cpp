#include "support/test_db.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace hx::test {

QString SourcePath(const QString& relative) { return QStringLiteral(HX_SOURCE_DIR "/") + relative; }

void RunSqlite(const QString& dbPath, const QString& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath.toUtf8().constData(), &db), SQLITE_OK) << qPrintable(dbPath);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
  const QString message = error ? QString::fromUtf8(error) : QString();
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << qPrintable(message);
}

void RunSqliteFile(const QString& dbPath, const QString& sqlFile) {
  QFile f(sqlFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(sqlFile);
  RunSqlite(dbPath, QString::fromUtf8(f.readAll()));
}

QString SqliteConnectionString(const QString& dbPath) {
  return QStringLiteral("Driver=SQLite3;Database=") + dbPath;
}

TempInstall::TempInstall(bool withSchema) {
  QDir root(dir_.path());
  root.mkpath(QStringLiteral("bin"));
  root.mkpath(QStringLiteral("Report"));
  root.mkpath(QStringLiteral("EXEFILE"));
  if (withSchema) RunSqliteFile(dbPath(), SourcePath(QStringLiteral("db/schema.sqlite.sql")));
}

void TempInstall::writeConnect(const QByteArray& bytes) const {
  writeFile(QStringLiteral("bin/connect.TXT"), bytes);
}

void TempInstall::writeFile(const QString& relative, const QByteArray& bytes) const {
  QFile f(dir_.path() + QLatin1Char('/') + relative);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(relative);
  f.write(bytes);
}

}  // namespace hx::test
