// The PostgreSQL and SQL Server schemas against the SQLite one: the same tables, columns,
// keys, defaults and indexes, widths that hold the demo data, and the engine-specific
// types. On PostgreSQL the loaded schema is also read back from the catalogue.
#include "employee/employee_logic.h"
#include "support/test_db.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace hx::test {
namespace {

struct Column {
  QString name;
  QString type;  // as written, e.g. VARCHAR(10), NVARCHAR(MAX), TEXT COLLATE "C", BIGINT
  bool notNull = false;
  QString defaultValue;
  bool generated = false;  // numbered by the engine (AUTOINCREMENT, IDENTITY, BIGSERIAL)
};

bool IsInteger(const QString& type) {
  return type.startsWith(QLatin1String("INTEGER")) || type.startsWith(QLatin1String("BIGINT")) ||
         type.startsWith(QLatin1String("BIGSERIAL"));
}
// Neither text nor width: DECIMAL and the integers.
bool IsNumber(const QString& type) {
  return type.startsWith(QLatin1String("DECIMAL")) || IsInteger(type);
}

// Tables of one engine alone: the acting user's context of SQLite, which has no session user
// of its own, and the end of PostgreSQL's history chain, which its triggers lock.
bool EngineOwnTable(const QString& name) {
  return name == QLatin1String("HX_CONTEXT") || name == QLatin1String("HX_HISTORY_HEAD");
}

struct Table {
  QString name;
  std::vector<Column> columns;
  // In key order, which need not be column order.
  QStringList primaryKey;
};

struct Schema {
  std::vector<Table> tables;
  QStringList indexes;  // "NAME ON TABLE (COLUMNS)"
  // The pointer goes into tables, so it holds only while that vector is unchanged. An unknown name
  // gives null.
  const Table* table(const QString& name) const {
    for (const Table& t : tables) {
      if (t.name == name) return &t;
    }
    return nullptr;
  }
};

// Reads the CREATE TABLE and CREATE INDEX statements of a schema file, written one column
// per line as the files of db/ are.
Schema ParseSchema(const QString& relative) {
  Schema schema;
  QFile f(SourcePath(relative));
  if (!f.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << qPrintable(relative);
    return schema;
  }
  static const QRegularExpression create(QStringLiteral(R"(^CREATE TABLE (\w+) \($)"));
  static const QRegularExpression key(QStringLiteral(R"(^\s+PRIMARY KEY \(([^)]*)\)$)"));
  static const QRegularExpression column(QStringLiteral(
      R"(^\s+(\w+)\s+((?:N?VARCHAR|DECIMAL)\([^)]*\)|TEXT|INTEGER|BIGINT|BIGSERIAL)( COLLATE "C")?)"
      R"((?: GENERATED ALWAYS AS IDENTITY)?(\s+IDENTITY\(1,1\)|\s+PRIMARY KEY AUTOINCREMENT)?)"
      R"((?:\s+DEFAULT\s+('[^']*'|\d+))?(\s+NOT NULL)?,?$)"));
  // An index on an expression has it in parentheses among its columns.
  static const QRegularExpression index(
      QStringLiteral(R"(^CREATE INDEX (\w+) ON (\w+) \((.*)\);$)"));
  // A column added after its table's definition, one a statement.
  static const QRegularExpression added(
      QStringLiteral(R"(^ALTER TABLE (\w+) ADD (?:COLUMN )?(\s*\w+\s+.*);$)"));
  Table* current = nullptr;
  // Any other statement (functions, triggers, grants, DO blocks, ...): skipped up to its ';'
  // outside $$ quotes, or for a trigger with a body, up to the body's END;.
  bool inOther = false;
  bool inQuote = false;
  bool inTrigger = false;
  bool inBody = false;
  for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
    const QString trimmed = line.trimmed();
    if (!inOther && (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))) continue;
    if (!current && !inOther && line == QLatin1String("GO")) continue;  // sqlcmd's batches
    if (!current && !inOther && !line.startsWith(QLatin1String("CREATE TABLE ")) &&
        !line.startsWith(QLatin1String("CREATE INDEX "))) {
      inOther = true;
      inTrigger = line.startsWith(QLatin1String("CREATE TRIGGER "));
      inBody = false;
    }
    if (inOther) {
      if (line.count(QLatin1String("$$")) % 2 == 1) inQuote = !inQuote;
      // SQLite's BEGIN ... END; and SQL Server's AS BEGIN ... END;
      if (inTrigger &&
          (trimmed == QLatin1String("BEGIN") || trimmed.endsWith(QLatin1String(" AS")))) {
        inBody = true;
      }
      if (inBody) {
        inOther = trimmed != QLatin1String("END;");
      } else {
        inOther = inQuote || !trimmed.endsWith(u';');
      }
      continue;
    }
    if (const auto m = create.match(line); m.hasMatch()) {
      schema.tables.push_back({m.captured(1), {}, {}});
      current = &schema.tables.back();
    } else if (line == QLatin1String(");")) {
      current = nullptr;
    } else if (const auto m = index.match(line); m.hasMatch()) {
      schema.indexes << m.captured(1) + " ON " + m.captured(2) + " (" + m.captured(3) + ")";
    } else if (const auto m = added.match(line); m.hasMatch() && !current) {
      Table* table = nullptr;
      for (Table& t : schema.tables)
        if (t.name == m.captured(1)) table = &t;
      const auto c = column.match(QStringLiteral("  ") + m.captured(2));
      if (table == nullptr || !c.hasMatch()) {
        ADD_FAILURE() << qPrintable(relative) << ": unreadable column added " << qPrintable(line);
        continue;
      }
      table->columns.push_back(
          {c.captured(1), c.captured(2) + c.captured(3), !c.captured(5).isEmpty(), c.captured(4)});
    } else if (!current) {
      ADD_FAILURE() << qPrintable(relative) << ": unexpected line " << qPrintable(line);
    } else if (const auto m = key.match(line); m.hasMatch()) {
      for (const QString& c : m.captured(1).split(u',')) current->primaryKey << c.trimmed();
    } else if (const auto m = column.match(line); m.hasMatch()) {
      const bool inlineKey = m.captured(4).contains(QLatin1String("PRIMARY KEY"));
      current->columns.push_back({m.captured(1), m.captured(2) + m.captured(3),
                                  inlineKey || !m.captured(6).isEmpty(), m.captured(5),
                                  !m.captured(4).isEmpty() || m.captured(2) == "BIGSERIAL"});
      if (inlineKey) current->primaryKey << m.captured(1);
    } else {
      ADD_FAILURE() << qPrintable(relative) << ": unreadable column line " << qPrintable(line);
    }
  }
  return schema;
}

