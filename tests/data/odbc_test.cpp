/*
 * Exercises odbc::Connection directly on a small SQLite file reached through its ODBC driver.
 * SetUp only creates the file; each test opens its own Connection, runs SQL with query or execute,
 * and checks the ResultSet or the DatabaseError that comes back. The cases cover nulls, long and
 * Chinese texts, error details, use after close, and passwords kept out of messages. The last two
 * run connections in several threads and cancel a statement from another thread.
 */
#include "data/odbc.h"
#include "data/database_error.h"
#include "support/test_db.h"

#include <QTemporaryDir>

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

using odbc::Connection;

class OdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Between them the rows hold a NULL text, a NULL number, an empty text, a padded text, Chinese
    // and a negative number, so each kind of value passes through the reader.
    test::RunSqlite(dbPath(),
                    "CREATE TABLE T (ID INTEGER, NAME TEXT, NOTE TEXT, AMOUNT REAL);"
                    "INSERT INTO T VALUES (1, 'Alice', NULL, 1.5);"
                    "INSERT INTO T VALUES (2, '', 'x', NULL);"
                    "INSERT INTO T VALUES (3, '王小明', ' padded ', -2);");
  }
  QString dbPath() const { return dir_.path() + QStringLiteral("/t.db"); }
  // The fixture holds no open connection, so a test can choose when to connect, for instance after
  // changing the locale.
  QString connectionString() const { return test::SqliteConnectionString(dbPath()); }

  QTemporaryDir dir_;
};

// Reads by row and column index, which leaves the cursor alone and so works on a const result.
std::vector<std::vector<ResultSet::Cell>> AllRows(const ResultSet& rs) {
  std::vector<std::vector<ResultSet::Cell>> rows;
  for (int r = 0; r < rs.recordCount(); ++r) {
    std::vector<ResultSet::Cell> row;
    for (int k = 0; k < rs.columnCount(); ++k) row.push_back(rs.cell(r, k));
    rows.push_back(row);
  }
  return rows;
}

TEST_F(OdbcTest, QueryReadsEveryRowWithNullsApartFromEmptyTexts) {
  Connection c(connectionString());
  const ResultSet rs = c.query("SELECT ID, NAME, NOTE, AMOUNT FROM T ORDER BY ID");
  EXPECT_EQ(rs.columnNames(), QStringList({"ID", "NAME", "NOTE", "AMOUNT"}));
  using C = ResultSet::Cell;
  // Every value comes back as text whatever its column type. The amount stored as -2 in a REAL
  // column reads as -2.0, and the blanks around padded are kept.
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

TEST_F(OdbcTest, QueryWithoutRowsKeepsItsColumns) {
  Connection c(connectionString());
  // The condition matches nothing, so the names must come from the statement itself. The Chinese
  // alias checks that column names are decoded like values.
  const ResultSet rs = c.query("SELECT ID AS 編號, NAME FROM T WHERE ID > 99");
  EXPECT_EQ(rs.recordCount(), 0);
  EXPECT_TRUE(rs.eof());
  EXPECT_EQ(rs.columnNames(), QStringList({"編號", "NAME"}));
}

// Values around the sizes where reading changes (the bound buffer, the pieces read one by
// one) and far beyond come back whole, multi-byte characters included.
TEST_F(OdbcTest, LongTextsAreReadCompletely) {
  Connection c(connectionString());
  // N gives the order for reading back. W follows the long text in each row, so a reader that lost
  // its place in V would spoil W too.
  c.execute("CREATE TABLE L (N INTEGER, V TEXT, W TEXT)");
  const int asciiLengths[] = {0, 1, 254, 255, 256, 257, 1022, 1023, 1024, 1025, 2047, 2048, 2049};
  const int mixedLengths[] = {84, 85, 86, 255, 256, 1023, 1024, 5000, 200000};
  std::vector<QString> values;
  // Builds a text of the given length and stores it both in the table and in values for the
  // comparison below.
  auto add = [&](int length, bool chinese) {
    QString v;
    for (int i = 0; i < length; ++i) {
      // In the mixed texts every third character is Chinese and takes three bytes in UTF-8, so
      // three characters make five bytes and 255 characters make 425. Lengths in characters and
      // bytes then differ, and a piece may end inside a character.
      v += (chinese && i % 3 == 0) ? QChar(u'員') : QChar(u'a' + i % 26);
    }
    // The number is taken before push_back, so N equals the text's index in values, which the loop
    // below relies on.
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
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a mismatch, up to
    // 200000 characters each. The size check before it gives the useful detail.
    EXPECT_TRUE(*rs.cell(r, 1) == expected);
    EXPECT_EQ(rs.cell(r, 2), QStringLiteral("after"));
  }
}

// Chinese text must survive whatever the process locale is.
TEST_F(OdbcTest, ChineseTextRoundTripsInEveryLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
    // Opened after the locale is set, so that connecting runs under it as well.
    Connection c(connectionString());
    // The last character lies outside the basic plane: two units in a QString and four bytes in
    // UTF-8.
    const QString name = QStringLiteral("陳大文（測試）・𠀋");
    // Both rounds use the same file. Without this delete the second round would find two rows with
    // the name.
    c.execute(QStringLiteral("DELETE FROM T WHERE ID = 9"));
    c.execute(QStringLiteral("INSERT INTO T (ID, NAME) VALUES (9, '%1')").arg(name));
    const ResultSet rs = c.query(QStringLiteral("SELECT NAME FROM T WHERE NAME = '%1'").arg(name));
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.cell(0, 0), name);
  }
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(OdbcTest, ErrorsCarryTheDriversStateAndMessage) {
  Connection c(connectionString());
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
      EXPECT_EQ(e.sqlState().size(), 5) << qPrintable(e.sqlState());
      // 00000 is the state for success, so an error carrying it would mean the driver's
      // diagnostics were not read.
      EXPECT_NE(e.sqlState(), QStringLiteral("00000"));
      // The first case has a Chinese table name, which must come back intact inside the driver's
      // message.
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(k.messagePart)))
          << qPrintable(e.message());
      // Code that catches std::exception sees the same message, encoded as UTF-8.
      EXPECT_EQ(QString::fromStdString(e.what()), e.message());
    }
  }
  // The connection is still usable afterwards.
  EXPECT_EQ(c.query("SELECT COUNT(*) FROM T").cell(0, 0), QStringLiteral("3"));
}

