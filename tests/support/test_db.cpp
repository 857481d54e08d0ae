/*
 * Gives each test an installation with a database of its own and runs SQL in it, on SQLite or
 * PostgreSQL. Settings in HX_TEST_PG choose PostgreSQL, where databases are created and dropped
 * through one shared maintenance connection; without them the database is a SQLite file.
 * TempInstall remembers the name of its PostgreSQL database, and while that name is empty its
 * connection string, statements, queries and shell commands go to the SQLite file. Its sql and
 * query methods report database errors as test failures instead of letting them out.
 */
#include "support/test_db.h"

#include "data/database_error.h"
#include "data/odbc.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <mutex>

namespace hx::test {
namespace {

// Within single quotes the shell treats nothing as special, so only the quote itself needs care:
// it is closed, escaped and reopened, and it's becomes 'it'\''s'.
QString SingleQuotedForShell(const QString& text) {
  QString q = text;
  q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// HX_TEST_PG as key/value pairs; empty when the variable is unset.
const QHash<QString, QString>& PostgreSqlSettings() {
  // Read once at first use; a later change of the variable has no effect in this process.
  static const QHash<QString, QString> settings = [] {
    QHash<QString, QString> s;
    const QString text = qEnvironmentVariable("HX_TEST_PG").trimmed();
    for (const QString& pair :
         text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
      const qsizetype eq = pair.indexOf(QLatin1Char('='));
      // Splits at the first equals sign, so a value may contain more of them but no white space.
      // Words without a key are dropped, and keys are compared in lower case.
      if (eq > 0) s.insert(pair.left(eq).toLower(), pair.mid(eq + 1));
    }
    return s;
  }();
  return settings;
}

// The fallback serves only for a key that is absent. A key written with nothing after its equals
// sign counts as set and gives an empty value.
QString Setting(const char* key, const char* fallback) {
  return PostgreSqlSettings().value(QString::fromLatin1(key), QString::fromLatin1(fallback));
}

// Adds the quotes and nothing else, so the name must not contain a double quote; those made by
// NewDatabaseName do not.
QString QuotedName(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// The connection to the server's maintenance database, through which databases are
// created and dropped; one per process.
std::mutex maintenanceMutex;

void Maintenance(const QString& sql) {
  // Held until the statement is done, since threads share the one connection and may also replace
  // it below.
  std::lock_guard lock(maintenanceMutex);
  // The environment first, so that it outlives the connection at exit.
  (void)odbc::Environment();
  static std::unique_ptr<odbc::Connection> connection;
  auto open = [] {
    connection = std::make_unique<odbc::Connection>(
        PostgreSqlConnectionString(Setting("maintenance_db", "postgres")));
  };
  if (!connection) open();
  try {
    connection->execute(sql);
  } catch (const DatabaseError& e) {
    // A test that restarted the server left this connection behind.
    if (!e.sqlState().startsWith(QLatin1String("08")) &&
        !e.sqlState().startsWith(QLatin1String("57P")))
      throw;
    // Reconnects and repeats the statement once; a second failure goes to the caller. SQLSTATE
    // 57P01, a server shutting down, leads here, while 42P04, a database that already exists, was
    // thrown on above.
    open();
    connection->execute(sql);
  }
}

// Unique on the server, also beside databases a crashed run left behind.
QString NewDatabaseName() {
  // The counter separates databases within a process, and the random part separates runs that
  // happen to get the same process id. Process 4321 might name its second database
  // hx_test_4321_2_00ab3f.
  static QAtomicInt counter;
  return QStringLiteral("hx_test_%1_%2_%3")
      .arg(QCoreApplication::applicationPid())
      .arg(counter.fetchAndAddRelaxed(1) + 1)
      .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
}

QString ReadSource(const QString& relative) {
  QFile f(SourcePath(relative));
  if (!f.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << qPrintable(f.fileName());
    return {};
  }
  return QString::fromUtf8(f.readAll());
}

// Returns every value as text, with NULL as nullopt so that it differs from an empty string. Only
// the first statement of the text is compiled and run.
QueryRows SqliteRowsOf(const QString& dbPath, const QString& text) {
  QueryRows rows;
  sqlite3* db = nullptr;
  if (sqlite3_open(dbPath.toUtf8().constData(), &db) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << qPrintable(dbPath);
    // SQLite usually hands out a handle even when opening fails, and it has to be closed as well.
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  const QByteArray sql = text.toUtf8();
  if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql.constData();
  } else {
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<std::optional<QString>> row;
      for (int k = 0; k < sqlite3_column_count(st); ++k) {
        // The type is asked before the text is fetched, because fetching may convert the value and
        // make the type unreliable.
        if (sqlite3_column_type(st, k) == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else {
          row.emplace_back(
              QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, k))));
        }
      }
      rows.push_back(std::move(row));
    }
    // The loop also ends on an error, and only SQLITE_DONE means that all rows were read. Rows
    // read before an error are still returned.
    if (rc != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql.constData();
  }
  // The statement goes first, since sqlite3_close refuses a connection with an unfinished one.
  // After a failed prepare it is null, and finalizing null does nothing.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

}  // namespace

QString SourcePath(const QString& relative) { return QStringLiteral(HX_SOURCE_DIR "/") + relative; }

void RunSqlite(const QString& dbPath, const QString& sql) {
  // Asked before opening, which may create the file. The journal mode is stored in the database,
  // so later calls need not set it again.
  const bool created = !QFile::exists(dbPath);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath.toUtf8().constData(), &db), SQLITE_OK) << qPrintable(dbPath);
  // New databases are made the way sites get them: in WAL journal mode.
  const QString text = created ? QStringLiteral("PRAGMA journal_mode=WAL;") + sql : sql;
  char* error = nullptr;
  const int rc = sqlite3_exec(db, text.toUtf8().constData(), nullptr, nullptr, &error);
  // Copied before SQLite's buffer is freed. The result is asserted last, because a failed ASSERT
  // returns at once and would leave the database open.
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

QueryRows QuerySqlite(const QString& dbPath, const QString& sql) {
  return SqliteRowsOf(dbPath, sql);
}

std::string SqliteBackendName(SqliteBackend backend) {
  return backend == SqliteBackend::Native ? "Native" : "Odbc";
}

QString WithSqliteBackend(const QString& connectionString, SqliteBackend backend) {
  return backend == SqliteBackend::Odbc ? connectionString + QStringLiteral(";Backend=ODBC")
                                        : connectionString;
}

QString SqliteConnectionString(const QString& dbPath) {
  const QString text = QStringLiteral("Driver=SQLite3;Database=") + dbPath;
  // Case does not matter in the variable; unset or with any other value, the string is left
  // without a Backend entry.
  const bool odbc = qEnvironmentVariable("HX_TEST_SQLITE_BACKEND")
                        .compare(QLatin1String("odbc"), Qt::CaseInsensitive) == 0;
  return odbc ? WithSqliteBackend(text, SqliteBackend::Odbc) : text;
}

// A variable that is set but holds no key=value pair counts as unset and gives SQLite.
Engine TestEngine() { return PostgreSqlSettings().isEmpty() ? Engine::Sqlite : Engine::PostgreSql; }

std::string PostgreSqlBackendName(PostgreSqlBackend backend) {
  return backend == PostgreSqlBackend::Native ? "Native" : "Odbc";
}

QString PostgreSqlConnectionString(const QString& database, PostgreSqlBackend backend) {
  // Passing all values to one arg call fills the places in a single pass, so a password containing
  // %1 is not itself replaced.
  const QString text =
      QStringLiteral("Driver=PostgreSQL Unicode;Server=%1;Port=%2;Database=%3;Uid=%4;Pwd=%5")
          .arg(Setting("host", "127.0.0.1"), Setting("port", "5432"), database, Setting("user", ""),
               Setting("password", ""));
  return backend == PostgreSqlBackend::Odbc ? text + QStringLiteral(";Backend=ODBC") : text;
}

QString PostgreSqlConnectionString(const QString& database) {
  const bool odbc = qEnvironmentVariable("HX_TEST_PG_BACKEND")
                        .compare(QLatin1String("odbc"), Qt::CaseInsensitive) == 0;
  return PostgreSqlConnectionString(database,
                                    odbc ? PostgreSqlBackend::Odbc : PostgreSqlBackend::Native);
}

TempInstall::TempInstall(bool withSchema) {
  QDir root(dir_.path());
  root.mkpath(QStringLiteral("bin"));
  root.mkpath(QStringLiteral("Report"));
  root.mkpath(QStringLiteral("EXEFILE"));
  if (!OnPostgreSql()) {
    if (withSchema) {
      RunSqliteFile(dbPath(), SourcePath(QStringLiteral("db/schema.sqlite.sql")));
    } else {
      RunSqlite(dbPath(), QString());  // an empty database: connecting never creates one
    }
    return;
  }
  // A database of its own is as quick to make as a schema (about 20 ms) and keeps
  // connect.TXT in the form a site uses.
  const QString name = NewDatabaseName();
  try {
    // template0 accepts an encoding that differs from the template's own, so the result does not
    // depend on how the server was set up.
    Maintenance(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'")
                    .arg(QuotedName(name)));
  } catch (const DatabaseError& e) {
    ADD_FAILURE() << "CREATE DATABASE: " << qPrintable(e.message());
    return;
  }
  // Set only after the database exists, because the destructor drops whatever is named here, and
  // before the scripts run, because sql() uses the name to choose where they go.
  database_ = name;
  if (withSchema) {
    // The group roles belong to the cluster: made by the first installation, found by the
    // others.
    sql(ReadSource(QStringLiteral("db/roles.postgresql.sql")));
    sql(ReadSource(QStringLiteral("db/schema.postgresql.sql")));
  }
}

TempInstall::~TempInstall() {
  if (database_.isEmpty()) return;
  // Ends this object's own session before its database is dropped.
  connection_.reset();
  // An exception leaving a destructor would end the whole test program, so a database error is
  // reported as a failure instead.
  try {
    // FORCE ends any session a test left open (a server's workers, a window's connection).
    Maintenance(
        QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(QuotedName(database_)));
  } catch (const DatabaseError& e) {
    ADD_FAILURE() << "DROP DATABASE: " << qPrintable(e.message());
  }
}

QString TestAccount() {
  if (OnPostgreSql()) return Setting("user", "");
  // The name belongs to the effective user of the process; it is empty when the system has no
  // entry for that user.
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// Writes one INSERT with a row for each id, doubling single quotes: account dev with A1 and O'B
// gives ('dev', 'A1'), ('dev', 'O''B'). The list must not be empty, or nothing would follow
// VALUES.
void MapTestAccount(const TempInstall& install, const QStringList& userIds) {
  QStringList rows;
  QString account = TestAccount();
  account.replace(QLatin1Char('\''), QStringLiteral("''"));
  for (QString id : userIds) {
    id.replace(QLatin1Char('\''), QStringLiteral("''"));
    rows << QStringLiteral("('%1', '%2')").arg(account, id);
  }
  install.sql(QStringLiteral("INSERT INTO PMT06 (LOGIN_NAME, USER_ID) VALUES ") +
              rows.join(QStringLiteral(", ")));
}

QString TempInstall::connectionString() const {
  return database_.isEmpty() ? SqliteConnectionString(dbPath())
                             : PostgreSqlConnectionString(database_);
}

odbc::Connection& TempInstall::connection() const {
  // Opened at first use and then kept. If opening throws, the pointer stays null and the next call
  // tries again.
  if (!connection_) connection_ = std::make_unique<odbc::Connection>(connectionString());
  return *connection_;
}

// On SQLite each call opens and closes the file, while on PostgreSQL all calls share one session,
// so its settings and any open transaction carry over. A failure ends only this method; the caller
// goes on.
void TempInstall::sql(const QString& text) const {
  if (database_.isEmpty()) {
    RunSqlite(dbPath(), text);
    return;
  }
  try {
    connection().execute(text);
  } catch (const DatabaseError& e) {
    FAIL() << qPrintable(e.sqlState()) << " " << qPrintable(e.message()) << " in "
           << qPrintable(text.left(300));
  }
}

QueryRows TempInstall::query(const QString& text) const {
  if (database_.isEmpty()) return QuerySqlite(dbPath(), text);
  QueryRows rows;
  try {
    ResultSet rs = connection().query(text);
    for (; !rs.eof(); rs.moveNext()) {
      std::vector<std::optional<QString>> row;
      for (int k = 0; k < rs.columnCount(); ++k) row.push_back(rs.value(k));
      rows.push_back(std::move(row));
    }
  } catch (const DatabaseError& e) {
    ADD_FAILURE() << qPrintable(e.sqlState()) << " " << qPrintable(e.message()) << " in "
                  << qPrintable(text.left(300));
    // An error partway through discards the rows already read, so a PostgreSQL result is either
    // complete or empty.
    rows.clear();
  }
  return rows;
}

// sqlText is placed between double quotes as it stands, so the caller must write it for the shell:
// a double quote, a dollar sign or a backquote keeps its special meaning there.
QString TempInstall::shellCommand(const QString& sqlText) const {
  if (database_.isEmpty()) {
    return QStringLiteral("sqlite3 %1 \"%2\"").arg(SingleQuotedForShell(dbPath()), sqlText);
  }
  // The password travels in a file of the installation, not on the command line.
  const QString passFile = root() + QStringLiteral("/.pgpass");
  if (!QFile::exists(passFile)) {
    const QString line = QStringLiteral("*:*:*:*:%1\n").arg(Setting("password", ""));
    writeFile(QStringLiteral(".pgpass"), line.toUtf8());
    // psql ignores a password file that the group or others can access.
    QFile::setPermissions(passFile, QFile::ReadOwner | QFile::WriteOwner);
  }
  const QString conninfo = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                               .arg(Setting("host", "127.0.0.1"), Setting("port", "5432"),
                                    Setting("user", ""), database_);
  // -X keeps a personal psqlrc from changing the behaviour, and ON_ERROR_STOP makes an SQL error
  // end the command with a failure status.
  return QStringLiteral("PGPASSFILE=%1 psql -X -q -v ON_ERROR_STOP=1 %2 -c \"%3\"")
      .arg(SingleQuotedForShell(passFile), SingleQuotedForShell(conninfo), sqlText);
}

void TempInstall::writeConnect(const QByteArray& bytes) const {
  writeFile(QStringLiteral("bin/connect.TXT"), bytes);
}

// Replaces any earlier content. The folder must already exist, as opening a file does not create
// it; the constructor makes bin, Report and EXEFILE. The file is closed on return, so it can be
// read at once.
void TempInstall::writeFile(const QString& relative, const QByteArray& bytes) const {
  QFile f(dir_.path() + QLatin1Char('/') + relative);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(relative);
  f.write(bytes);
}

namespace {

// Refusing and allowing both derive the name here, so they must be given the same table and
// statement: INSERT on PMT06 gives refuse_insert_pmt06.
QString TriggerName(const QString& table, const QString& statement) {
  return QStringLiteral("refuse_%1_%2").arg(statement.toLower(), table.toLower());
}

QString Literal(const QString& text) {
  QString d = text;
  d.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + d + QLatin1Char('\'');
}

}  // namespace

// Makes every row the statement would change raise `message` before the change. The triggers fire
// per row, so a statement that touches no row still succeeds. Refusing the same pair twice fails,
// because the name is taken until AllowStatements frees it.
void RefuseStatements(const TempInstall& install, const QString& table, const QString& statement,
                      const QString& message) {
  const QString name = TriggerName(table, statement);
  if (!OnPostgreSql()) {
    install.sql(
        QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, %4); END;")
            .arg(name, statement, table, Literal(message)));
    return;
  }
  // PostgreSQL triggers call a function, so one is created under the same name. The $hx$ quoting
  // lets the message literal keep its single quotes inside the body.
  install.sql(
      QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $hx$ "
                     "BEGIN RAISE EXCEPTION USING MESSAGE = %2; END $hx$;"
                     "CREATE TRIGGER %1 BEFORE %3 ON %4 FOR EACH ROW EXECUTE FUNCTION %1();")
          .arg(name, Literal(message), statement, table));
}

void AllowStatements(const TempInstall& install, const QString& table, const QString& statement) {
  const QString name = TriggerName(table, statement);
  if (!OnPostgreSql()) {
    install.sql(QStringLiteral("DROP TRIGGER %1;").arg(name));
    return;
  }
  // The trigger goes first, since PostgreSQL will not drop a function that a trigger still uses.
  // Without a matching refusal the DROP fails and is reported as a test failure.
  install.sql(QStringLiteral("DROP TRIGGER %1 ON %2; DROP FUNCTION %1();").arg(name, table));
}

}  // namespace hx::test
