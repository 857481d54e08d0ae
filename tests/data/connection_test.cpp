/*
 * Checks the connection layer on real SQLite files, running most tests twice, once natively and
 * once through ODBC, so that both must behave alike. Each parameterised test gets a new temporary
 * folder whose database is filled with a three-row table before open() connects to it. The work
 * then goes through the common Connection interface, and failures are expected as DatabaseError
 * with a checked state, code or message. The last tests build their own files to check which layer
 * a connection string selects, which settings are refused, and that the two layers return equal
 * results.
 */
#include "data/connection.h"
#include "data/database_error.h"
#include "data/odbc.h"
#include "data/sqlite_connection.h"
#include "support/test_db.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <string>
#include <thread>
#include <vector>

#include <ostream>

// Readable failure messages for texts and cells.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace hx {
namespace {

using Backend = test::SqliteBackend;

// GoogleTest appends this to the test names, so a failure shows which layer it came from. The
// names must be unique and hold only letters, digits and underscores.
std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return test::SqliteBackendName(info.param);
}

// The file through the layer of the test, whatever HX_TEST_SQLITE_BACKEND says.
QString SqliteString(const QString& dbPath, Backend backend) {
  return test::WithSqliteBackend(QStringLiteral("Driver=SQLite3;Database=") + dbPath, backend);
}

QString WithBackend(const QString& connectionString, Backend backend) {
  return test::WithSqliteBackend(connectionString, backend);
}

// GoogleTest builds a new fixture for each test and parameter, so rows changed by one test never
// reach another. A connection opened in a test body is destroyed before dir_ removes the folder.
class ConnectionTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Row 1 has a null NOTE, row 2 an empty NAME and a null AMOUNT, row 3 multi-byte text and a
    // padded NOTE. The integer -2 goes into a REAL column, which is why it is read back as "-2.0".
    test::RunSqlite(dbPath(),
                    "CREATE TABLE T (ID INTEGER, NAME TEXT, NOTE TEXT, AMOUNT REAL);"
                    "INSERT INTO T VALUES (1, 'Alice', NULL, 1.5);"
                    "INSERT INTO T VALUES (2, '', 'x', NULL);"
                    "INSERT INTO T VALUES (3, '王小明', ' padded ', -2);");
  }
  QString dbPath() const { return dir_.path() + QStringLiteral("/t.db"); }
  QString connectionString() const { return SqliteString(dbPath(), GetParam()); }
  std::unique_ptr<Connection> open() const { return OpenConnection(connectionString()); }

  QTemporaryDir dir_;
};

INSTANTIATE_TEST_SUITE_P(SqliteBackends, ConnectionTest,
                         ::testing::Values(Backend::Native, Backend::Odbc), BackendName);

// Copies the whole result, nulls included, so that one comparison covers the row count, the column
// count and every cell.
std::vector<std::vector<ResultSet::Cell>> AllRows(const ResultSet& rs) {
  std::vector<std::vector<ResultSet::Cell>> rows;
  for (int r = 0; r < rs.recordCount(); ++r) {
    std::vector<ResultSet::Cell> row;
    for (int k = 0; k < rs.columnCount(); ++k) row.push_back(rs.cell(r, k));
    rows.push_back(row);
  }
  return rows;
}

TEST_P(ConnectionTest, QueryReadsEveryRowWithNullsApartFromEmptyTexts) {
  const auto conn = open();
  Connection& c = *conn;
  const ResultSet rs = c.query("SELECT ID, NAME, NOTE, AMOUNT FROM T ORDER BY ID");
  EXPECT_EQ(rs.columnNames(), QStringList({"ID", "NAME", "NOTE", "AMOUNT"}));
  using C = ResultSet::Cell;
  const std::vector<std::vector<C>> expected = {
      {C("1"), C("Alice"), std::nullopt, C("1.5")},
      {C("2"), C(""), C("x"), std::nullopt},
      {C("3"), C("王小明"), C(" padded "), C("-2.0")},
  };
  EXPECT_EQ(AllRows(rs), expected);
  // An empty text is a value, not a null.
  ASSERT_TRUE(rs.cell(1, 1).has_value());
  EXPECT_TRUE(rs.cell(1, 1)->isEmpty());
}

