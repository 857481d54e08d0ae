// The previous release's schema brought to today's by the upgrade: the catalogue of an
// upgraded database is that of a fresh one, and its rows stay.
#include "admin/schema_version.h"
#include "admin_run.h"
#include "data/connection.h"
#include "data/database_error.h"

#include <QFile>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

QString ReadFile(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
  return QString::fromUtf8(f.readAll());
}

// Everything the engine's catalogue says about the schema, as sorted text rows.
QStringList Catalogue(const TempInstall& install) {
  QStringList queries;
  if (!OnPostgreSql()) {
    queries << QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
  } else {
    queries
        << QStringLiteral(
               "SELECT table_name, column_name, ordinal_position, data_type, "
               "character_maximum_length,"
               " numeric_precision, numeric_scale, collation_name, is_nullable, column_default"
               " FROM information_schema.columns WHERE table_schema = 'public' ORDER BY 1, 3")
        << QStringLiteral(
               "SELECT conrelid::regclass::text, conname, pg_get_constraintdef(oid) FROM "
               "pg_constraint"
               " WHERE connamespace = 'public'::regnamespace ORDER BY 1, 2")
        << QStringLiteral(
               "SELECT tablename, indexname, indexdef FROM pg_indexes WHERE schemaname = 'public'"
               " ORDER BY 1, 2")
        << QStringLiteral(
               "SELECT proname, pg_get_function_identity_arguments(oid), prosrc, proacl::text"
               " FROM pg_proc WHERE pronamespace = 'public'::regnamespace ORDER BY 1")
        << QStringLiteral(
               "SELECT oprname, oprleft::regtype::text, oprright::regtype::text, oprcode::text"
               " FROM pg_operator WHERE oprnamespace = 'public'::regnamespace ORDER BY 1")
        << QStringLiteral(
               "SELECT relname, relkind, relacl::text FROM pg_class"
               " WHERE relnamespace = 'public'::regnamespace ORDER BY 1")
        << QStringLiteral(
               "SELECT attrelid::regclass::text, attname, attacl::text FROM pg_attribute"
               " WHERE attacl IS NOT NULL AND attrelid IN (SELECT oid FROM pg_class"
               " WHERE relnamespace = 'public'::regnamespace) ORDER BY 1, 2")
        << QStringLiteral("SELECT nspacl::text FROM pg_namespace WHERE nspname = 'public'")
        << QStringLiteral(
               "SELECT datacl::text FROM pg_database WHERE datname = current_database()");
  }
  queries << QStringLiteral("SELECT VERSION FROM HX_SCHEMA_VERSION");
  QStringList rows;
  for (const QString& q : queries) {
    for (const auto& row : install.query(q)) {
      QStringList cells;
      for (const auto& cell : row) cells << cell.value_or(QStringLiteral("<null>"));
      QString line = cells.join(QLatin1Char('|'));
      // A database's ACL names the database only through its owner, the same role: nothing
      // to mask. The table ACLs' grantor is the owner too.
      rows << line;
    }
  }
  return rows;
}

QString PreviousSchema() {
  return ReadFile(SourcePath(
      OnPostgreSql() ? QStringLiteral("tests/admin/previous-release/schema.postgresql.sql")
                     : QStringLiteral("tests/admin/previous-release/schema.sqlite.sql")));
}

TEST(SchemaUpgrade, ThePreviousReleaseUpgradesToTodaysCatalogueKeepingItsRows) {
  TempInstall fresh;  // today's schema files, loaded as they are
  TempInstall old(false);
  old.sql(PreviousSchema());
  old.sql(QStringLiteral(
      "INSERT INTO HXM00 (BRANCH, BRANCH_NAME) VALUES ('01', '台北總公司');"
      "INSERT INTO PMC01 (USER_ID, USER_NAME, BRANCH) VALUES ('A001', '林秀英', '01');"
      "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI) VALUES ('01', '010001', '陳志明')"));

  AdminRun r = Admin(old, {"list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("version 1, this tool's 3: run upgrade first")))
      << qPrintable(r.err);

  r = Admin(old, {"upgrade"});
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_EQ(r.out, QStringLiteral("schema upgraded from version 1 to 3\n"));
  EXPECT_EQ(Catalogue(old), Catalogue(fresh));
  EXPECT_EQ(old.query(QStringLiteral("SELECT NAME_CHI FROM HXM01"))[0][0],
            QStringLiteral("陳志明"));
  EXPECT_EQ(old.query(QStringLiteral("SELECT USER_NAME FROM PMC01"))[0][0],
            QStringLiteral("林秀英"));

  r = Admin(old, {"upgrade"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, QStringLiteral("schema already at version 3\n"));
  EXPECT_EQ(Catalogue(old), Catalogue(fresh));

  // A site made by the tool has the same catalogue.
  TempInstall made(false);
  ASSERT_EQ(Admin(made, {"init-site", "--branch", "01=台北總公司"}).exitCode, 0);
  EXPECT_EQ(Catalogue(made), Catalogue(fresh));

  // init-site on the upgraded database changes nothing either.
  r = Admin(old, {"init-site"});
  EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_EQ(Catalogue(old), Catalogue(fresh));
}

// What a program's first start calls, on a connection of its own.
TEST(SchemaUpgrade, TheLibraryUpgradesOnceAndRefusesWhatItCannotUpgrade) {
  TempInstall old(false);
  old.sql(PreviousSchema());
  std::unique_ptr<Connection> c = OpenConnection(old.connectionString());
  EXPECT_EQ(schema::InstalledVersion(*c), 1);
  EXPECT_THROW(schema::RequireCurrentSchema(*c), DatabaseError);
  schema::UpgradeResult r = schema::UpgradeSchema(*c);
  EXPECT_EQ(r.from, 1);
  EXPECT_EQ(r.to, schema::kSchemaVersion);
  EXPECT_NO_THROW(schema::RequireCurrentSchema(*c));
  r = schema::UpgradeSchema(*c);
  EXPECT_FALSE(r.changed());

  // A newer database than this program knows is left alone.
  c->execute(QStringLiteral("UPDATE HX_SCHEMA_VERSION SET VERSION = 99"));
  try {
    schema::UpgradeSchema(*c);
    ADD_FAILURE() << "a newer schema was upgraded";
  } catch (const DatabaseError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("newer than this program's")))
        << qPrintable(e.message());
  }
  EXPECT_EQ(schema::InstalledVersion(*c), 99);

  TempInstall empty(false);
  std::unique_ptr<Connection> e = OpenConnection(empty.connectionString());
  EXPECT_EQ(schema::InstalledVersion(*e), 0);
  EXPECT_THROW(schema::UpgradeSchema(*e), DatabaseError);
}

// A step that fails leaves the database at its old version, with nothing half done.
TEST(SchemaUpgrade, AFailedStepChangesNothing) {
  TempInstall old(false);
  old.sql(PreviousSchema());
  // Something in the way of the step: a view by the name of the table it creates.
  old.sql(QStringLiteral("CREATE VIEW PMT06 AS SELECT USER_ID FROM PMC01"));
  const AdminRun r = Admin(old, {"upgrade"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("CREATE TABLE PMT06"))) << qPrintable(r.err);
  std::unique_ptr<Connection> c = OpenConnection(old.connectionString());
  EXPECT_EQ(schema::InstalledVersion(*c), 1);
  EXPECT_FALSE(schema::HasTable(*c, QStringLiteral("HX_SCHEMA_VERSION")));
}

}  // namespace
}  // namespace hx::test
