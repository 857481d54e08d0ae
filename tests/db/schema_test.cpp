// The PostgreSQL and SQL Server schemas against the SQLite one: the same tables, columns,
// keys, defaults and indexes, widths that hold the demo data, and the engine-specific
// types. On PostgreSQL the loaded schema is also read back from the catalogue.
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
  QString type;  // as written, e.g. VARCHAR(10), NVARCHAR(MAX), TEXT COLLATE "C"
  bool notNull = false;
  QString defaultValue;
};

struct Table {
  QString name;
  std::vector<Column> columns;
  QStringList primaryKey;
};

struct Schema {
  std::vector<Table> tables;
  QStringList indexes;  // "NAME ON TABLE (COLUMNS)"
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
  static const QRegularExpression column(
      QStringLiteral(R"(^\s+(\w+)\s+((?:N?VARCHAR|DECIMAL)\([^)]*\)|TEXT)( COLLATE "C")?)"
                     R"((?:\s+DEFAULT\s+('[^']*'|\d+))?(\s+NOT NULL)?,?$)"));
  static const QRegularExpression index(
      QStringLiteral(R"(^CREATE INDEX (\w+) ON (\w+) \(([^)]*)\);$)"));
  // A column added after its table's definition, one a statement.
  static const QRegularExpression added(
      QStringLiteral(R"(^ALTER TABLE (\w+) ADD (?:COLUMN )?(\s*\w+\s+.*);$)"));
  Table* current = nullptr;
  bool inDefinition = false;  // CREATE FUNCTION or OPERATOR, GRANT, REVOKE, INSERT: to its ';'
  bool inBlock = false;       // DO $$ ... $$;
  for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--"))) continue;
    if (!current && line == QLatin1String("DO $$")) inBlock = true;
    if (inBlock) {
      inBlock = line != QLatin1String("$$;");
      continue;
    }
    if (!current &&
        (line.startsWith(QLatin1String("GRANT ")) || line.startsWith(QLatin1String("REVOKE ")) ||
         line.startsWith(QLatin1String("INSERT ")))) {
      inDefinition = true;
    }
    if (!current && (line.startsWith(QLatin1String("CREATE FUNCTION ")) ||
                     line.startsWith(QLatin1String("CREATE OPERATOR ")))) {
      inDefinition = true;
    }
    if (inDefinition) {
      inDefinition = !trimmed.endsWith(u';');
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
      current->columns.push_back(
          {m.captured(1), m.captured(2) + m.captured(3), !m.captured(5).isEmpty(), m.captured(4)});
    } else {
      ADD_FAILURE() << qPrintable(relative) << ": unreadable column line " << qPrintable(line);
    }
  }
  return schema;
}

QString Width(const QString& type) {
  static const QRegularExpression width(QStringLiteral(R"(\((\d+|MAX)\))"));
  const auto m = width.match(type);
  return m.hasMatch() ? m.captured(1) : QStringLiteral("unbounded");
}

// Columns whose width is no limit on the engine: the screen accepts any length there.
bool Unbounded(const QString& table, const QString& column) {
  return table == QLatin1String("HXM01") && column == QLatin1String("PIC_PATH");
}

void ExpectSameShape(const Schema& sqlite, const Schema& other, const char* engine) {
  SCOPED_TRACE(engine);
  ASSERT_EQ(other.tables.size(), sqlite.tables.size());
  ASSERT_GE(sqlite.tables.size(), 19u);
  for (size_t t = 0; t < sqlite.tables.size(); ++t) {
    const Table& a = sqlite.tables[t];
    const Table& b = other.tables[t];
    SCOPED_TRACE(qPrintable(a.name));
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.primaryKey, a.primaryKey);
    ASSERT_EQ(b.columns.size(), a.columns.size());
    for (size_t c = 0; c < a.columns.size(); ++c) {
      SCOPED_TRACE(qPrintable(a.columns[c].name));
      EXPECT_EQ(b.columns[c].name, a.columns[c].name);
      EXPECT_EQ(b.columns[c].notNull, a.columns[c].notNull);
      EXPECT_EQ(b.columns[c].defaultValue, a.columns[c].defaultValue);
      const QString ta = a.columns[c].type;
      const QString tb = b.columns[c].type;
      if (ta.startsWith(QLatin1String("DECIMAL"))) {
        EXPECT_EQ(tb, ta);
      } else if (Unbounded(a.name, a.columns[c].name)) {
        EXPECT_TRUE(Width(tb) == QLatin1String("unbounded") || Width(tb) == QLatin1String("MAX"))
            << qPrintable(tb);
      } else {
        EXPECT_EQ(Width(tb), Width(ta)) << qPrintable(tb);
      }
    }
  }
  EXPECT_EQ(other.indexes, sqlite.indexes);
}

TEST(SchemaFiles, PostgreSqlAndSqlServerMatchTheSqliteSchema) {
  const Schema sqlite = ParseSchema(QStringLiteral("db/schema.sqlite.sql"));
  const Schema pg = ParseSchema(QStringLiteral("db/schema.postgresql.sql"));
  const Schema mssql = ParseSchema(QStringLiteral("db/schema.sqlserver.sql"));
  ExpectSameShape(sqlite, pg, "PostgreSQL");
  ExpectSameShape(sqlite, mssql, "SQL Server");

  // PostgreSQL: code-point order on every text column.
  for (const Table& t : pg.tables) {
    for (const Column& c : t.columns) {
      if (!c.type.startsWith(QLatin1String("DECIMAL"))) {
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
      if (chinese) {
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
      QStringLiteral("SELECT upper(c.table_name), upper(c.column_name), c.is_nullable,"
                     " c.character_maximum_length, c.collation_name, c.data_type, c.column_default"
                     " FROM information_schema.columns c JOIN information_schema.tables t"
                     " ON t.table_schema = c.table_schema AND t.table_name = c.table_name"
                     " WHERE c.table_schema = 'public' AND t.table_type = 'BASE TABLE'"
                     " ORDER BY c.table_name, c.ordinal_position"));
  std::map<QString, std::vector<std::vector<std::optional<QString>>>> byTable;
  for (const auto& row : columns) byTable[*row[0]].push_back(row);
  ASSERT_EQ(byTable.size(), sqlite.tables.size());
  for (const Table& t : sqlite.tables) {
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
      EXPECT_EQ(rows[i][4], QStringLiteral("C"));
      if (Unbounded(t.name, c.name)) {
        EXPECT_EQ(rows[i][5], QStringLiteral("text"));
      } else {
        EXPECT_EQ(rows[i][3], Width(c.type));
      }
      EXPECT_EQ(rows[i][6].has_value(), !c.defaultValue.isEmpty());
    }
    const QueryRows key = install.query(
        QStringLiteral("SELECT upper(k.column_name) FROM information_schema.table_constraints tc"
                       " JOIN information_schema.key_column_usage k"
                       " ON k.constraint_name = tc.constraint_name AND k.table_name = tc.table_name"
                       " WHERE tc.constraint_type = 'PRIMARY KEY' AND tc.table_name = lower('%1')"
                       " ORDER BY k.ordinal_position")
            .arg(t.name));
    QStringList keyColumns;
    for (const auto& row : key) keyColumns << row[0].value_or("<null>");
    EXPECT_EQ(keyColumns, t.primaryKey);
  }
}

}  // namespace
}  // namespace hx::test