TEST_P(ConnectionTest, QueryWithoutRowsKeepsItsColumns) {
  const auto conn = open();
  Connection& c = *conn;
  const ResultSet rs = c.query("SELECT ID AS 編號, NAME FROM T WHERE ID > 99");
  // The column names must come from the statement itself, as there is no row to take them from; a
  // Chinese alias must survive too.
  EXPECT_EQ(rs.recordCount(), 0);
  EXPECT_TRUE(rs.eof());
  EXPECT_EQ(rs.columnNames(), QStringList({"編號", "NAME"}));
}

// Values around the sizes where reading changes (the bound buffer, the pieces read one by
// one) and far beyond come back whole, multi-byte characters included.
TEST_P(ConnectionTest, LongTextsAreReadCompletely) {
  const auto conn = open();
  Connection& c = *conn;
  c.execute("CREATE TABLE L (N INTEGER, V TEXT, W TEXT)");
  const int asciiLengths[] = {0, 1, 254, 255, 256, 257, 1022, 1023, 1024, 1025, 2047, 2048, 2049};
  // With one Chinese character in three, three characters take five bytes in UTF-8: 84 characters
  // are 140 bytes and 200000 are 333334. Character and byte counts therefore differ, and a piece
  // boundary can fall inside a character.
  const int mixedLengths[] = {84, 85, 86, 255, 256, 1023, 1024, 5000, 200000};
  std::vector<QString> values;
  auto add = [&](int length, bool chinese) {
    QString v;
    for (int i = 0; i < length; ++i) {
      v += (chinese && i % 3 == 0) ? QChar(u'員') : QChar(u'a' + i % 26);
    }
    // The row number is the value's index, taken before push_back, so ORDER BY N brings the rows
    // back in the order of `values`. The fixed text in W shows that a long V does not disturb the
    // column read after it.
    c.execute(QStringLiteral("INSERT INTO L VALUES (%1, '%2', 'after')").arg(values.size()).arg(v));
    values.push_back(v);
  };
  for (int n : asciiLengths) add(n, false);
  for (int n : mixedLengths) add(n, true);
  const ResultSet rs = c.query("SELECT N, V, W FROM L ORDER BY N");
  ASSERT_EQ(rs.recordCount(), static_cast<int>(values.size()));
  for (int r = 0; r < rs.recordCount(); ++r) {
    const QString& expected = values[static_cast<size_t>(r)];
    SCOPED_TRACE(expected.size());
    ASSERT_TRUE(rs.cell(r, 1).has_value());
    EXPECT_EQ(rs.cell(r, 1)->size(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print up to 200000 characters; the
    // size check above already reports a truncated value.
    EXPECT_TRUE(*rs.cell(r, 1) == expected);
    EXPECT_EQ(rs.cell(r, 2), QStringLiteral("after"));
  }
}

// Chinese text must survive whatever the process locale is.
TEST_P(ConnectionTest, ChineseTextRoundTripsInEveryLocale) {
  // Copied into a std::string because later setlocale calls may overwrite the text the returned
  // pointer refers to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
    const auto conn = open();
    Connection& c = *conn;
    // The last character lies outside the BMP, so it takes two UTF-16 units and four UTF-8 bytes.
    const QString name = QStringLiteral("陳大文（測試）・𠀋");
    // The second locale works on the same file; without this delete it would find two matching
    // rows instead of one.
    c.execute(QStringLiteral("DELETE FROM T WHERE ID = 9"));
    c.execute(QStringLiteral("INSERT INTO T (ID, NAME) VALUES (9, '%1')").arg(name));
    // The row is found only if both statements encode the name alike; comparing the cell then
    // checks the way back.
    const ResultSet rs = c.query(QStringLiteral("SELECT NAME FROM T WHERE NAME = '%1'").arg(name));
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.cell(0, 0), name);
  }
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_P(ConnectionTest, ErrorsCarryTheDriversStateAndMessage) {
  const auto conn = open();
  Connection& c = *conn;
  // Covers both query() and execute(), since each has to report errors by itself. The Chinese
  // table name checks that the engine's message keeps its characters.
  struct Case {
    const char* sql;
    bool asQuery;
    const char* messagePart;
  };
  const Case cases[] = {
      {"SELECT * FROM 不存在的表", true, "no such table: 不存在的表"},
      {"SELEC 1", true, "syntax error"},
      {"INSERT INTO NOWHERE VALUES (1)", false, "no such table: NOWHERE"},
      {"UPDATE T SET NOPE = 1", false, "no such column: NOPE"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    try {
      if (k.asQuery) {
        c.query(QString::fromUtf8(k.sql));
      } else {
        c.execute(QString::fromUtf8(k.sql));
      }
      ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
      // An SQLSTATE has five characters, and 00000 stands for success, so an error must carry
      // something else. what() has to give the same message as UTF-8.
      EXPECT_EQ(e.sqlState().size(), 5) << qPrintable(e.sqlState());
      EXPECT_NE(e.sqlState(), QStringLiteral("00000"));
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(k.messagePart)))
          << qPrintable(e.message());
      EXPECT_EQ(QString::fromStdString(e.what()), e.message());
    }
  }
  // The connection is still usable afterwards.
  EXPECT_EQ(c.query("SELECT COUNT(*) FROM T").cell(0, 0), QStringLiteral("3"));
}

