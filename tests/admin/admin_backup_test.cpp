// SQLite backups taken while another connection keeps writing, and restores onto a database
// in use.
#include "admin_run.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace hx::test {
namespace {

class SqliteBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OnPostgreSql()) GTEST_SKIP() << "PostgreSQL's backups are pg_dump's";
    const AdminRun r = Admin(install, {"init-site", "--branch", "01=台北總公司"});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    // Enough pages that the copy takes a while.
    RunSqlite(install.dbPath(),
              QStringLiteral(
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                  "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI, EDUC_DESC) SELECT '09', "
                  "printf('%06d', i), '填充', hex(randomblob(120)) FROM n"));
  }
  TempInstall install{false};
};

// Rows the writer inserted (BRANCH '01', EMP_NO its serial), in order.
std::vector<int> Written(const QString& db) {
  std::vector<int> serials;
  for (const auto& row :
       QuerySqlite(db, QStringLiteral("SELECT EMP_NO FROM HXM01 WHERE BRANCH = '01' ORDER BY 1"))) {
    serials.push_back(row[0]->toInt());
  }
  return serials;
}

TEST_F(SqliteBackup, ABackupTakenWhileAnotherConnectionWritesIsConsistentAndRestores) {
  std::atomic<int> committed{0};
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread writer([&] {
    sqlite3* db = nullptr;
    sqlite3_open(install.dbPath().toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, 5000);
    for (int i = 1; !stop; ++i) {
      const QByteArray sql =
          QStringLiteral("INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI) VALUES ('01', '%1', '寫入')")
              .arg(i, 6, 10, QLatin1Char('0'))
              .toUtf8();
      if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        ++failures;
        break;
      }
      committed = i;
    }
    sqlite3_close(db);
  });
  while (committed < 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int before = committed;
  const QString copy = install.root() + QStringLiteral("/backup.db");
  const AdminRun r = Admin(install, {"backup", copy});
  const int after = committed;
  stop = true;
  writer.join();
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_EQ(failures, 0);
  EXPECT_GT(after, before);  // the writer went on while the copy was taken
  EXPECT_TRUE(r.out.contains(QStringLiteral("backup of"))) << qPrintable(r.out);

  EXPECT_EQ(QuerySqlite(copy, QStringLiteral("PRAGMA integrity_check"))[0][0],
            QStringLiteral("ok"));
  // Every row committed before the backup began, and then an unbroken run: a snapshot.
  const std::vector<int> saved = Written(copy);
  ASSERT_GE(static_cast<int>(saved.size()), before);
  for (size_t k = 0; k < saved.size(); ++k) ASSERT_EQ(saved[k], static_cast<int>(k) + 1);
  EXPECT_LE(static_cast<int>(saved.size()), after);
  EXPECT_EQ(
      QuerySqlite(copy, QStringLiteral("SELECT COUNT(*) FROM HXM01 WHERE BRANCH = '09'"))[0][0],
      QStringLiteral("20000"));
  // No temporary file is left beside the backup.
  EXPECT_EQ(
      QDir(install.root()).entryList({QStringLiteral(".backup.db*")}, QDir::Hidden | QDir::Files),
      QStringList());

  // Restored over the database, which has more rows by now; what it held is kept.
  const int final = static_cast<int>(Written(install.dbPath()).size());
  ASSERT_GT(final, static_cast<int>(saved.size()));
  const AdminRun restored = Admin(install, {"restore", copy});
  ASSERT_EQ(restored.exitCode, 0) << qPrintable(restored.err);
  EXPECT_EQ(Written(install.dbPath()), saved);
  EXPECT_EQ(QuerySqlite(install.dbPath(), QStringLiteral("PRAGMA integrity_check"))[0][0],
            QStringLiteral("ok"));
  const QString kept = install.dbPath() + QStringLiteral(".before-restore");
  EXPECT_EQ(static_cast<int>(Written(kept).size()), final);
  // Again: the same database.
  ASSERT_EQ(Admin(install, {"restore", copy}).exitCode, 0);
  EXPECT_EQ(Written(install.dbPath()), saved);
}

TEST_F(SqliteBackup, RestoreOntoADatabaseInUse) {
  const QString copy = install.root() + QStringLiteral("/backup.db");
  ASSERT_EQ(Admin(install, {"backup", copy}).exitCode, 0);
  RunSqlite(install.dbPath(),
            QStringLiteral("INSERT INTO HXM01 (BRANCH, EMP_NO) VALUES ('01', '000001')"));

  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(install.dbPath().toUtf8().constData(), &reader), SQLITE_OK);
  auto count = [&] {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(reader, "SELECT COUNT(*) FROM HXM01 WHERE BRANCH = '01'", -1, &st, nullptr);
    sqlite3_step(st);
    const int n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return n;
  };
  ASSERT_EQ(count(), 1);

  // A writer in the middle of its transaction: the restore waits, then gives up, and the
  // database is as it was.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(install.dbPath().toUtf8().constData(), &writer), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(writer,
                   "BEGIN IMMEDIATE; INSERT INTO HXM01 (BRANCH, EMP_NO) VALUES ('01', '000002')",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  AdminRun r = Admin(install, {"restore", copy, "--busy-timeout", "300", "--no-keep"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("nothing was changed"))) << qPrintable(r.err);
  ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  EXPECT_EQ(count(), 2);

  // With the reader still connected: it sees the restored content on its next query.
  r = Admin(install, {"restore", copy});
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_EQ(count(), 0);
  sqlite3_close(reader);

  // Not a database of this suite, or not a database at all: refused, nothing changed.
  RunSqlite(install.root() + QStringLiteral("/other.db"), QStringLiteral("CREATE TABLE X (A)"));
  install.writeFile(QStringLiteral("junk.db"), QByteArray(8192, 'j'));
  RunSqlite(install.dbPath(),
            QStringLiteral("INSERT INTO HXM01 (BRANCH, EMP_NO) VALUES ('01', '000003')"));
  for (const char* bad : {"/other.db", "/junk.db", "/missing.db"}) {
    SCOPED_TRACE(bad);
    r = Admin(install, {"restore", install.root() + QLatin1String(bad)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.isEmpty());
  }
  EXPECT_EQ(Written(install.dbPath()), std::vector<int>{3});
  r = Admin(install, {"backup", install.dbPath()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("cannot be the database itself"))) << qPrintable(r.err);
}

}  // namespace
}  // namespace hx::test
