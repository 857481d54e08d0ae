/*
 * Drives a gateway against real SQLite files, with each test run once per layer that serves
 * SQLite. Every test starts from a fresh temporary database with two rows and an open connection.
 * Queries fill one shared result that the gateway holds and the tests walk forward; a failed
 * request or a new connection drops it. Later tests disturb the connection by swapping the file,
 * holding a lock from a second connection, or injecting faults through a replaced connection
 * opener. What was really stored is then read back by file path, without going through the
 * gateway.
 */
#include "data/database_error.h"
#include "data/error_text.h"
#include "data/gateway.h"
#include "support/faulty_connection.h"
#include "support/scripted_messages.h"
#include "support/test_db.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include <ostream>

// Readable failure messages for texts and cells.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace hx {
namespace {

// Every case on both layers that serve SQLite.
class GatewayDirectTest : public ::testing::TestWithParam<test::SqliteBackend> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The two rows differ on purpose: TP0001 has an empty MEMO and TP0002 a NULL one, so tests can
    // tell empty text from no value. The file must exist before OpenDirect, which reports a
    // missing one as an error.
    test::RunSqlite(dbPath(),
                    "CREATE TABLE HXM01 (EMP_NO TEXT PRIMARY KEY, NAME_CHI TEXT, NAME_ENG TEXT,"
                    " MEMO TEXT);"
                    "INSERT INTO HXM01 VALUES ('TP0001', '王小明', 'Wang', '');"
                    "INSERT INTO HXM01 VALUES ('TP0002', '李大華', NULL, NULL);");
    gateway_.OpenDirect(connectionString(dbPath()));
  }
  QString dbPath() const { return dir_.path() + QStringLiteral("/hx.db"); }
  // The test parameter picks the layer here, so the test bodies stay the same for both.
  QString connectionString(const QString& file) const {
    return test::WithSqliteBackend(QStringLiteral("Driver=SQLite3;Database=") + file, GetParam());
  }

  // Every cell of the shared result, read forward the way screens read it.
  std::vector<std::vector<ResultSet::Cell>> ReadShared() {
    std::vector<std::vector<ResultSet::Cell>> rows;
    // Reading starts at the current row and ends past the last one, so a second call on the same
    // result returns no rows.
    ResultSet& rs = gateway_.SharedResult();
    while (!rs.eof()) {
      std::vector<ResultSet::Cell> row;
      for (int k = 0; k < rs.columnCount(); ++k) row.push_back(rs.value(k));
      rows.push_back(row);
      rs.moveNext();
    }
    return rows;
  }

  // Members are destroyed in reverse order, so the gateway goes first and the directory is removed
  // after the database file is no longer held.
  QTemporaryDir dir_;
  test::ScriptedMessages messages_;
  Gateway gateway_;
};

using Cell = ResultSet::Cell;
using Rows = std::vector<std::vector<Cell>>;

// The name generator puts the layer's name in the test name, so a failure shows which of the two
// it came from.
INSTANTIATE_TEST_SUITE_P(SqliteBackends, GatewayDirectTest,
                         ::testing::Values(test::SqliteBackend::Native, test::SqliteBackend::Odbc),
                         [](const auto& info) { return test::SqliteBackendName(info.param); });