// VARCHAR(10) gives 10, NVARCHAR(MAX) gives MAX and TEXT gives unbounded. DECIMAL(5,2) also gives
// unbounded, because the comma does not fit the pattern, so callers treat DECIMAL separately.
QString Width(const QString& type) {
  static const QRegularExpression width(QStringLiteral(R"(\((\d+|MAX)\))"));
  const auto m = width.match(type);
  return m.hasMatch() ? m.captured(1) : QStringLiteral("unbounded");
}

// Columns whose width is no limit on the engine: the screen accepts any length there.
bool Unbounded(const QString& table, const QString& column) {
  if (table == QLatin1String("HX_HISTORY")) {
    return column == QLatin1String("OLD_VALUE") || column == QLatin1String("NEW_VALUE");
  }
  return table == QLatin1String("HXM01") && column == QLatin1String("PIC_PATH");
}

std::vector<Table> SharedTables(const Schema& schema) {
  std::vector<Table> tables;
  for (const Table& t : schema.tables) {
    if (!EngineOwnTable(t.name)) tables.push_back(t);
  }
  return tables;
}

// SQL Server indexes no expression (the numbering index is an expression index elsewhere).
void ExpectSameShape(const Schema& sqliteSchema, const Schema& otherSchema, const char* engine,
                     bool expressionIndexes = true) {
  SCOPED_TRACE(engine);
  const std::vector<Table> sqlite = SharedTables(sqliteSchema);
  const std::vector<Table> other = SharedTables(otherSchema);
  ASSERT_EQ(other.size(), sqlite.size());
  ASSERT_GE(sqlite.size(), 20u);
  for (size_t t = 0; t < sqlite.size(); ++t) {
    const Table& a = sqlite[t];
    const Table& b = other[t];
    SCOPED_TRACE(qPrintable(a.name));
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.primaryKey, a.primaryKey);
    ASSERT_EQ(b.columns.size(), a.columns.size());
    for (size_t c = 0; c < a.columns.size(); ++c) {
      SCOPED_TRACE(qPrintable(a.columns[c].name));
      EXPECT_EQ(b.columns[c].name, a.columns[c].name);
      EXPECT_EQ(b.columns[c].notNull, a.columns[c].notNull);
      EXPECT_EQ(b.columns[c].defaultValue, a.columns[c].defaultValue);
      EXPECT_EQ(b.columns[c].generated, a.columns[c].generated);
      const QString ta = a.columns[c].type;
      const QString tb = b.columns[c].type;
      if (ta.startsWith(QLatin1String("DECIMAL"))) {
        EXPECT_EQ(tb, ta);
      } else if (IsInteger(ta)) {
        EXPECT_TRUE(IsInteger(tb)) << qPrintable(tb);
      } else if (Unbounded(a.name, a.columns[c].name)) {
        EXPECT_TRUE(Width(tb) == QLatin1String("unbounded") || Width(tb) == QLatin1String("MAX"))
            << qPrintable(tb);
      } else {
        EXPECT_EQ(Width(tb), Width(ta)) << qPrintable(tb);
      }
    }
  }
  QStringList indexes = sqliteSchema.indexes;
  if (!expressionIndexes) {
    indexes.removeIf([](const QString& i) { return i.count(u'(') > 1; });
  }
  EXPECT_EQ(otherSchema.indexes, indexes);
}

