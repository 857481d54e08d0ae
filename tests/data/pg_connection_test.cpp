/*
 * Holds the native libpq connection layer to the behaviour of the ODBC driver: the same SQL goes
 * through both, and cells, column names, NULLs and errors must agree. The first tests need no
 * server; they read the text built by pg::ConnInfo back through libpq's own parser and check which
 * strings cannot have the native layer. The rest share a fixture that makes a temporary database,
 * opens connections to it by backend and turns a raised DatabaseError into a value, so that two
 * failures can be compared. Several tests also pin a fixed value, since two layers could agree on
 * a wrong answer.
 */
#include "data/pg_connection.h"
#include "data/connection.h"
#include "data/database_error.h"
#include "data/error_text.h"
#include "data/gateway.h"
#include "data/odbc.h"
#include "support/test_db.h"

#include <QElapsedTimer>

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// psqlodbc keeps a copy of a refused connection's settings; it is the driver's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:psqlodbcw.so\n"; }

// gtest finds this overload by argument-dependent lookup, so it must stay in the global namespace,
// where QString lives. Without it a failed comparison would list the string's single characters.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace hx {
namespace {

using Backend = test::PostgreSqlBackend;

// libpq's own reading of a connection text, key by key.
std::map<std::string, std::string> Parsed(const QByteArray& info) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(info.constData(), &error);
  std::map<std::string, std::string> out;
  if (options == nullptr) {
    // A null result means the text did not parse. The message may itself be null when memory ran
    // out, hence the fallback. The caller then gets an empty map, and its at() throws, which gtest
    // also counts as a failure.
    ADD_FAILURE() << "libpq refuses " << info.constData() << ": " << (error ? error : "");
    PQfreemem(error);
    return out;
  }
  // The array ends at a null keyword. PQconninfoParse fills in no defaults, so a key missing from
  // the map was missing from the text.
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val != nullptr) out[o->keyword] = o->val;
  }
  PQconninfoFree(options);
  return out;
}

TEST(PostgreSqlConnInfo, QuotesEveryValueAsLibpqReadsIt) {
  // In a quoted libpq value a backslash escapes the next character. Left unescaped, the last value
  // would be written 'trailing\' and swallow its own closing quote, and "a=b c='d'" without quotes
  // would be read as further keys.
  const QString awkward[] = {
      QStringLiteral("plain"),       QStringLiteral("with space"), QStringLiteral("it's"),
      QStringLiteral("back\\slash"), QStringLiteral("a=b c='d'"),  QStringLiteral("密碼 \\' x"),
      QStringLiteral("trailing\\"),
  };
  for (const QString& value : awkward) {
    SCOPED_TRACE(qPrintable(value));
    pg::Settings s;
    // The same value goes into four keys, so a quoting slip in one also upsets the reading of
    // those after it.
    s.host = value;
    s.port = QStringLiteral("5433");
    s.database = value;
    s.user = value;
    s.password = value;
    const auto parsed = Parsed(pg::ConnInfo(s));
    const std::string expected = value.toStdString();
    EXPECT_EQ(parsed.at("host"), expected);
    EXPECT_EQ(parsed.at("dbname"), expected);
    EXPECT_EQ(parsed.at("user"), expected);
    EXPECT_EQ(parsed.at("password"), expected);
    EXPECT_EQ(parsed.at("port"), "5433");
  }
}

TEST(PostgreSqlConnInfo, LeavesWhatIsNotGivenToLibpq) {
  pg::Settings s;
  s.host = QStringLiteral("db.example");
  const auto parsed = Parsed(pg::ConnInfo(s));
  // The key must be absent, not present with an empty value: only then does libpq fall back to its
  // own default.
  EXPECT_EQ(parsed.count("user"), 0u);
  EXPECT_EQ(parsed.count("password"), 0u);
  EXPECT_EQ(parsed.count("dbname"), 0u);
  EXPECT_EQ(parsed.count("port"), 0u);
  EXPECT_EQ(parsed.at("sslmode"), "disable");  // the driver's default, not libpq's
  EXPECT_EQ(parsed.at("client_encoding"), "UTF8");
  s.sslMode = QStringLiteral("require");
  EXPECT_EQ(Parsed(pg::ConnInfo(s)).at("sslmode"), "require");
}