TEST_P(GatewayDirectTest, OpenQueryFillsTheSharedResult) {
  EXPECT_EQ(gateway_.DataMode(), kDataModeDirect);
  ASSERT_NE(gateway_.DbConnection(), nullptr);
  EXPECT_EQ(gateway_.DbConnection()->dbmsName(), QStringLiteral("SQLite"));

  gateway_.OpenQuery("SELECT EMP_NO, NAME_ENG, MEMO FROM HXM01 ORDER BY EMP_NO");
  ASSERT_TRUE(gateway_.HasResult());
  EXPECT_EQ(gateway_.SharedResult().recordCount(), 2);
  EXPECT_EQ(gateway_.SharedResult().columnCount(), 3);
  EXPECT_EQ(ReadShared(), (Rows{{Cell("TP0001"), Cell("Wang"), Cell("")},
                                {Cell("TP0002"), std::nullopt, std::nullopt}}));
  // ReadShared has moved past both rows, so there is no current row to take a value from.
  EXPECT_THROW(gateway_.SharedResult().value(0), ResultSetMisuse);  // past the last row
  gateway_.ReleaseResult();
  EXPECT_FALSE(gateway_.HasResult());
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_P(GatewayDirectTest, SecondQueryDiscardsTheFirst) {
  gateway_.OpenQuery("SELECT EMP_NO FROM HXM01 ORDER BY EMP_NO");
  // Moves off the first row so that a position carried over to the next result would show: that
  // result has a single row, and starting at its second would read nothing.
  gateway_.SharedResult().moveNext();
  gateway_.OpenQuery("SELECT NAME_CHI, NAME_ENG FROM HXM01 WHERE EMP_NO = 'TP0001'");
  EXPECT_EQ(ReadShared(), (Rows{{Cell("王小明"), Cell("Wang")}}));
}

TEST_P(GatewayDirectTest, ReleaseIsSafeAndAMissingResultThrows) {
  gateway_.ReleaseResult();
  gateway_.ReleaseResult();
  EXPECT_FALSE(gateway_.HasResult());
  try {
    // Asking for a result that is not there raises an error with a state, rather than handing back
    // an empty result.
    gateway_.SharedResult();
    ADD_FAILURE() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.sqlState(), QStringLiteral("HY010"));
  }
}

TEST_P(GatewayDirectTest, ChineseTextRoundTripsInTheCLocale) {
  // Copied into a string because the buffer setlocale returns may be overwritten by the next call.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  const QString name = QStringLiteral("歐陽美玲");
  const QString memo = QStringLiteral("住址：臺北市中正區，電話（02）");
  EXPECT_TRUE(gateway_.ExecuteStatement(
      QStringLiteral("INSERT INTO HXM01 (EMP_NO, NAME_CHI, MEMO) VALUES ('TP0003', '%1', '%2')")
          .arg(name, memo)));
  EXPECT_FALSE(gateway_.HasResult());
  gateway_.OpenQuery(
      QStringLiteral("SELECT NAME_CHI, MEMO FROM HXM01 WHERE NAME_CHI = '%1'").arg(name));
  EXPECT_EQ(ReadShared(), (Rows{{Cell(name), Cell(memo)}}));
  // The locale belongs to the whole process, so it is put back for the tests that run later.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_P(GatewayDirectTest, StatementsReportSuccessAndRaiseErrors) {
  EXPECT_TRUE(gateway_.ExecuteStatement("UPDATE HXM01 SET MEMO = 'm' WHERE EMP_NO = 'TP0001'"));
  // Matching no row still counts as success; the return value does not tell whether anything
  // changed.
  EXPECT_TRUE(gateway_.ExecuteStatement("UPDATE HXM01 SET MEMO = 'm' WHERE EMP_NO = 'XX9999'"));
  EXPECT_TRUE(gateway_.ExecuteStatement("DELETE FROM HXM01 WHERE EMP_NO = 'XX9999'"));

  gateway_.OpenQuery("SELECT MEMO FROM HXM01 WHERE EMP_NO = 'TP0001'");
  EXPECT_EQ(ReadShared(), (Rows{{Cell("m")}}));

  // A failed statement, or query, raises the driver's error and leaves no result behind.
  struct Case {
    const char* sql;
    bool query;
    const char* messagePart;
  };
  const Case cases[] = {
      {"INSERT INTO HXM01 (EMP_NO) VALUES ('TP0001')", false, "UNIQUE constraint failed"},
      {"UPDATE HXM99 SET MEMO = ''", false, "no such table: HXM99"},
      {"SELECT NOPE FROM HXM01", true, "no such column: NOPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Opens a good result before each failing call, so that the check at the end of the loop
    // proves the failure discarded it.
    gateway_.OpenQuery("SELECT EMP_NO FROM HXM01");
    ASSERT_TRUE(gateway_.HasResult());
    try {
      if (c.query) {
        gateway_.OpenQuery(c.sql);
      } else {
        gateway_.ExecuteStatement(c.sql);
      }
      ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
      // An SQLSTATE has five characters, whichever layer reported the error.
      EXPECT_EQ(e.sqlState().size(), 5);
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.messagePart)))
          << qPrintable(e.message());
    }
    EXPECT_FALSE(gateway_.HasResult());
  }
  EXPECT_TRUE(messages_.shown().empty());  // direct mode shows nothing itself
}