TEST_P(ConnectionTest, StatementsThatTouchNoRowSucceed) {
  const auto conn = open();
  Connection& c = *conn;
  // ODBC reports an UPDATE or DELETE that matches no row as SQL_NO_DATA rather than plain success;
  // that must not turn into an exception.
  EXPECT_NO_THROW(c.execute("UPDATE T SET NAME = 'x' WHERE ID = 12345"));
  EXPECT_NO_THROW(c.execute("DELETE FROM T WHERE ID = 12345"));
  c.execute("UPDATE T SET NAME = 'Bob' WHERE ID = 1");
  EXPECT_EQ(c.query("SELECT NAME FROM T WHERE ID = 1").cell(0, 0), QStringLiteral("Bob"));
}

TEST_P(ConnectionTest, DescribesTheEngine) {
  const auto conn = open();
  Connection& c = *conn;
  EXPECT_EQ(c.dbmsName(), QStringLiteral("SQLite"));
  EXPECT_EQ(c.infoText(SQL_DBMS_NAME), c.dbmsName());
  EXPECT_EQ(c.infoText(SQL_DATABASE_NAME), dbPath());
  EXPECT_EQ(c.infoText(SQL_DATA_SOURCE_NAME), QString());  // connected by driver, not DSN
  EXPECT_FALSE(c.infoText(SQL_DBMS_VER).isEmpty());
}

TEST_P(ConnectionTest, ClosedConnectionRefusesWork) {
  const auto conn = open();
  Connection& c = *conn;
  ASSERT_TRUE(c.isOpen());
  c.close();
  EXPECT_FALSE(c.isOpen());
  c.close();  // twice is harmless
  // After close() infoText() answers with an empty text, while query() and execute() throw.
  EXPECT_TRUE(c.infoText(SQL_DBMS_NAME).isEmpty());
  EXPECT_THROW(c.query("SELECT 1"), DatabaseError);
  EXPECT_THROW(c.execute("DELETE FROM T"), DatabaseError);
}

// A driver may echo the connection string, which can hold a password.
TEST_P(ConnectionTest, FailedConnectNamesNoSecret) {
  const QString missingFile = dir_.path() + QStringLiteral("/no/such/dir/x.db");
  // The cases fail at different points: an unknown driver, an unknown data source, a file in a
  // missing folder, and a folder given as the database. The braced password contains a ';' and an
  // escaped '}', so hiding it by cutting at the first ';' would not cover the whole value.
  const QString cases[] = {
      QStringLiteral("Driver=NoSuchDriverAnywhere;Uid=sa;Pwd=secret"),
      QStringLiteral("DSN=NoSuchDataSource;PWD={secret;with}}brace}"),
      QStringLiteral("Driver=SQLite3;Database=") + missingFile + QStringLiteral(";Pwd=secret"),
      QStringLiteral("Driver=SQLite3;Database=") + dir_.path() + QStringLiteral(";Password=secret"),
  };
  for (const QString& text : cases) {
    const QString cs = WithBackend(text, GetParam());
    SCOPED_TRACE(qPrintable(cs));
    try {
      OpenConnection(cs);
      ADD_FAILURE() << "connected";
    } catch (const DatabaseError& e) {
      EXPECT_EQ(e.sqlState().size(), 5);
      EXPECT_FALSE(e.message().isEmpty());
      EXPECT_FALSE(e.message().contains(QStringLiteral("secret"))) << qPrintable(e.message());
      EXPECT_FALSE(e.message().contains(cs));
      EXPECT_FALSE(std::string(e.what()).find("secret") != std::string::npos);
    }
  }
  try {
    OpenConnection(QStringLiteral("DSN=NoSuchDataSource;Pwd=secret"));
    ADD_FAILURE() << "connected";
  } catch (const DatabaseError& e) {
    // IM002 is the ODBC state for a data source name that is not found. This string bypasses
    // WithBackend, so it is tried exactly as written.
    EXPECT_EQ(e.sqlState(), QStringLiteral("IM002"));
  }
}