TEST(OpenConnection, RefusesNativePostgreSqlForTheDriversOwnOptions) {
  // Each case pairs a connection string that insists on Backend=Native with a word the refusal
  // must contain, so that the user learns which option or driver name stands in the way.
  const struct {
    const char* text;
    const char* messagePart;
  } cases[] = {
      {"Driver=PostgreSQL Unicode;Server=127.0.0.1;BoolsAsChar=0;Backend=Native", "BoolsAsChar"},
      {"DSN=Payroll;Backend=Native", "PostgreSQL Unicode"},
      {"Driver=PostgreSQL ANSI;Server=127.0.0.1;Backend=Native", "PostgreSQL Unicode"},
      {"Driver=FreeTDS;Server=127.0.0.1;Backend=Native", "SQLite3"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    try {
      OpenConnection(QString::fromUtf8(k.text));
      ADD_FAILURE() << "connected";
    } catch (const DatabaseError& e) {
      // HY024 marks a setting that was refused; a connect that was tried and failed carries 08001,
      // as ReportTheSameErrors checks.
      EXPECT_EQ(e.sqlState(), QStringLiteral("HY024"));
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(k.messagePart)))
          << qPrintable(e.message());
    }
  }
}

// Everything below needs a server: scripts/test-postgresql.sh provides one.
class PostgreSqlLayers : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body, so without a server install_ stays null and nobody
    // dereferences it.
    if (!test::OnPostgreSql()) GTEST_SKIP() << "needs HX_TEST_PG (scripts/test-postgresql.sh)";
    install_ = std::make_unique<test::TempInstall>();
    ASSERT_FALSE(install_->databaseName().isEmpty());
  }
  QString connectionString(Backend backend) const {
    return test::PostgreSqlConnectionString(install_->databaseName(), backend);
  }
  std::unique_ptr<Connection> open(Backend backend) const {
    return OpenConnection(connectionString(backend));
  }
  // What a call raised, or nothing.
  template <typename F>
  static std::optional<DatabaseError> Raised(F&& f) {
    // Only DatabaseError becomes a value; another exception passes through and fails the test. The
    // error is returned as a copy, so it outlives the handler.
    try {
      f();
    } catch (const DatabaseError& e) {
      return e;
    }
    return std::nullopt;
  }

  // Held by pointer so that the database is made only after the server check. It outlives the
  // connections a test keeps in local variables.
  std::unique_ptr<test::TempInstall> install_;
};

// Two calls that both succeed fail here too, as an error is required from each side. The ASSERT_
// macros need a void function and leave only this helper; the calling test runs on.
void ExpectSameError(const std::optional<DatabaseError>& native,
                     const std::optional<DatabaseError>& odbc) {
  ASSERT_TRUE(native.has_value());
  ASSERT_TRUE(odbc.has_value());
  EXPECT_EQ(native->sqlState(), odbc->sqlState());
  EXPECT_EQ(native->nativeCode(), odbc->nativeCode());
  EXPECT_EQ(native->message(), odbc->message());
  EXPECT_EQ(KindOf(*native), KindOf(*odbc));
}

TEST_F(PostgreSqlLayers, EachIsChosenByTheConnectionString) {
  const auto native = open(Backend::Native);
  const auto odbc = open(Backend::Odbc);
  EXPECT_NE(dynamic_cast<pg::Connection*>(native.get()), nullptr);
  EXPECT_NE(dynamic_cast<odbc::Connection*>(odbc.get()), nullptr);
  // An option only the driver knows keeps the string with the driver.
  const auto withOption =
      OpenConnection(connectionString(Backend::Native) + QStringLiteral(";UseDeclareFetch=0"));
  // The extra option moves the string to the driver. With an explicit Backend=Native such a string
  // is refused instead, as the BoolsAsChar case above shows.
  EXPECT_NE(dynamic_cast<odbc::Connection*>(withOption.get()), nullptr);
  for (SQLUSMALLINT item :
       {SQL_DBMS_NAME, SQL_DBMS_VER, SQL_DATABASE_NAME, SQL_DATA_SOURCE_NAME, SQL_USER_NAME}) {
    SCOPED_TRACE(item);
    EXPECT_EQ(native->infoText(item), odbc->infoText(item));
  }
  EXPECT_EQ(native->dbmsName(), QStringLiteral("PostgreSQL"));
  EXPECT_EQ(native->infoText(SQL_DATABASE_NAME), install_->databaseName());
}