// Statements are written for SQL Server; on SQLite `+` must join texts, NULL included.
TEST_P(GatewayDirectTest, PlusConcatenationWorksOnSqlite) {
  // TP0002 has no NAME_ENG, so its joined text is NULL as a whole and not the Chinese name with a
  // trailing space.
  gateway_.OpenQuery("SELECT NAME_CHI+' '+NAME_ENG FROM HXM01 ORDER BY EMP_NO");
  EXPECT_EQ(ReadShared(), (Rows{{Cell("王小明 Wang")}, {std::nullopt}}));

  // Literals holding `+` and quotes are stored as written.
  EXPECT_TRUE(
      gateway_.ExecuteStatement("UPDATE HXM01 SET MEMO = 'a+''b'+'+c' WHERE EMP_NO = 'TP0002'"));
  // The doubled quote makes the first literal a+'b, and joining +c gives a+'b+c. Only the plus
  // sign between the two literals is an operator; those inside quotes must survive unchanged.
  gateway_.OpenQuery("SELECT MEMO, 'x+y' FROM HXM01 WHERE EMP_NO = 'TP0002'");
  EXPECT_EQ(ReadShared(), (Rows{{Cell("a+'b+c"), Cell("x+y")}}));
}

TEST_P(GatewayDirectTest, FailedOpenDirectNamesNoSecretAndLeavesNoConnection) {
  // One string fails on the driver name and the other on a directory that does not exist; both
  // carry a password that must not reach the message.
  const QString cases[] = {
      QStringLiteral("Driver=NoSuchDriverAnywhere;Uid=sa;Pwd=secret"),
      QStringLiteral("Driver=SQLite3;Database=") + dir_.path() +
          QStringLiteral("/missing/dir/x.db;Pwd=secret"),
  };
  for (const QString& text : cases) {
    const QString cs = test::WithSqliteBackend(text, GetParam());
    SCOPED_TRACE(qPrintable(cs));
    try {
      gateway_.OpenDirect(cs);
      ADD_FAILURE() << "connected";
    } catch (const DatabaseError& e) {
      EXPECT_FALSE(e.sqlState().isEmpty());
      EXPECT_FALSE(e.message().isEmpty());
      EXPECT_FALSE(e.message().contains(QStringLiteral("secret"))) << qPrintable(e.message());
    }
    // The connection opened in SetUp is gone too: a failed OpenDirect does not fall back to the
    // earlier one.
    EXPECT_EQ(gateway_.DbConnection(), nullptr);
    EXPECT_THROW(gateway_.OpenQuery("SELECT 1"), DatabaseError);
  }
}

TEST_P(GatewayDirectTest, OpenDirectReplacesTheConnectionAndCloseEndsIt) {
  const QString other = dir_.path() + QStringLiteral("/other.db");
  test::RunSqlite(other, "CREATE TABLE X (V TEXT); INSERT INTO X VALUES ('other');");
  gateway_.OpenQuery("SELECT EMP_NO FROM HXM01");
  gateway_.OpenDirect(connectionString(other));
  // The result belonged to the old connection and goes with it, before any query runs on the new
  // one.
  EXPECT_FALSE(gateway_.HasResult());
  EXPECT_EQ(gateway_.DbConnection()->infoText(SQL_DATABASE_NAME), other);
  gateway_.OpenQuery("SELECT V FROM X");
  EXPECT_EQ(ReadShared(), (Rows{{Cell("other")}}));

  gateway_.CloseConnection();
  EXPECT_EQ(gateway_.DbConnection(), nullptr);
  // Closing twice is allowed; it is the next statement that fails, with the state for a connection
  // that does not exist.
  gateway_.CloseConnection();
  try {
    gateway_.ExecuteStatement("DELETE FROM X");
    ADD_FAILURE() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.sqlState(), QStringLiteral("08003"));
  }
}

