#include "admin/schema_version.h"

#include "admin/embedded_sql.h"
#include "admin/sql_script.h"
#include "data/database_error.h"

#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace hx::schema {
namespace {

const QString kSqliteSchema = QStringLiteral("db/schema.sqlite.sql");
const QString kPostgreSqlSchema = QStringLiteral("db/schema.postgresql.sql");
const QString kPostgreSqlRoles = QStringLiteral("db/roles.postgresql.sql");

// Any number, the same in every program that upgrades: pg_advisory_xact_lock's key.
constexpr qint64 kUpgradeLockKey = 4021000001;

DatabaseError SchemaError(const QString& message) {
  return DatabaseError(QStringLiteral("HY000"), 0, message);
}

QString SchemaFile(Engine engine) {
  return engine == Engine::PostgreSql ? kPostgreSqlSchema : kSqliteSchema;
}

// The table a statement is about: CREATE TABLE X, INSERT INTO X, ALTER TABLE X, CREATE
// INDEX/TRIGGER/POLICY ... ON X; empty for none of these.
QString TableOf(const QString& statement) {
  static const QRegularExpression about(
      QStringLiteral(R"(^(?:CREATE TABLE|INSERT INTO|ALTER TABLE|CREATE (?:UNIQUE )?INDEX \w+ ON|)"
                     R"(CREATE TRIGGER \w+ .*? ON|CREATE POLICY \w+ ON)\s+(\w+))"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = about.match(statement);
  return m.hasMatch() ? m.captured(1).toUpper() : QString();
}

// The column an ALTER TABLE ... ADD COLUMN adds; nullopt for any other statement.
std::optional<QString> AddedColumn(const QString& statement) {
  static const QRegularExpression add(QStringLiteral(R"(^ALTER TABLE \w+ ADD COLUMN (\w+))"),
                                      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = add.match(statement);
  if (!m.hasMatch()) return std::nullopt;
  return m.captured(1);
}

bool HasColumn(Connection& connection, const QString& table, const QString& column) {
  const QString sql =
      EngineOf(connection) == Engine::PostgreSql
          ? QStringLiteral(
                "SELECT COUNT(*) FROM pg_catalog.pg_attribute a JOIN "
                "pg_catalog.pg_class c ON c.oid = a.attrelid WHERE c.relname = %1 "
                "AND a.attname = %2 AND a.attnum > 0 AND NOT a.attisdropped")
          : QStringLiteral("SELECT COUNT(*) FROM pragma_table_info(%1) WHERE lower(name) = %2");
  return Value(connection, sql.arg(Literal(table.toLower()), Literal(column.toLower()))).toInt() >
         0;
}

// Everything of today's schema that an older database lacks: its missing tables with their
// rows, indexes, triggers, policies and settings; on PostgreSQL every function anew (they
// are replaced whole) and the roles' hand-over blocks. What was there stays as it was.
void CreateWhatIsMissing(Connection& connection, Engine engine, const QStringList& schema) {
  QSet<QString> created;
  for (const QString& statement : schema) {
    const QString head = statement.left(64).toUpper();
    const QString table = TableOf(statement);
    if (head.startsWith(QLatin1String("CREATE TABLE "))) {
      if (HasTable(connection, table)) continue;
      RunStatements(connection, {statement});
      created.insert(table);
    } else if (head.startsWith(QLatin1String("CREATE INDEX ")) ||
               head.startsWith(QLatin1String("CREATE UNIQUE INDEX "))) {
      QString create = statement;
      create.insert(create.indexOf(QLatin1String("INDEX "), 0, Qt::CaseInsensitive) + 6,
                    QStringLiteral("IF NOT EXISTS "));
      RunStatements(connection, {create});
    } else if (head.startsWith(QLatin1String("CREATE TRIGGER "))) {
      QString create = statement;
      if (engine == Engine::PostgreSql) {
        create.replace(0, 14, QStringLiteral("CREATE OR REPLACE TRIGGER"));
      } else {
        create.insert(15, QStringLiteral("IF NOT EXISTS "));
      }
      RunStatements(connection, {create});
    } else if (head.startsWith(QLatin1String("CREATE FUNCTION "))) {
      QString create = statement;
      create.replace(0, 15, QStringLiteral("CREATE OR REPLACE FUNCTION"));
      RunStatements(connection, {create});
    } else if (const auto column = AddedColumn(statement); column && !created.contains(table)) {
      if (!HasColumn(connection, table, *column)) RunStatements(connection, {statement});
    } else if (head.startsWith(QLatin1String("INSERT INTO ")) ||
               head.startsWith(QLatin1String("ALTER TABLE ")) ||
               head.startsWith(QLatin1String("CREATE POLICY "))) {
      if (created.contains(table) && table != QLatin1String("HX_SCHEMA_VERSION")) {
        RunStatements(connection, {statement});
      }
    } else if (engine == Engine::PostgreSql &&
               !head.startsWith(QLatin1String("CREATE OPERATOR "))) {
      // Grants, revokes, the roles' hand-over blocks: in the schema's order, as loading it.
      RunStatements(connection, {statement});
    }
  }
}

// The step from `version` to version + 1.
void RunStep(Connection& connection, Engine engine, int version) {
  const QStringList schema = EmbeddedStatements(SchemaFile(engine));
  switch (version) {
    case 1:  // the accounts' mapping, the roles, the history and the access log
    case 2:  // the personnel actions
      // Each step brings what today's schema has and the database lacks, in the schema's
      // order: a database of any earlier version ends as a fresh one.
      if (engine == Engine::PostgreSql) {
        RunStatements(connection, EmbeddedStatements(kPostgreSqlRoles));
      }
      CreateWhatIsMissing(connection, engine, schema);
      if (version == 2 &&
          Value(connection, QStringLiteral("SELECT COUNT(*) FROM HXC13")).toInt() == 0) {
        // The reasons of leaving, with the site's rows.
        for (const QString& st : EmbeddedStatements(QStringLiteral("db/site-data.sql"))) {
          if (st.startsWith(QLatin1String("INSERT INTO HXC13 "))) RunStatements(connection, {st});
        }
      }
      return;
    default:
      throw SchemaError(QStringLiteral("no upgrade step from schema version %1").arg(version));
  }
}

}  // namespace

Engine EngineOf(const Connection& connection) {
  const QString& dbms = connection.dbmsName();
  if (dbms.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) return Engine::Sqlite;
  if (dbms.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive)) return Engine::PostgreSql;
  return Engine::Other;
}

std::vector<std::vector<std::optional<QString>>> Rows(Connection& connection, const QString& sql) {
  ResultSet rs = connection.query(sql);
  std::vector<std::vector<std::optional<QString>>> rows;
  for (; !rs.eof(); rs.moveNext()) {
    std::vector<std::optional<QString>> row;
    for (int k = 0; k < rs.columnCount(); ++k) row.push_back(rs.value(k));
    rows.push_back(std::move(row));
  }
  return rows;
}

QString Value(Connection& connection, const QString& sql) {
  const auto rows = Rows(connection, sql);
  if (rows.empty() || rows.front().empty()) return {};
  return rows.front().front().value_or(QString());
}

QString Literal(const QString& text) {
  QString d = text;
  d.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + d + QLatin1Char('\'');
}

bool HasTable(Connection& connection, const QString& name) {
  const QString lower = Literal(name.toLower());
  switch (EngineOf(connection)) {
    case Engine::Sqlite:
      return Value(connection, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = "
                                              "'table' AND lower(name) = %1")
                                   .arg(lower))
                 .toInt() > 0;
    case Engine::PostgreSql:
      // pg_tables lists tables this role has no privilege on too.
      return Value(connection, QStringLiteral("SELECT COUNT(*) FROM pg_catalog.pg_tables WHERE "
                                              "schemaname = current_schema() AND tablename = %1")
                                   .arg(lower))
                 .toInt() > 0;
    case Engine::Other:
      break;
  }
  return Value(connection, QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE "
                                          "lower(TABLE_NAME) = %1")
                               .arg(lower))
             .toInt() > 0;
}