TEST(SchemaFiles, PostgreSqlAndSqlServerMatchTheSqliteSchema) {
  const Schema sqlite = ParseSchema(QStringLiteral("db/schema.sqlite.sql"));
  const Schema pg = ParseSchema(QStringLiteral("db/schema.postgresql.sql"));
  const Schema mssql = ParseSchema(QStringLiteral("db/schema.sqlserver.sql"));
  ExpectSameShape(sqlite, pg, "PostgreSQL");
  ExpectSameShape(sqlite, mssql, "SQL Server", false);
  EXPECT_TRUE(sqlite.indexes.contains(QStringLiteral("IX_HXM01_NUMBERING ON HXM01 (BRANCH, (") +
                                      employee::NumberLengthClass() + QStringLiteral("), EMP_NO)")))
      << qPrintable(sqlite.indexes.join(u'\n'));

  // PostgreSQL: code-point order on every text column.
  for (const Table& t : pg.tables) {
    for (const Column& c : t.columns) {
      if (!IsNumber(c.type)) {
        EXPECT_TRUE(c.type.endsWith(QLatin1String(" COLLATE \"C\"")))
            << qPrintable(t.name + "." + c.name);
      }
    }
  }
}

// The demo data, loaded where no width is enforced, fits every engine's widths, and what
// holds Chinese is NVARCHAR on SQL Server.
TEST(SchemaFiles, DemoDataFitsTheWidthsAndTypes) {
  QTemporaryDir dir;
  const QString db = dir.path() + QStringLiteral("/demo.db");
  RunSqliteFile(db, SourcePath(QStringLiteral("db/schema.sqlite.sql")));
  RunSqliteFile(db, SourcePath(QStringLiteral("db/site-data.sql")));
  RunSqliteFile(db, SourcePath(QStringLiteral("db/demo-data.sql")));
  const Schema sqlite = ParseSchema(QStringLiteral("db/schema.sqlite.sql"));
  const Schema mssql = ParseSchema(QStringLiteral("db/schema.sqlserver.sql"));
  int chineseColumns = 0;
  for (const Table& t : sqlite.tables) {
    for (const Column& c : t.columns) {
      SCOPED_TRACE(qPrintable(t.name + "." + c.name));
      const QueryRows rows =
          QuerySqlite(db, QStringLiteral("SELECT COALESCE(MAX(length(%1)), 0),"
                                         " SUM(length(CAST(%1 AS BLOB)) <> length(%1)) FROM %2")
                              .arg(c.name, t.name));
      ASSERT_EQ(rows.size(), 1u);
      const int longest = rows[0][0].value_or("0").toInt();
      const bool chinese = rows[0][1].value_or("0").toInt() > 0;
      const QString width = Width(c.type);
      if (width != QLatin1String("unbounded") && !c.type.startsWith(QLatin1String("DECIMAL"))) {
        EXPECT_LE(longest, width.toInt());
      }
      if (chinese && !EngineOwnTable(t.name)) {
        ++chineseColumns;
        const Table* other = mssql.table(t.name);
        ASSERT_NE(other, nullptr);
        const auto it = std::find_if(other->columns.begin(), other->columns.end(),
                                     [&](const Column& o) { return o.name == c.name; });
        ASSERT_NE(it, other->columns.end());
        EXPECT_TRUE(it->type.startsWith(QLatin1String("NVARCHAR"))) << qPrintable(it->type);
      }
    }
  }
  EXPECT_GE(chineseColumns, 20);  // the check did see the Chinese columns
}

