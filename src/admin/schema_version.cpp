#include "admin/schema_version.h"

#include "admin/embedded_sql.h"
#include "admin/sql_script.h"
#include "data/database_error.h"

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

void CreateTableIfMissing(Connection& connection, const QStringList& schema, const QString& table) {
  if (!HasTable(connection, table)) RunStatements(connection, {CreateStatement(schema, table)});
}

// The step from `version` to version + 1.
void RunStep(Connection& connection, Engine engine, int version) {
  const QStringList schema = EmbeddedStatements(SchemaFile(engine));
  switch (version) {
    case 1:
      // The accounts' mapping, and on PostgreSQL the group roles (their grants follow the
      // last step).
      CreateTableIfMissing(connection, schema, QStringLiteral("PMT06"));
      if (engine == Engine::PostgreSql)
        RunStatements(connection, EmbeddedStatements(kPostgreSqlRoles));
      return;
    case 2:
      // The personnel actions: the schema file's ALTER statements and the reasons of
      // leaving with the site's rows.
      for (const QString& s : schema) {
        if (s.startsWith(QLatin1String("ALTER TABLE HXT02 ADD")) ||
            s.startsWith(QLatin1String("ALTER TABLE HXM01 ADD")) ||
            s.startsWith(QLatin1String("CREATE INDEX IX_HXT02_APPLIED ")))
          RunStatements(connection, {s});
      }
      if (!HasTable(connection, QStringLiteral("HXC13"))) {
        RunStatements(connection, {CreateStatement(schema, QStringLiteral("HXC13"))});
        for (const QString& s : EmbeddedStatements(QStringLiteral("db/site-data.sql"))) {
          if (s.startsWith(QLatin1String("INSERT INTO HXC13 "))) RunStatements(connection, {s});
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