int InstalledVersion(Connection& connection) {
  if (!HasTable(connection, QStringLiteral("HXM00"))) return 0;
  if (!HasTable(connection, QStringLiteral("HX_SCHEMA_VERSION"))) return 1;
  const QString v = Value(connection, QStringLiteral("SELECT MAX(VERSION) FROM HX_SCHEMA_VERSION"));
  bool ok = false;
  const int version = v.toDouble(&ok);
  if (!ok || version < 1) throw SchemaError(QStringLiteral("HX_SCHEMA_VERSION holds no version"));
  return version;
}

void Begin(Connection& connection) {
  if (EngineOf(connection) == Engine::Sqlite) {
    connection.execute(QStringLiteral("BEGIN IMMEDIATE"));
    return;
  }
  connection.execute(QStringLiteral("BEGIN"));
  if (EngineOf(connection) == Engine::PostgreSql) {
    try {
      Value(connection, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kUpgradeLockKey));
    } catch (...) {
      Rollback(connection);
      throw;
    }
  }
}

void Commit(Connection& connection) { connection.execute(QStringLiteral("COMMIT")); }

void Rollback(Connection& connection) noexcept {
  try {
    connection.execute(QStringLiteral("ROLLBACK"));
  } catch (const DatabaseError&) {
    // No transaction left to end (the failure ended it, or the connection is gone).
  }
}