// The application server runs one connection per worker thread and cancels a statement
// from another thread when it runs too long.
TEST_P(ConnectionTest, ConnectionsWorkSideBySideInThreads) {
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run. Exceptions are
    // caught inside the thread, since one that escaped would end the whole process; a failed
    // thread shows up as a missing count in `good`.
    threads.emplace_back([&, t] {
      try {
        const auto conn = open();
        Connection& c = *conn;
        for (int i = 0; i < 20; ++i) {
          // Keeps the ID within 1 to 3 while the threads ask for different rows: t = 2 and i = 2
          // give 1 + 4 % 3 = 2.
          const ResultSet rs =
              c.query(QStringLiteral("SELECT NAME FROM T WHERE ID = %1").arg(1 + (t + i) % 3));
          if (rs.recordCount() != 1) return;
        }
        ++good;
      } catch (const DatabaseError&) {
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good, 4);
}

TEST_P(ConnectionTest, CancelStopsARunningStatement) {
  const auto conn = open();
  Connection& c = *conn;
  c.cancel();  // nothing running: no effect
  std::atomic<bool> done{false};
  // Cancels every 50 ms rather than once, because a cancel that arrives before the statement has
  // started has no effect.
  std::thread canceller([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      c.cancel();
    }
  });
  bool raised = false;
  try {
    // Counting to 300 million takes far longer than the first 50 ms, so a cancel finds the
    // statement running.
    c.query(
        "WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N WHERE X < 300000000) "
        "SELECT COUNT(*) FROM N");
  } catch (const DatabaseError& e) {
    raised = true;
    EXPECT_TRUE(e.message().contains(QStringLiteral("interrupt"))) << qPrintable(e.message());
  }
  // The canceller is stopped and joined before the connection is used again; otherwise a late
  // cancel could interrupt the final COUNT.
  done = true;
  canceller.join();
  EXPECT_TRUE(raised);
  EXPECT_EQ(c.query("SELECT COUNT(*) FROM T").cell(0, 0), QStringLiteral("3"));
}

// One connection serves statement after statement of any shape: what one left behind (an
// open cursor, bound columns, a failure, a row limit) never reaches the next.
TEST_P(ConnectionTest, EachStatementStartsClean) {
  const auto c = open();
  // Repeating the sequence also puts the last statement of one round before the first of the next.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(c->query("SELECT ID, NAME, NOTE, AMOUNT FROM T ORDER BY ID").recordCount(), 3);
    EXPECT_THROW(c->query("SELECT NOPE FROM T"), DatabaseError);
    const ResultSet one = c->query("SELECT NAME FROM T WHERE ID = 3");
    ASSERT_EQ(one.columnCount(), 1);
    EXPECT_EQ(one.cell(0, 0), QStringLiteral("王小明"));
    // The limit belongs to the connection and holds for later queries until it is changed; 0 lifts
    // it, so the same SELECT gives 2 rows and then 3.
    c->setMaxRows(2);
    EXPECT_EQ(c->query("SELECT ID FROM T").recordCount(), 2);
    c->setMaxRows(0);
    EXPECT_EQ(c->query("SELECT ID FROM T").recordCount(), 3);
    c->execute("UPDATE T SET NOTE = 'r' WHERE ID = 2");
    EXPECT_EQ(c->query("SELECT COUNT(*) FROM T WHERE NOTE = 'r'").cell(0, 0), QStringLiteral("1"));
  }
}