// The database file deleted or replaced under an open connection: the next request notices
// it and reopens, instead of going on with the old file.
TEST_P(GatewayDirectTest, AReplacedFileIsNoticedAndReopened) {
  gateway_.OpenQuery("SELECT COUNT(*) FROM HXM01");
  EXPECT_EQ(ReadShared(), (Rows{{Cell("2")}}));
  gateway_.ReleaseResult();

  // A restored copy moved over the file, as an administrator would.
  const QString restored = dir_.path() + QStringLiteral("/restored.db");
  test::RunSqlite(restored,
                  "CREATE TABLE HXM01 (EMP_NO TEXT PRIMARY KEY, NAME_CHI TEXT, NAME_ENG TEXT,"
                  " MEMO TEXT); INSERT INTO HXM01 VALUES ('TP0009', '新檔', NULL, NULL);");
  // The rename puts a different file under the same path, while a handle opened earlier would
  // still refer to the old one. Without the gateway noticing, the query below would return the two
  // original rows.
  ASSERT_EQ(::rename(restored.toLocal8Bit().constData(), dbPath().toLocal8Bit().constData()), 0);
  gateway_.OpenQuery("SELECT EMP_NO FROM HXM01");
  EXPECT_EQ(ReadShared(), (Rows{{Cell("TP0009")}}));
  EXPECT_TRUE(gateway_.ExecuteStatement("UPDATE HXM01 SET MEMO = 'x'"));
  // Reads the file now at the path, which shows that the update went to the restored copy as well.
  EXPECT_EQ(test::QuerySqlite(dbPath(), "SELECT MEMO FROM HXM01"),
            (test::QueryRows{{QStringLiteral("x")}}));

  // Deleted: every request says so, and none goes to the old file.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    // The -wal and -shm files are SQLite's write-ahead log and its index; left behind, they would
    // lie beside the new database created below.
    QFile::remove(dbPath() + QString::fromLatin1(suffix));
  }
  // The second pass follows a request that has already failed, and must report the missing file
  // again instead of finding a freshly created, empty database.
  for (int i = 0; i < 2; ++i) {
    try {
      gateway_.OpenQuery("SELECT COUNT(*) FROM HXM01");
      ADD_FAILURE() << "the deleted file was read";
    } catch (const DatabaseError& e) {
      EXPECT_EQ(KindOf(e), FailureKind::Unreachable);
      EXPECT_TRUE(e.message().contains(dbPath())) << e.message().toStdString();
    }
  }
  // Back again: the following request works without a new OpenDirect.
  test::RunSqlite(dbPath(),
                  "CREATE TABLE HXM01 (EMP_NO TEXT PRIMARY KEY, NAME_CHI TEXT, NAME_ENG TEXT,"
                  " MEMO TEXT); INSERT INTO HXM01 VALUES ('TP0010', '又回來', NULL, NULL);");
  gateway_.OpenQuery("SELECT EMP_NO FROM HXM01");
  EXPECT_EQ(ReadShared(), (Rows{{Cell("TP0010")}}));
}