UpgradeResult UpgradeSchema(Connection& connection) {
  const Engine engine = EngineOf(connection);
  if (engine == Engine::Other) {
    throw SchemaError(QStringLiteral("schema upgrades run on SQLite and PostgreSQL only, not on %1")
                          .arg(connection.dbmsName()));
  }
  UpgradeResult result;
  InTransaction(connection, [&] {
    // Read inside the transaction: another program may have upgraded meanwhile.
    result.from = InstalledVersion(connection);
    result.to = result.from;
    if (result.from == 0) {
      throw SchemaError(QStringLiteral("the database holds no HX40210 schema (no table HXM00)"));
    }
    if (result.from > kSchemaVersion) {
      throw SchemaError(QStringLiteral("the database's schema version %1 is newer than this "
                                       "program's (%2)")
                            .arg(result.from)
                            .arg(kSchemaVersion));
    }
    if (result.from == kSchemaVersion) return;
    const QStringList schema = EmbeddedStatements(SchemaFile(engine));
    if (!HasTable(connection, QStringLiteral("HX_SCHEMA_VERSION"))) {
      RunStatements(
          connection,
          {CreateStatement(schema, QStringLiteral("HX_SCHEMA_VERSION")),
           QStringLiteral("INSERT INTO HX_SCHEMA_VERSION (VERSION) VALUES (%1)").arg(result.from)});
    }
    for (int v = result.from; v < kSchemaVersion; ++v) {
      RunStep(connection, engine, v);
      RunStatements(connection,
                    {QStringLiteral("UPDATE HX_SCHEMA_VERSION SET VERSION = %1").arg(v + 1)});
    }
    // The grants of the schema as it now is, tables of every step included.
    if (engine == Engine::PostgreSql) RunStatements(connection, PostgreSqlGrants());
    result.to = kSchemaVersion;
  });
  return result;
}

void RequireCurrentSchema(Connection& connection) {
  const int version = InstalledVersion(connection);
  if (version == kSchemaVersion) return;
  if (version == 0) {
    throw SchemaError(
        QStringLiteral("the database holds no HX40210 schema: run hx40210-admin "
                       "init-site"));
  }
  throw SchemaError(QStringLiteral("the database's schema is version %1, this program needs %2: "
                                   "run hx40210-admin upgrade")
                        .arg(version)
                        .arg(kSchemaVersion));
}

QStringList EmbeddedStatements(const QString& path) {
  const QString text = EmbeddedSql(path);
  if (text.isEmpty()) throw SchemaError(QStringLiteral("no built-in %1").arg(path));
  return SplitSqlScript(text);
}

QString CreateStatement(const QStringList& statements, const QString& table) {
  const QString head = QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (");
  for (const QString& s : statements) {
    if (s.startsWith(head, Qt::CaseInsensitive)) return s;
  }
  throw SchemaError(QStringLiteral("the built-in schema creates no table %1").arg(table));
}

QStringList PostgreSqlGrants() {
  QStringList grants;
  for (const QString& s : EmbeddedStatements(kPostgreSqlSchema)) {
    // Run again on a loaded schema, the sweep over every table would reach the history's,
    // which belong to a role the caller no longer holds; PUBLIC has no table privilege of
    // its own to lose there.
    if (s.contains(QLatin1String(" ON ALL TABLES IN SCHEMA "))) continue;
    for (const char* head : {"GRANT ", "REVOKE ", "DO "}) {
      if (s.startsWith(QLatin1String(head))) {
        grants << s;
        break;
      }
    }
  }
  if (grants.isEmpty()) throw SchemaError(QStringLiteral("the built-in schema grants nothing"));
  return grants;
}

void RunStatements(Connection& connection, const QStringList& statements) {
  for (const QString& s : statements) {
    try {
      connection.execute(s);
    } catch (const DatabaseError& e) {
      QString head = s.simplified();
      if (head.size() > 60) head = head.left(57) + QStringLiteral("...");
      throw DatabaseError(e.sqlState(), e.nativeCode(),
                          e.message() + QStringLiteral(" [in: ") + head + QLatin1Char(']'));
    }
  }
}

}  // namespace hx::schema