// The screens must not be able to tell the layers apart: every cell of every kind of value
// the same text, the same NULLs, the same column names.
TEST_F(PostgreSqlLayers, GiveTheSameCellsNamesAndNulls) {
  // Row 1 holds everyday values, row 2 extremes and empty texts, row 3 only NULLs, row 4 NaN,
  // infinities and padded text. V has no primary key because both layers later insert ID 9, which
  // a key would refuse the second time.
  install_->sql(QStringLiteral(
      "CREATE TABLE V (ID INTEGER, B BOOLEAN, N NUMERIC(12,3), F FLOAT8, R REAL, D DATE, "
      "TS TIMESTAMP, TZ TIMESTAMPTZ, TX TEXT, VC VARCHAR(10), CH CHAR(4), BY BYTEA, DEC "
      "DECIMAL(19,0));"
      "INSERT INTO V VALUES (1, true, 1.5, 0.1, 1.25, '2024-02-29', '2024-01-02 03:04:05', "
      "'2024-01-02 03:04:05.25+08', 'abc', '王小明', 'x', '\\x00ff41', 20240229),"
      "(2, false, -0.001, 1e300, -3.4e38, '0044-03-15 BC', '2024-01-02 03:04:05.000001', "
      "'1890-01-01 00:00:00+00', '', '', '', '', 0),"
      "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
      "(4, true, 0, 'NaN', 'Infinity', 'infinity', '-infinity', 'infinity', 'it''s', ' pad ', "
      "'ab', 'abc', -1)"));
  // The order counts: each SET changes how the queries after it print time zones or bytea.
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a layer that passed it through
  // one would show ...992.
  const QString queries[] = {
      QStringLiteral("SELECT * FROM V ORDER BY ID"),
      QStringLiteral("SELECT ID, TX + VC AS JOINED, COUNT(*) OVER () FROM V ORDER BY ID"),
      QStringLiteral("SELECT * FROM V WHERE 1 = 0"),
      QStringLiteral("SELECT Count(*) FROM HXM00"),
      QStringLiteral("SELECT 1 AS one, 'x'::name, 12::smallint, 9007199254740993::bigint, "
                     "'{t,f}'::bool[], '1 day 02:00:00'::interval, '10:00:00.25'::time, "
                     "'03:04:05+08'::timetz, '{\"a\":1}'::json, 100::money, 5.0/3, 1::numeric/3"),
      QStringLiteral("SET TimeZone = 'Asia/Taipei'"),
      QStringLiteral("SELECT TZ, TZ::text FROM V ORDER BY ID"),
      QStringLiteral("SELECT '2024-06-01 12:00:00.123+05:30'::timestamptz, "
                     "'2024-01-02 03:04:05 BC'::timestamptz"),
      QStringLiteral("SET bytea_output = 'escape'"),
      QStringLiteral("SELECT BY FROM V ORDER BY ID"),
      QStringLiteral("INSERT INTO V (ID) VALUES (9); SELECT 1"),
      QStringLiteral("  -- nothing but a comment"),
      QStringLiteral("SELECT 1; SELECT 2"),
  };
  // One connection per layer serves the whole list, so that a SET lasts into the following
  // queries.
  const auto native = open(Backend::Native);
  const auto odbc = open(Backend::Odbc);
  for (const QString& sql : queries) {
    SCOPED_TRACE(qPrintable(sql));
    const ResultSet a = native->query(sql);
    const ResultSet b = odbc->query(sql);
    EXPECT_EQ(a.columnNames(), b.columnNames());
    // The loops below index both results by a's size, so unequal counts must end the test first.
    ASSERT_EQ(a.recordCount(), b.recordCount());
    ASSERT_EQ(a.columnCount(), b.columnCount());
    for (int r = 0; r < a.recordCount(); ++r) {
      for (int k = 0; k < a.columnCount(); ++k) {
        // A cell is an optional text: NULL matches only NULL and differs from the empty text of
        // row 2.
        EXPECT_EQ(a.cell(r, k), b.cell(r, k))
            << "row " << r << ", " << qPrintable(a.columnNames()[k]);
      }
    }
  }
}