// Another program writing: a writer waits the busy time-out and is then told the database is
// busy; readers are not held up meanwhile (write-ahead logging).
TEST_P(GatewayDirectTest, AWriterWaitsTheBusyTimeOutAndReadersDoNotWait) {
  // Reopens with a wait of 300 milliseconds, short enough for the test yet long enough to tell a
  // waiting writer from a reader that goes straight through.
  gateway_.OpenDirect(connectionString(dbPath()) + QStringLiteral(";BusyTimeout=300"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath().toUtf8().constData(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, and it is held until the COMMIT near the end of
  // the test.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE HXM01 SET MEMO = 'other'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  QElapsedTimer timer;
  timer.start();
  gateway_.OpenQuery("SELECT COUNT(*) FROM HXM01");
  EXPECT_EQ(ReadShared(), (Rows{{Cell("2")}}));
  EXPECT_LT(timer.elapsed(), 250);  // well under the writer's wait
  timer.restart();
  try {
    gateway_.ExecuteStatement("UPDATE HXM01 SET MEMO = 'mine'");
    ADD_FAILURE() << "the write went through under another writer's lock";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(KindOf(e), FailureKind::Busy) << e.message().toStdString();
    EXPECT_TRUE(ErrorText(e).startsWith(QStringLiteral("資料庫忙碌中，請稍後再試\n")));
  }
  // The lower bound sits 50 milliseconds under the configured 300 to allow for timer differences;
  // the upper one is loose so that a slow machine does not fail the test.
  EXPECT_GE(timer.elapsed(), 250);
  EXPECT_LT(timer.elapsed(), 20000);  // bounded, never for ever
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // The lock is released, so the same update now succeeds on the same connection, without another
  // OpenDirect.
  EXPECT_TRUE(gateway_.ExecuteStatement("UPDATE HXM01 SET MEMO = 'mine'"));
}

// A transaction keeps or takes back its statements as one; a connection lost inside it is
// not replaced under it, so nothing goes on outside the transaction.
TEST_P(GatewayDirectTest, ATransactionIsKeptWholeOrNotAtAllAndNeverOutlivesItsConnection) {
  // Counts outside the gateway's connection, so rows of an uncommitted transaction are not
  // included.
  const auto count = [&] {
    return test::QuerySqlite(dbPath(), "SELECT COUNT(*) FROM HXM01")[0][0].value_or("");
  };
  const QString insert = QStringLiteral("INSERT INTO HXM01 (EMP_NO) VALUES ('TP%1')");
  gateway_.BeginTransaction();
  EXPECT_TRUE(gateway_.InTransaction());
  gateway_.ExecuteStatement(insert.arg(3));
  gateway_.ExecuteStatement(insert.arg(4));
  gateway_.RollbackTransaction();
  EXPECT_EQ(count(), QStringLiteral("2"));
  gateway_.BeginTransaction();
  // Inserts TP3 a second time, which the primary key would refuse if the rollback had left the
  // first one behind.
  gateway_.ExecuteStatement(insert.arg(3));
  EXPECT_THROW(gateway_.BeginTransaction(), DatabaseError);  // one at a time
  // The refused second begin must not have ended the first transaction: the commit still stores
  // TP3, which makes three rows.
  gateway_.CommitTransaction();
  EXPECT_FALSE(gateway_.InTransaction());
  EXPECT_EQ(count(), QStringLiteral("3"));

  // Shared between the test and the opener, so the plan can be changed and the openings counted
  // while the gateway is running.
  auto faults = std::make_shared<test::ConnectionFaults>();
  Gateway gateway;
  gateway.SetConnectionOpener(test::FaultyOpener(faults));
  gateway.OpenDirect(connectionString(dbPath()));
  gateway.BeginTransaction();
  gateway.ExecuteStatement(insert.arg(5));
  faults->plan = [](const QString&) { return test::ConnectionFault::NotSent; };
  // Outside a transaction this fault leads to a reconnect and one resend. Here a resend would run
  // without the earlier insert of TP5, so the error is raised instead.
  EXPECT_THROW(gateway.ExecuteStatement(insert.arg(6)), DatabaseError);
  // No more faults are injected from here on, so the next two errors come from the gateway
  // refusing to continue a transaction whose connection is lost.
  faults->plan = nullptr;
  EXPECT_THROW(gateway.OpenQuery(QStringLiteral("SELECT 1")), DatabaseError);
  EXPECT_THROW(gateway.CommitTransaction(), DatabaseError);
  EXPECT_EQ(faults->opened, 1);  // never reopened inside the transaction
  // The rollback is accepted even though the connection is gone, and it is what lets the gateway
  // connect again.
  gateway.RollbackTransaction();
  // Afterwards the next request reconnects, and the statements are gone.
  gateway.ExecuteStatement(insert.arg(7));
  EXPECT_EQ(faults->opened, 2);
  // The four rows are TP0001, TP0002, TP3 and TP7; TP5 vanished with its connection and TP6 was
  // never sent.
  EXPECT_EQ(count(), QStringLiteral("4"));
}

// A statement whose reply was lost may have run: it is never sent again, and the caller is
// told its outcome is unknown. One found unsent before it left is sent once on a new
// connection. Either way the next request reconnects by itself.
TEST_P(GatewayDirectTest, AStatementThatMayHaveRunIsNeverSentAgain) {
  // An increment shows every run: a statement executed twice would leave the counter one too high,
  // where setting a fixed value would hide it.
  test::RunSqlite(dbPath(), "CREATE TABLE COUNTER (N INTEGER); INSERT INTO COUNTER VALUES (0)");
  auto faults = std::make_shared<test::ConnectionFaults>();
  // Uses the fixture's gateway because ReadShared reads from that one. It is already connected, so
  // OpenDirect is called again to go through the new opener.
  Gateway& gateway = gateway_;
  gateway.SetConnectionOpener(test::FaultyOpener(faults));
  gateway.OpenDirect(connectionString(dbPath()));
  const QString bump = QStringLiteral("UPDATE COUNTER SET N = N + 1");
  const struct {
    const char* name;
    test::ConnectionFault fault;
    bool raises;
    qsizetype sent;  // times the statement reached the database
    const char* counter;
  } cases[] = {
      {"reply lost", test::ConnectionFault::LoseReply, true, 1, "1"},
      {"not sent", test::ConnectionFault::NotSent, false, 1, "2"},
      {"no fault", test::ConnectionFault::None, false, 1, "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    faults->reached.clear();
    bool faulted = false;
    faults->plan = [&](const QString& sql) {
      // Faults the first sending of the update and nothing else, so that a resend and the reading
      // query after it can succeed.
      if (sql != bump || faulted) return test::ConnectionFault::None;
      faulted = true;
      return c.fault;
    };
    try {
      EXPECT_TRUE(gateway.ExecuteStatement(bump));
      EXPECT_FALSE(c.raises) << "no error";
    } catch (const DatabaseError& e) {
      EXPECT_TRUE(c.raises) << qPrintable(e.message());
      EXPECT_EQ(KindOf(e), FailureKind::OutcomeUnknown) << qPrintable(e.message());
      EXPECT_TRUE(ErrorText(e).startsWith(FirstLine(FailureKind::OutcomeUnknown)));
      // The error's kind becomes an unknown outcome, but the state of the lost connection is kept
      // inside the message.
      EXPECT_TRUE(e.message().contains(QStringLiteral("08S01"))) << qPrintable(e.message());
    }
    // Counts what got as far as the database, so an attempt stopped before leaving is not
    // included.
    EXPECT_EQ(faults->reached.count(bump), c.sent);
    EXPECT_EQ(test::QuerySqlite(dbPath(), "SELECT N FROM COUNTER"),
              (test::QueryRows{{QString::fromLatin1(c.counter)}}));
    // After the lost reply, this is the request that reconnects; after an unsent statement, the
    // resend has already done so.
    gateway.OpenQuery(QStringLiteral("SELECT N FROM COUNTER"));
    EXPECT_EQ(ReadShared(), (Rows{{Cell(c.counter)}}));
    gateway.ReleaseResult();
  }
  EXPECT_EQ(faults->opened, 3);  // the first, and one after each fault
  EXPECT_TRUE(messages_.shown().empty());
}

}  // namespace
}  // namespace hx