// A batch is refused before any of it runs: never half of it carried out.
TEST_P(ConnectionTest, OneStatementAtATime) {
  const auto c = open();
  // The second statement is in turn valid, failing and a query, and the last batch starts with a
  // query. Had any first INSERT or the DELETE been carried out, the count after the loop would no
  // longer be 3.
  const char* const batches[] = {
      "INSERT INTO T (ID) VALUES (10); INSERT INTO T (ID) VALUES (11)",
      "INSERT INTO T (ID) VALUES (12); INSERT INTO NOWHERE VALUES (1)",
      "INSERT INTO T (ID) VALUES (13); SELECT COUNT(*) FROM T",
      "SELECT COUNT(*) FROM T; DELETE FROM T",
  };
  for (const char* sql : batches) {
    SCOPED_TRACE(sql);
    // Each batch goes through both entry points, so neither can let a second statement through.
    for (const bool asQuery : {false, true}) {
      try {
        if (asQuery) {
          c->query(QString::fromUtf8(sql));
        } else {
          c->execute(QString::fromUtf8(sql));
        }
        ADD_FAILURE() << "ran";
      } catch (const DatabaseError& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("HY000"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("only one SQL statement")))
            << qPrintable(e.message());
      }
    }
  }
  EXPECT_EQ(c->query("SELECT COUNT(*) FROM T").cell(0, 0), QStringLiteral("3"));
  EXPECT_THROW(c->execute(QString()), DatabaseError);
  // A closing ';' and blanks around one statement are not a second one.
  c->execute("UPDATE T SET NOTE = 'n' WHERE ID = 1;");
  EXPECT_EQ(c->query("  SELECT NOTE FROM T WHERE ID = 1 ; ").cell(0, 0), QStringLiteral("n"));
}

TEST_P(ConnectionTest, AMissingFileIsRefusedByNameAndNeverCreated) {
  const QString missing[] = {dir_.path() + QStringLiteral("/missing.db"),
                             dir_.path() + QStringLiteral("/no/such/dir/x.db")};
  for (const QString& path : missing) {
    SCOPED_TRACE(qPrintable(path));
    try {
      OpenConnection(SqliteString(path, GetParam()));
      ADD_FAILURE() << "connected";
    } catch (const DatabaseError& e) {
      // SQLite's plain open creates a missing file, which would turn a mistyped path into an empty
      // database. The open must fail instead with 08001, the state for a connection that could not
      // be established, and name the path.
      EXPECT_EQ(e.sqlState(), QStringLiteral("08001"));
      EXPECT_TRUE(e.message().contains(path)) << qPrintable(e.message());
    }
    EXPECT_FALSE(QFile::exists(path));
  }
}