TEST_F(PostgreSqlLayers, ReportTheSameErrors) {
  // Key 1 is taken, V holds three characters and refuses NULL, so the three INSERTs below break
  // one rule each: the key, the length ('abcd' has four) and NOT NULL.
  install_->sql(
      QStringLiteral("CREATE TABLE E (K INTEGER PRIMARY KEY, V VARCHAR(3) NOT NULL)"
                     ";INSERT INTO E VALUES (1, 'a')"));
  const QString statements[] = {
      QStringLiteral("SELECT * FROM NO_SUCH_TABLE"),
      QStringLiteral("SELEC 1"),
      QStringLiteral("SELECT 1/0"),
      QStringLiteral("INSERT INTO E VALUES (1, 'b')"),
      QStringLiteral("INSERT INTO E VALUES (2, 'abcd')"),
      QStringLiteral("INSERT INTO E VALUES (3, NULL)"),
      QStringLiteral("SELECT 1; SELECT 1/0"),
      QStringLiteral("DO $$ BEGIN RAISE EXCEPTION 'boom' USING DETAIL = 'd', HINT = 'h'; END $$"),
      QStringLiteral(""),
  };
  const auto native = open(Backend::Native);
  const auto odbc = open(Backend::Odbc);
  for (const QString& sql : statements) {
    SCOPED_TRACE(qPrintable(sql));
    // Each statement runs four times, by execute and by query on either layer. That works because
    // a failing one leaves nothing behind, so the next run meets the same table.
    ExpectSameError(Raised([&] { native->execute(sql); }), Raised([&] { odbc->execute(sql); }));
    ExpectSameError(Raised([&] { native->query(sql); }), Raised([&] { odbc->query(sql); }));
  }
  // A read-only session and a refused grant are told as such.
  for (const auto& c : {open(Backend::Native), open(Backend::Odbc)}) {
    // The setting applies to transactions begun after it, and only to this session. Key 5 is free
    // and 'e' fits, so nothing but the read-only state can refuse the INSERT.
    c->execute(QStringLiteral("SET default_transaction_read_only = on"));
    const auto e = Raised([&] { c->execute(QStringLiteral("INSERT INTO E VALUES (5, 'e')")); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(KindOf(*e), FailureKind::ReadOnly) << qPrintable(e->message());
  }
  // Failed connects: libpq's words, under the driver's state and code.
  const QString base = connectionString(Backend::Native);
  // The database name added at the end must win over the one already in base, or that connect
  // would succeed. Port 1 is expected to have no listener, so it fails before any login.
  const QString connects[] = {
      base + QStringLiteral(";Pwd=wrong"),
      base + QStringLiteral(";Database=no_such_database"),
      QStringLiteral("Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=1;Uid=x;Pwd=y"),
  };
  for (const QString& text : connects) {
    SCOPED_TRACE(qPrintable(text));
    ExpectSameError(Raised([&] { OpenConnection(text); }),
                    Raised([&] { OpenConnection(text + QStringLiteral(";Backend=ODBC")); }));
    const auto e = Raised([&] { OpenConnection(text); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->sqlState(), QStringLiteral("08001"));
  }
}

TEST_F(PostgreSqlLayers, AFailedConnectNamesNoPassword) {
  // The server echoes the database's name; here it is the password as well.
  const QString secret = QStringLiteral("hx_secret_%1").arg(std::rand());
  // arg() replaces both %1 marks, so the database name and the password are the same text.
  const QString text =
      connectionString(Backend::Native) + QStringLiteral(";Database=%1;Pwd=%1").arg(secret);
  const auto e = Raised([&] { OpenConnection(text); });
  ASSERT_TRUE(e.has_value());
  EXPECT_FALSE(e->message().contains(secret)) << qPrintable(e->message());
  // ErrorText is handed the whole connection text, secret included, and must not let it through.
  EXPECT_FALSE(ErrorText(*e, {QString(), QString(), text}).contains(secret));
}

TEST_F(PostgreSqlLayers, AMissingUserAndPasswordAreLeftToLibpq) {
  // No Uid or Pwd: libpq takes its own defaults, here from the environment.
  const auto settings = [](const char* key) {
    // The variable holds key=value pairs parted by blanks: from "host=h port=5433" the key "port"
    // gives "5433". The '=' belongs to the prefix, so a longer key that starts alike does not
    // match; a missing key gives a null string.
    const QString all = qEnvironmentVariable("HX_TEST_PG");
    for (const QString& pair : all.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      if (pair.startsWith(QLatin1String(key) + QLatin1Char('=')))
        return pair.mid(qsizetype(strlen(key)) + 1);
    }
    return QString();
  };
  // libpq consults PGUSER and PGPASSWORD when it connects, so both must be set before
  // OpenConnection.
  ASSERT_EQ(setenv("PGUSER", settings("user").toUtf8().constData(), 1), 0);
  ASSERT_EQ(setenv("PGPASSWORD", settings("password").toUtf8().constData(), 1), 0);
  const QString text = QStringLiteral("Driver={PostgreSQL Unicode};Server=%1;Port=%2;Database=%3")
                           .arg(settings("host"), settings("port"), install_->databaseName());
  const auto c = OpenConnection(text);
  EXPECT_NE(dynamic_cast<pg::Connection*>(c.get()), nullptr);
  // The server's own answer shows that the user from the environment was the one logged in.
  EXPECT_EQ(c->query(QStringLiteral("SELECT current_user")).cell(0, 0), settings("user"));
  // PGUSER stays set, so the password is the only thing missing. The check needs a server that
  // asks for one.
  unsetenv("PGPASSWORD");
  const auto e = Raised([&] { OpenConnection(text); });
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->message().contains(QStringLiteral("no password supplied")))
      << qPrintable(e->message());
  EXPECT_EQ(KindOf(*e), FailureKind::Unreachable);
  unsetenv("PGUSER");
}

TEST_F(PostgreSqlLayers, CancelStopsARunningStatementAndTheConnectionGoesOn) {
  const auto c = open(Backend::Native);
  c->cancel();  // nothing running: no effect
  EXPECT_EQ(c->query(QStringLiteral("SELECT 1")).cell(0, 0), QStringLiteral("1"));
  std::atomic<bool> done{false};
  // Cancels again every 50 ms, because a single cancel that came before the statement had started
  // would have no effect. It runs while the main thread is blocked inside query() on the same
  // connection.
  std::thread canceller([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      c->cancel();
    }
  });
  QElapsedTimer timer;
  timer.start();
  const auto e = Raised([&] { c->query(QStringLiteral("SELECT pg_sleep(20)")); });
  // The thread must be stopped and joined before the ASSERT below can leave the test: destroying a
  // joinable std::thread ends the process, and the thread uses c.
  done = true;
  canceller.join();
  ASSERT_TRUE(e.has_value());
  // Well under the 20 seconds of pg_sleep, so the statement was cut short and did not simply run
  // out.
  EXPECT_LT(timer.elapsed(), 10000);
  EXPECT_EQ(e->sqlState(), QStringLiteral("57014"));
  EXPECT_EQ(e->message(), QStringLiteral("ERROR: canceling statement due to user request;\n"
                                         "Error while executing the query"));
  // The same connection must still answer, with no late cancel striking this query.
  EXPECT_EQ(c->query(QStringLiteral("SELECT 2")).cell(0, 0), QStringLiteral("2"));
}

TEST_F(PostgreSqlLayers, ALostConnectionIsToldAsTheDriverTellsIt) {
  const auto native = open(Backend::Native);
  const auto odbc = open(Backend::Odbc);
  // The session ends its own server process, so the very statement that asks for it sees the
  // connection break.
  const QString kill = QStringLiteral("SELECT pg_terminate_backend(pg_backend_pid())");
  const auto first = Raised([&] { native->query(kill); });
  ExpectSameError(first, Raised([&] { odbc->query(kill); }));
  EXPECT_EQ(KindOf(*first), FailureKind::ConnectionLost);
  // The second call meets a connection already known to be dead, a different path from losing it
  // in mid-statement.
  ExpectSameError(Raised([&] { native->execute(QStringLiteral("SELECT 1")); }),
                  Raised([&] { odbc->execute(QStringLiteral("SELECT 1")); }));
  EXPECT_TRUE(native->isOpen());  // until the gateway replaces it
}

TEST_F(PostgreSqlLayers, TheGatewayReconnectsAfterALoss) {
  Gateway g;
  g.OpenDirect(connectionString(Backend::Native));
  g.OpenQuery(QStringLiteral("SELECT pg_backend_pid()"));
  // The process number is copied out before the shared result is released.
  const QString before = *g.SharedResult().value(0);
  g.ReleaseResult();
  // Another session ends this one, as an administrator or a restart would.
  Gateway admin;
  admin.OpenDirect(connectionString(Backend::Native));
  admin.ExecuteStatement(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(before));
  // No error is caught here: the gateway has to notice the loss, reconnect and run the query
  // itself. A different process number proves the new session.
  g.OpenQuery(QStringLiteral("SELECT pg_backend_pid()"));
  EXPECT_NE(*g.SharedResult().value(0), before);
}

// PostgreSQL by itself refuses everything after an error until the transaction ends, and COMMIT
// then rolls back. Both layers must undo just the failed SELECT, so that rows 1 and 2 are both
// stored.
TEST_F(PostgreSqlLayers, AFailedStatementInsideATransactionTakesBackOnlyItself) {
  install_->sql(QStringLiteral("CREATE TABLE T (K INTEGER)"));
  for (Backend backend : {Backend::Native, Backend::Odbc}) {
    SCOPED_TRACE(test::PostgreSqlBackendName(backend));
    const auto c = open(backend);
    // Clears the rows the previous backend committed; otherwise the second round would count four
    // instead of two.
    c->execute(QStringLiteral("DELETE FROM T"));
    c->execute(QStringLiteral("BEGIN"));
    c->execute(QStringLiteral("INSERT INTO T VALUES (1)"));
    EXPECT_TRUE(Raised([&] { c->execute(QStringLiteral("SELECT 1/0")); }).has_value());
    c->execute(QStringLiteral("INSERT INTO T VALUES (2)"));
    c->execute(QStringLiteral("COMMIT"));
    const ResultSet rs = c->query(QStringLiteral("SELECT K FROM T ORDER BY K"));
    ASSERT_EQ(rs.recordCount(), 2);
    EXPECT_EQ(rs.cell(1, 0), QStringLiteral("2"));
  }
}

TEST_F(PostgreSqlLayers, TheRowLimitCutsTheSameRows) {
  for (Backend backend : {Backend::Native, Backend::Odbc}) {
    SCOPED_TRACE(test::PostgreSqlBackendName(backend));
    const auto c = open(backend);
    c->setMaxRows(3);
    const ResultSet rs = c->query(QStringLiteral("SELECT g FROM generate_series(1, 100) g"));
    ASSERT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(rs.cell(2, 0), QStringLiteral("3"));
    // A result without rows still describes its column, also under a limit.
    EXPECT_EQ(c->query(QStringLiteral("SELECT 1 WHERE false")).columnCount(), 1);
    // Zero lifts the limit, so the same connection returns all 100 rows again.
    c->setMaxRows(0);
    EXPECT_EQ(c->query(QStringLiteral("SELECT g FROM generate_series(1, 100) g")).recordCount(),
              100);
  }
}

}  // namespace
}  // namespace hx