// The schema as PostgreSQL holds it after loading: the SQLite columns, in order, with their
// nullability, widths and keys, and binary collation on every text.
TEST(SchemaOnPostgreSql, CatalogueMatchesTheSqliteSchema) {
  if (!OnPostgreSql()) GTEST_SKIP() << "needs HX_TEST_PG";
  const Schema sqlite = ParseSchema(QStringLiteral("db/schema.sqlite.sql"));
  TempInstall install;
  const QueryRows columns = install.query(
      // From pg_catalog: information_schema leaves out the tables of hx_history, which the
      // loader holds no right on.
      QStringLiteral("SELECT upper(c.relname), upper(a.attname),"
                     " CASE WHEN a.attnotnull THEN 'NO' ELSE 'YES' END,"
                     " CASE WHEN t.typname = 'varchar' THEN a.atttypmod - 4 END, co.collname,"
                     " CASE t.typname WHEN 'varchar' THEN 'character varying' WHEN 'int8' THEN"
                     " 'bigint' ELSE t.typname END, pg_get_expr(d.adbin, d.adrelid)"
                     " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                     " JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0"
                     " AND NOT a.attisdropped JOIN pg_type t ON t.oid = a.atttypid"
                     " LEFT JOIN pg_collation co ON co.oid = a.attcollation"
                     " LEFT JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum"
                     " WHERE n.nspname = 'public' AND c.relkind = 'r'"
                     " ORDER BY c.relname, a.attnum"));
  std::map<QString, std::vector<std::vector<std::optional<QString>>>> byTable;
  for (const auto& row : columns) byTable[*row[0]].push_back(row);
  const Schema pg = ParseSchema(QStringLiteral("db/schema.postgresql.sql"));
  ASSERT_EQ(byTable.size(), pg.tables.size());
  for (const Table& t : SharedTables(sqlite)) {
    SCOPED_TRACE(qPrintable(t.name));
    const auto& rows = byTable[t.name];
    ASSERT_EQ(rows.size(), t.columns.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const Column& c = t.columns[i];
      SCOPED_TRACE(qPrintable(c.name));
      EXPECT_EQ(rows[i][1], c.name);
      EXPECT_EQ(rows[i][2], c.notNull ? QStringLiteral("NO") : QStringLiteral("YES"));
      if (c.type.startsWith(QLatin1String("DECIMAL"))) {
        EXPECT_EQ(rows[i][5], QStringLiteral("numeric"));
        continue;
      }
      if (IsInteger(c.type)) {
        EXPECT_EQ(rows[i][5], QStringLiteral("bigint"));
        EXPECT_EQ(rows[i][6].has_value(), c.generated);  // BIGSERIAL's nextval()
        continue;
      }
      EXPECT_EQ(rows[i][4], QStringLiteral("C"));
      if (Unbounded(t.name, c.name)) {
        EXPECT_EQ(rows[i][5], QStringLiteral("text"));
      } else {
        EXPECT_EQ(rows[i][3], Width(c.type));
      }
      EXPECT_EQ(rows[i][6].has_value(), !c.defaultValue.isEmpty());
    }
    const QueryRows key =
        install.query(QStringLiteral("SELECT upper(a.attname) FROM pg_index i JOIN pg_attribute a"
                                     " ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey)"
                                     " WHERE i.indisprimary AND i.indrelid = lower('%1')::regclass"
                                     " ORDER BY array_position(i.indkey::int2[], a.attnum)")
                          .arg(t.name));
    QStringList keyColumns;
    for (const auto& row : key) keyColumns << row[0].value_or("<null>");
    EXPECT_EQ(keyColumns, t.primaryKey);
  }
}

}  // namespace
}  // namespace hx::test