// Another connection holds the write lock: readers go on (WAL), a writer waits for the
// busy time-out and then fails with SQLite's "database is locked".
class LockHolder {
 public:
  explicit LockHolder(const QString& dbPath) {
    EXPECT_EQ(sqlite3_open(dbPath.toUtf8().constData(), &db_), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would take it only at the first
    // write.
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~LockHolder() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  // Two copies would share one handle and both roll it back and close it.
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

// Milliseconds until `sql` fails on `c` with "database is locked"; -1 when it does not.
qint64 MillisUntilLocked(Connection& c, const QString& sql) {
  QElapsedTimer timer;
  timer.start();
  try {
    c.execute(sql);
  } catch (const DatabaseError& e) {
    // Both layers must pass on SQLite's own result code, so that callers can recognise a lock
    // whichever layer is in use.
    EXPECT_EQ(e.nativeCode(), SQLITE_BUSY);
    EXPECT_TRUE(e.message().contains(QStringLiteral("database is locked")))
        << qPrintable(e.message());
    return timer.elapsed();
  }
  return -1;
}

TEST_P(ConnectionTest, AWriterWaitsForALockAsLongAsTheBusyTimeout) {
  const LockHolder lock(dbPath());
  // Either spelling sets the wait, and BusyTimeout wins when both are given: the last case must
  // give up after about 300 ms, not 9000.
  const struct {
    const char* setting;
    int ms;
  } cases[] = {{";BusyTimeout=400", 400},
               {";Timeout=700", 700},
               {";BusyTimeout=0", 0},
               {";BusyTimeout=300;Timeout=9000", 300}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.setting);
    const auto c = OpenConnection(connectionString() + QString::fromLatin1(k.setting));
    // Even without any wait allowed, a reader is not held up by the writer.
    EXPECT_EQ(c->query("SELECT COUNT(*) FROM T").cell(0, 0), QStringLiteral("3"));
    const qint64 waited = MillisUntilLocked(*c, QStringLiteral("INSERT INTO T (ID) VALUES (10)"));
    // For 400 ms the wait must lie between 360 and 4399 ms, which allows for coarse timers and a
    // busy machine. The -1 for a write that did not fail is below the lower bound in every case,
    // even with a time-out of 0.
    EXPECT_GE(waited, k.ms * 9 / 10);
    EXPECT_LT(waited, k.ms + 4000);
  }
}

TEST_P(ConnectionTest, TheDefaultBusyTimeoutIsFiveSeconds) {
  const LockHolder lock(dbPath());
  const auto c = open();
  const qint64 waited = MillisUntilLocked(*c, QStringLiteral("UPDATE T SET NAME = 'x'"));
  // The bounds are computed from the constant, so they follow it if the default changes.
  EXPECT_GE(waited, kDefaultBusyTimeoutMs * 9 / 10);
  EXPECT_LT(waited, kDefaultBusyTimeoutMs + 10000);
}

TEST_P(ConnectionTest, OpeningPutsAnOlderFileInWalMode) {
  const QString old = dir_.path() + QStringLiteral("/old.db");
  test::RunSqlite(old, "PRAGMA journal_mode=DELETE; CREATE TABLE X (V TEXT);");
  ASSERT_EQ(test::QuerySqlite(old, "PRAGMA journal_mode"),
            test::QueryRows({{QStringLiteral("delete")}}));
  {
    // The inner block closes this connection before the mode is read again. WAL mode is recorded
    // in the database file, so the separate check afterwards sees it.
    const auto c = OpenConnection(SqliteString(old, GetParam()));
    c->execute("INSERT INTO X VALUES ('v')");
  }
  EXPECT_EQ(test::QuerySqlite(old, "PRAGMA journal_mode"),
            test::QueryRows({{QStringLiteral("wal")}}));
}

TEST(OpenConnection, SqliteIsServedNativelyUnlessOdbcIsChosen) {
  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("t.db"));
  test::RunSqlite(db, "CREATE TABLE T (V TEXT); INSERT INTO T VALUES ('v');");
  // Keys and values are matched without regard to case, may be braced or surrounded by blanks, and
  // may stand anywhere in the string. Naming no backend selects the native layer.
  const struct {
    QString text;
    bool native;
  } cases[] = {
      {SqliteString(db, Backend::Native), true},
      {SqliteString(db, Backend::Native) + QStringLiteral(";Backend=Native"), true},
      {QStringLiteral("DRIVER={SQLite3};DATABASE={") + db + QStringLiteral("};"), true},
      {SqliteString(db, Backend::Native) + QStringLiteral(";backend=odbc"), false},
      {QStringLiteral("Backend = {ODBC} ;Driver=SQLite3;Database=") + db, false},
      {SqliteString(db, Backend::Native) + QStringLiteral(";Backend=ODBC;BusyTimeout=100"), false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(qPrintable(k.text));
    const auto c = OpenConnection(k.text);
    // Looks at the concrete class behind the interface; exactly one of the two casts must succeed.
    EXPECT_EQ(dynamic_cast<sqlite::Connection*>(c.get()) != nullptr, k.native);
    EXPECT_EQ(dynamic_cast<odbc::Connection*>(c.get()) != nullptr, !k.native);
    EXPECT_EQ(c->query("SELECT V FROM T").cell(0, 0), QStringLiteral("v"));
    EXPECT_EQ(c->infoText(SQL_DATABASE_NAME), db);
  }
}

TEST(OpenConnection, RefusesSettingsItCannotHonour) {
  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("t.db"));
  test::RunSqlite(db, "CREATE TABLE T (V TEXT);");
  // A time-out has to be a whole, non-negative number without a unit, and it is checked for the
  // ODBC layer as well. The native layer is refused for any driver but SQLite3. Each message must
  // name the setting or value at fault.
  const struct {
    QString text;
    const char* messagePart;
  } cases[] = {
      {SqliteString(db, Backend::Native) + QStringLiteral(";Backend=Fast"), "Fast"},
      {SqliteString(db, Backend::Native) + QStringLiteral(";BusyTimeout=abc"), "BusyTimeout"},
      {SqliteString(db, Backend::Native) + QStringLiteral(";BusyTimeout=-1"), "BusyTimeout"},
      {SqliteString(db, Backend::Native) + QStringLiteral(";Backend=ODBC;Timeout=5s"), "Timeout"},
      {QStringLiteral("Driver=FreeTDS;Server=127.0.0.1;Backend=Native"), "SQLite3"},
      {QStringLiteral("Driver=SQLite3;Database="), "Database"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(qPrintable(k.text));
    try {
      OpenConnection(k.text);
      ADD_FAILURE() << "connected";
    } catch (const DatabaseError& e) {
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(k.messagePart)))
          << qPrintable(e.message());
    }
  }
}