TEST_F(OdbcTest, StatementsThatTouchNoRowSucceed) {
  Connection c(connectionString());
  // ODBC can answer an update or delete that matches no row with SQL_NO_DATA instead of success,
  // and that must not turn into an exception.
  EXPECT_NO_THROW(c.execute("UPDATE T SET NAME = 'x' WHERE ID = 12345"));
  EXPECT_NO_THROW(c.execute("DELETE FROM T WHERE ID = 12345"));
  c.execute("UPDATE T SET NAME = 'Bob' WHERE ID = 1");
  EXPECT_EQ(c.query("SELECT NAME FROM T WHERE ID = 1").cell(0, 0), QStringLiteral("Bob"));
}

TEST_F(OdbcTest, DescribesTheEngine) {
  Connection c(connectionString());
  EXPECT_EQ(c.dbmsName(), QStringLiteral("SQLite"));
  EXPECT_EQ(c.infoText(SQL_DBMS_NAME), c.dbmsName());
  EXPECT_EQ(c.infoText(SQL_DATABASE_NAME), dbPath());
}

TEST_F(OdbcTest, ClosedConnectionRefusesWork) {
  Connection c(connectionString());
  ASSERT_TRUE(c.isOpen());
  c.close();
  EXPECT_FALSE(c.isOpen());
  c.close();  // twice is harmless
  // After close, infoText answers with an empty text, while query and execute throw.
  EXPECT_TRUE(c.infoText(SQL_DBMS_NAME).isEmpty());
  EXPECT_THROW(c.query("SELECT 1"), DatabaseError);
  EXPECT_THROW(c.execute("DELETE FROM T"), DatabaseError);
}

// A driver may echo the connection string, which can hold a password.
TEST_F(OdbcTest, FailedConnectNamesNoSecret) {
  const QString missingFile = dir_.path() + QStringLiteral("/no/such/dir/x.db");
  // The failures are an unknown driver, an unknown data source, a file in a missing directory and
  // a directory in place of a file. In the second the braces let the password hold a semicolon,
  // and }} stands for one brace, so its value is secret;with}brace.
  const QString cases[] = {
      QStringLiteral("Driver=NoSuchDriverAnywhere;Uid=sa;Pwd=secret"),
      QStringLiteral("DSN=NoSuchDataSource;PWD={secret;with}}brace}"),
      QStringLiteral("Driver=SQLite3;Database=") + missingFile + QStringLiteral(";Pwd=secret"),
      QStringLiteral("Driver=SQLite3;Database=") + dir_.path() + QStringLiteral(";Password=secret"),
  };
  for (const QString& cs : cases) {
    SCOPED_TRACE(qPrintable(cs));
    try {
      Connection c(cs);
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
    Connection c(QStringLiteral("DSN=NoSuchDataSource;Pwd=secret"));
  } catch (const DatabaseError& e) {
    // IM002 comes from the ODBC driver manager when it finds no such data source, so its state
    // must be passed on unchanged.
    EXPECT_EQ(e.sqlState(), QStringLiteral("IM002"));
  }
}

// The application server runs one connection per worker thread and cancels a statement
// from another thread when it runs too long.
TEST_F(OdbcTest, ConnectionsWorkSideBySideInThreads) {
  // Counts the threads that finished all their rounds. It is atomic because they may add to it at
  // the same time.
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // An exception that left the thread function would end the whole process. It is caught
      // instead, and the thread then simply goes uncounted.
      try {
        Connection c(connectionString());
        for (int i = 0; i < 20; ++i) {
          // The key cycles through 1 to 3, starting at a different place for neighbouring threads:
          // thread 0 asks for 1, 2, 3 and thread 1 for 2, 3, 1. Each of them exists exactly once.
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

TEST_F(OdbcTest, CancelStopsARunningStatement) {
  Connection c(connectionString());
  c.cancel();  // nothing running: no effect
  // Tells the canceller to stop. It cancels every 50 milliseconds because a single call could come
  // before the statement has started and have no effect.
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      c.cancel();
    }
  });
  bool raised = false;
  try {
    // Counting to 300 million gives the cancel time to arrive. If it did not work the query would
    // still end by itself, and the test would fail on raised instead of hanging.
    c.query(
        "WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N WHERE X < 300000000) "
        "SELECT COUNT(*) FROM N");
  } catch (const DatabaseError& e) {
    raised = true;
    EXPECT_TRUE(e.message().contains(QStringLiteral("interrupt"))) << qPrintable(e.message());
  }
  done = true;
  // Joined before the last query so that no late cancel can hit it. A thread still joinable when
  // destroyed would also end the process.
  canceller.join();
  EXPECT_TRUE(raised);
  EXPECT_EQ(c.query("SELECT COUNT(*) FROM T").cell(0, 0), QStringLiteral("3"));
}

}  // namespace
}  // namespace hx