// The screens must not be able to tell the layers apart: the same texts for every kind
// of value, the same column names, the same NULLs.
TEST(SqliteBackends, GiveTheSameTextsNamesAndNulls) {
  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("t.db"));
  // SQLite stores by value as well as by column type: '3.50' in the NUMERIC column becomes 3.5
  // while 'x' stays text, and the DATE column holds both a text and the integer 20240131. One
  // column thus delivers several kinds of value.
  test::RunSqlite(db,
                  "CREATE TABLE V (I INTEGER, R REAL, T TEXT, N NUMERIC, B BLOB, D DATE);"
                  "INSERT INTO V VALUES (1, 1.5, 'a', '3.50', x'41', '2024-01-31');"
                  "INSERT INTO V VALUES (-2, -2, '', 7, NULL, NULL);"
                  "INSERT INTO V VALUES (9223372036854775807, 1e300, '王小明', 'x', '', 20240131);"
                  "INSERT INTO V VALUES (NULL, 0.1, NULL, 1e3, 'b', '');");
  // The driver cuts an expression's name after its last '.' ("1.0/3" becomes "0/3"); the
  // screens read by position, and the native layer keeps SQLite's names.
  const struct {
    const char* sql;
    bool sameNames;
  } queries[] = {
      {"SELECT * FROM V ORDER BY ROWID", true},
      {"SELECT 1, -0.0, 1.0/3, 1e300*1e10, -1e300*1e10, 12345678901234567890, 0.1+0.2, 1e-7, "
       "100.0, 'a' || NULL, '', 7/2, 7.0/2, CAST('3.50' AS NUMERIC), x'', typeof(1)",
       false},
      {"SELECT I AS 編號, T AS \"x y\", COUNT(*), MAX(R), V.D FROM V GROUP BY I ORDER BY I", true},
      {"SELECT T FROM V WHERE 0", true},
      {"SELECT SUBSTR(T, 1, 1), LENGTH(T), UPPER('abc') FROM V ORDER BY ROWID", true},
  };
  const auto native = OpenConnection(SqliteString(db, Backend::Native));
  const auto viaOdbc = OpenConnection(SqliteString(db, Backend::Odbc));
  // The query of constants goes to the limits: 1e300*1e10 overflows to infinity,
  // 12345678901234567890 is too large for a 64-bit integer and becomes a real, and 7/2 gives 3
  // where 7.0/2 gives 3.5.
  for (const auto& q : queries) {
    SCOPED_TRACE(q.sql);
    const ResultSet a = native->query(QString::fromUtf8(q.sql));
    const ResultSet b = viaOdbc->query(QString::fromUtf8(q.sql));
    // Only the names are exempt for such a query; the column count and every cell are still
    // compared.
    if (q.sameNames) {
      EXPECT_EQ(a.columnNames(), b.columnNames());
    }
    EXPECT_EQ(a.columnCount(), b.columnCount());
    EXPECT_EQ(AllRows(a), AllRows(b));
  }
}

}  // namespace
}  // namespace hx
