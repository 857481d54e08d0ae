// The client's gateway in remote mode against a real application server on 127.0.0.1
// and a real SQLite database.
#include "data/database_error.h"
#include "data/query_helpers.h"
#include "data/wire_format.h"
#include "server/server_fixture.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace hx {
namespace {

using test::RaisedBy;

// Sends queries and statements through a remote gateway to a running server and checks the rows,
// message boxes, error codes and server log that result. A failed query raises DatabaseError to
// its caller, while a failed ExecuteStatement returns false and shows boxes. Where a reference is
// needed, a second gateway opens the same database directly. Tests of the key file stop the
// server, write the file and start it again. Two further fixtures start the server with a single
// thread, to test the statement time-out and the hand-over of a held-up loop.
const QChar kCr(13);

// A query that runs for minutes unless it is stopped (no "+": the gateway reads it as
// SQL Server's text concatenation).
const QString kEndlessQuery = QStringLiteral(
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x - -1 FROM c WHERE x < 1000000000) "
    "SELECT count(*) FROM c");

class RemoteGatewayTest : public test::RemoteFixture {
 protected:
  void SetUp() override { StartServer(); }

  // Direct-mode answer on the same database, as the reference.
  QString DirectValue(const QString& sql) {
    // A new gateway for each call, so the value read depends neither on the server nor on a result
    // the tested gateway still holds.
    Gateway direct;
    direct.OpenDirect(install_.connectionString());
    return QueryValue(direct, sql);
  }
};

TEST_F(RemoteGatewayTest, QueriesGoThroughTheServer) {
  auto gateway = RemoteGateway();
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select NAME from T where ID = 1")),
            QStringLiteral("王小明"));

  gateway->OpenQuery(QStringLiteral("select ID, NAME, NOTE from T order by ID"));
  // This is a reference into the gateway's own shared result, so rows is not used again after
  // ReleaseResult below.
  ResultSet& rows = gateway->SharedResult();
  ASSERT_EQ(rows.recordCount(), 2);
  ASSERT_EQ(rows.columnCount(), 3);
  EXPECT_EQ(rows.value(0), std::optional<QString>(QStringLiteral("1")));
  EXPECT_TRUE(rows.isNull(2));
  rows.moveNext();
  EXPECT_EQ(rows.value(1), std::optional<QString>(QString()));  // empty, not null
  EXPECT_EQ(rows.value(2), std::optional<QString>(QStringLiteral("x")));
  // The second step passes the last of the two rows, which is what sets eof.
  rows.moveNext();
  EXPECT_TRUE(rows.eof());
  gateway->ReleaseResult();

  // The server runs the text through its own gateway, SQL Server's "+" included.
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select NAME + '!' from T where ID = 1")),
            QStringLiteral("王小明!"));
  LookupGrid grid;
  ASSERT_TRUE(LookupRows(*gateway, QStringLiteral("ID;NAME"), QStringLiteral("T"), grid,
                         QStringLiteral("ID"), QStringLiteral("1")));
  // NAME, the second field in "ID;NAME", is found at first index 2, and the only matching row at
  // second index 0.
  EXPECT_EQ(grid[2][0], QStringLiteral("王小明"));
}

TEST_F(RemoteGatewayTest, SecondQueryDiscardsTheFirstResult) {
  auto gateway = RemoteGateway();
  gateway->OpenQuery(QStringLiteral("select ID from T"));
  // The first result is deliberately not released. T has two rows, so a count of 1 and the text
  // "second" can only come from the new query.
  gateway->OpenQuery(QStringLiteral("select 'second'"));
  EXPECT_EQ(gateway->SharedResult().recordCount(), 1);
  EXPECT_EQ(gateway->SharedResult().value(0), std::optional<QString>(QStringLiteral("second")));
}

TEST_F(RemoteGatewayTest, StatementIsCarriedOut) {
  auto gateway = RemoteGateway();
  EXPECT_TRUE(gateway->ExecuteStatement(
      QStringLiteral("insert into T (ID, NAME) values (3, '陳' + '大文')")));
  EXPECT_TRUE(messages_.shown().empty());
  // Reading back in direct mode shows that the row reached the database and that the server joined
  // the two texts before storing them.
  EXPECT_EQ(DirectValue(QStringLiteral("select NAME from T where ID = 3")),
            QStringLiteral("陳大文"));
  // An update that matches no row still ran.
  EXPECT_TRUE(gateway->ExecuteStatement(QStringLiteral("update T set NOTE = 'n' where ID = 99")));
  EXPECT_FALSE(gateway->HasResult());
}

TEST_F(RemoteGatewayTest, StatementNotCarriedOutShowsOnlyTheFailure) {
  auto gateway = RemoteGateway();
  // The server carries out nothing for an empty statement and answers false.
  EXPECT_FALSE(gateway->ExecuteStatement(QStringLiteral("  ")));
  // A plain answer of false gives one box. The second box, with code and statement, appears only
  // when the server reports an error, as in the next test.
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("執行失敗！"));
  EXPECT_EQ(messages_.shown()[0].icon, MessageIcon::Warning);
  EXPECT_EQ(messages_.shown()[0].title, ApplicationTitle());
}

TEST_F(RemoteGatewayTest, RaisedErrorShowsBothMessages) {
  const QString sql = QStringLiteral("update NO_SUCH_TABLE set A = 1");
  // What direct mode raises for the same text on the same database.
  Gateway direct;
  direct.OpenDirect(install_.connectionString());
  // The statement fails without changing anything, so it can be run directly first to learn the
  // message and code that the remote call must report.
  const DatabaseError expected = RaisedBy([&] { direct.ExecuteStatement(sql); });
  ASSERT_FALSE(expected.message().isEmpty());
  // A driver may give no native code, leaving 0; the remote side then reports kErrUnspecified, so
  // the expected number falls back in the same way.
  const qint32 number = expected.nativeCode() != 0 ? expected.nativeCode() : wire::kErrUnspecified;

  auto gateway = RemoteGateway();
  EXPECT_FALSE(gateway->ExecuteStatement(sql));
  ASSERT_EQ(messages_.shown().size(), 2u);
  EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("執行失敗！"));
  EXPECT_EQ(messages_.shown()[0].icon, MessageIcon::Warning);
  const QString signedSql = SignedText(sql, ClientKeys());
  // The text is compared whole: heading, blank line, code, driver message, blank line and the
  // statement in its signed form. Lines are parted by a single CR, so a CR LF would fail here.
  EXPECT_EQ(messages_.shown()[1].text, QStringLiteral("執行錯誤，請將此狀況告知系統人員：") + kCr +
                                           kCr + QStringLiteral("Error Code:") +
                                           QString::number(number) + kCr + expected.message() +
                                           kCr + kCr + signedSql);
  EXPECT_EQ(messages_.shown()[1].icon, MessageIcon::Error);
  EXPECT_EQ(messages_.shown()[1].title, QStringLiteral("SQL 問題"));
}

TEST_F(RemoteGatewayTest, ShowErrorsFalseShowsNothing) {
  auto gateway = RemoteGateway();
  // With false as second argument the return value is the only sign of the outcome. The three
  // calls cover a raised error, an empty statement and a success.
  EXPECT_FALSE(gateway->RemoteExecute(QStringLiteral("update NO_SUCH_TABLE set A = 1"), false));
  EXPECT_FALSE(gateway->RemoteExecute(QString(), false));
  EXPECT_TRUE(gateway->RemoteExecute(QStringLiteral("update T set NOTE = 'y'"), false));
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(RemoteGatewayTest, QueryErrorReachesTheCaller) {
  auto gateway = RemoteGateway();
  const DatabaseError e =
      RaisedBy([&] { gateway->OpenQuery(QStringLiteral("select * from NO_SUCH_TABLE")); });
  EXPECT_NE(e.nativeCode(), 0);
  // PostgreSQL names the table in lower case.
  EXPECT_TRUE(e.message().contains(QStringLiteral("NO_SUCH_TABLE"), Qt::CaseInsensitive))
      << qPrintable(e.message());
  // The failure comes as an exception alone: no result is left behind and no box is shown, so
  // telling the user is up to the caller.
  EXPECT_FALSE(gateway->HasResult());
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(RemoteGatewayTest, ForgedSignatureIsRefused) {
  SigningKeys forged = ClientKeys();
  // One key value off by one is enough to spoil the signature. The sum is computed as int, hence
  // the cast back to 16 bits.
  forged.SigningKey[0] = static_cast<std::int16_t>(forged.SigningKey[0] + 1);
  auto gateway = RemoteGateway(forged);
  // Long enough that the first key position is used.
  const QString query =
      QStringLiteral("select count(*) from T where NAME <> 'abcdefghijklmnopqrst'");
  const DatabaseError e = RaisedBy([&] { gateway->OpenQuery(query); });
  EXPECT_EQ(e.nativeCode(), wire::kErrAccessDenied);
  EXPECT_TRUE(e.message().contains(QStringLiteral("簽章"))) << qPrintable(e.message());

  // A refused statement does not run.
  EXPECT_FALSE(gateway->RemoteExecute(
      QStringLiteral("insert into T (ID, NAME) values (7, 'abcdefghijklmnopqrstuvwxyz')"), false));
  EXPECT_EQ(DirectValue(QStringLiteral("select count(*) from T where ID = 7")),
            QStringLiteral("0"));

  // The right key, the signature changed by hand.
  const QString sql = QStringLiteral("select 1");
  QString tampered = SignedText(sql, ClientKeys());
  // A digit stays a digit, 4 becoming 5 and 9 becoming 8, and the length does not change. The
  // refusal therefore rests on the value of the signature, not on its form.
  tampered[9] = tampered[9] == u'9' ? u'8' : QChar(tampered[9].unicode() + 1);
  // The request is built and posted by hand because a gateway would sign the text itself. The
  // arguments are the remote key, here the right one, and then the signed text.
  const auto reply =
      Post(wire::EncodeRequest({QString::fromLatin1(kRemoteClassName),
                                QStringLiteral("Qry_Data"),
                                {QString::fromLatin1(test::kRemoteUserKey), tampered}}));
  EXPECT_EQ(reply.status, 403);
  // std::get throws if the reply holds anything but an Error, so a result sent by mistake fails
  // the test as well.
  EXPECT_EQ(std::get<wire::Error>(wire::DecodeReply(reply.body)).number, wire::kErrAccessDenied);
  // Shorter than a signature.
  const auto shortReply = Post(
      wire::EncodeRequest({QString::fromLatin1(kRemoteClassName),
                           QStringLiteral("Qry_Data"),
                           {QString::fromLatin1(test::kRemoteUserKey), QStringLiteral("00000")}}));
  EXPECT_EQ(shortReply.status, 403);
}

TEST_F(RemoteGatewayTest, WrongRemoteKeyIsRefused) {
  // A different key, no key, and the right key with a space behind it: the last shows that the
  // server does not trim before it compares.
  for (const QString& key : {QStringLiteral("wrong"), QString(),
                             QString::fromLatin1(test::kRemoteUserKey) + QLatin1Char(' ')}) {
    SigningKeys keys = ClientKeys();
    keys.RemoteKey = key;
    auto gateway = RemoteGateway(keys);
    const DatabaseError e = RaisedBy([&] { gateway->OpenQuery(QStringLiteral("select 1")); });
    EXPECT_EQ(e.nativeCode(), wire::kErrAccessDenied) << qPrintable(key);
    // The statement is signed correctly here, so the message must name the remote user key and not
    // the signature.
    EXPECT_TRUE(e.message().contains(QStringLiteral("遠端使用者金鑰"))) << qPrintable(e.message());
  }
}

TEST_F(RemoteGatewayTest, ServerWithoutRemoteKeyAcceptsAnyOrNone) {
  StopServer();
  // The second line of the key file, which holds the remote key, is left empty, as is the third
  // with the signing factors. The file is replaced while the server is down, and the restart picks
  // it up.
  WriteKeyFile(QByteArray(test::kKeyLine) + "\r\n\r\n\r\n" + test::kAuthKey + "\r\n");
  StartServer();
  for (const QString& key : {QString(), QStringLiteral("anything")}) {
    SigningKeys keys = ClientKeys();
    keys.RemoteKey = key;
    // The temporary gateway lives until the end of the full expression, so it outlasts the query
    // made through it.
    EXPECT_EQ(QueryValue(*RemoteGateway(keys), QStringLiteral("select 42")), QStringLiteral("42"));
  }
}

TEST_F(RemoteGatewayTest, KeyFileFactorsAreUsedByBothSides) {
  StopServer();
  // The third line now carries eight signing factors, negative ones among them, while the remote
  // key stays empty.
  WriteKeyFile(QByteArray(test::kKeyLine) + "\r\n\r\n-3,1,4,-1,5,-9,2,6\r\n" + test::kAuthKey +
               "\r\n");
  StartServer();
  EXPECT_EQ(QueryValue(*RemoteGateway(), QStringLiteral("select 'factors'")),
            QStringLiteral("factors"));
  SigningKeys builtIn = ClientKeys();
  // Only the factors differ from the client that was just accepted. The refusal shows that the
  // server uses those of the file and does not fall back on the built-in ones.
  builtIn.SigningFactors = BuiltInSigningFactors();
  const DatabaseError e =
      RaisedBy([&] { QueryValue(*RemoteGateway(builtIn), QStringLiteral("select 'factors'")); });
  EXPECT_EQ(e.nativeCode(), wire::kErrAccessDenied);
}

class RemoteTimeoutTest : public RemoteGatewayTest {
 protected:
  // Does not call the base SetUp, which would start the server with its options unchanged.
  void SetUp() override {
    StartServer([](server::ServerOptions& o) {
      o.threads = 1;  // the next request reuses the connection of the stopped statement
      // Far longer than the test runs, so no other thread takes over the loop and the one worker
      // has to recover from the stopped statement itself.
      o.handOverAfter = std::chrono::hours(1);
      o.statementTimeout = std::chrono::milliseconds(300);
    });
  }
};

TEST_F(RemoteTimeoutTest, LongStatementIsStoppedAndReported) {
  auto gateway = RemoteGateway();
  EXPECT_FALSE(gateway->ExecuteStatement(kEndlessQuery));
  ASSERT_EQ(messages_.shown().size(), 2u);
  EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("執行失敗！"));
  // A time-out has its own heading and no "Error Code:" line, unlike the box for other errors.
  // Only the start and end are compared, which leaves the text between them open.
  const QString prefix =
      QStringLiteral("網路壅塞造成功能並未執行成功，請將此狀況告知系統人員：") + kCr + kCr;
  const QString& text = messages_.shown()[1].text;
  EXPECT_TRUE(text.startsWith(prefix)) << qPrintable(text);
  EXPECT_TRUE(text.endsWith(QString(kCr) + kCr + SignedText(kEndlessQuery, ClientKeys())));
  EXPECT_FALSE(text.contains(QStringLiteral("Error Code:")));
  EXPECT_EQ(messages_.shown()[1].title, QStringLiteral("SQL 問題"));
  EXPECT_EQ(messages_.shown()[1].icon, MessageIcon::Error);

  const DatabaseError e = RaisedBy([&] { gateway->OpenQuery(kEndlessQuery); });
  // The constant is too large for a signed 32-bit number; the cast turns it into -2147217871, the
  // form in which nativeCode holds it.
  EXPECT_EQ(e.nativeCode(), static_cast<qint32>(0x80040E31));
  // The worker's connection serves the next request.
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
}

// One serving thread, so that every connection shares its loop: while a slow statement
// holds the thread, another thread takes over the loop and the other connection is served.
class RemoteHandOverTest : public test::RemoteFixture {
 protected:
  void SetUp() override {
    StartServer([](server::ServerOptions& o) {
      o.threads = 1;
      // Long enough for the ten quick queries to finish while the slow one still runs, yet short
      // enough to end each round soon. The hand-over delay keeps its default, since it is what
      // this fixture tests.
      o.statementTimeout = std::chrono::milliseconds(2000);
    });
  }
};

TEST_F(RemoteHandOverTest, SlowStatementHoldsUpNoOtherConnection) {
  auto slow = RemoteGateway();
  auto quick = RemoteGateway();
  // One query on each gateway first, so that both connections exist and share the single thread's
  // loop before the slow statement occupies it.
  ASSERT_EQ(QueryValue(*slow, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
  ASSERT_EQ(QueryValue(*quick, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
  // Twice: the first time a new thread takes the loop over, the second time the thread the
  // first slow statement held, now a spare.
  for (int round = 0; round < 2; ++round) {
    std::atomic<bool> slowDone{false};
    // A plain integer is enough: the client thread writes it, and this thread reads it only after
    // the join.
    qint32 slowError = 0;
    std::thread slowClient([&] {
      const DatabaseError e = RaisedBy([&] { slow->OpenQuery(kEndlessQuery); });
      slowError = e.nativeCode();
      slowDone = true;
    });
    // Gives the slow query time to reach the server and occupy the thread; otherwise the quick
    // queries might be answered before it even starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(QueryValue(*quick, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
    }
    // All answered while the slow statement still held the thread of their loop.
    EXPECT_FALSE(slowDone) << "round " << round;
    // The join must come before slowError is read and before this thread uses the slow gateway
    // again. The checks above are EXPECT and not ASSERT, because an early return would destroy a
    // joinable thread and end the program.
    slowClient.join();
    EXPECT_EQ(slowError, static_cast<qint32>(0x80040E31));
    // The slow connection goes on, served by whichever thread runs its loop now.
    EXPECT_EQ(QueryValue(*slow, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
  }
  EXPECT_EQ(QueryValue(*quick, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
}

TEST_F(RemoteGatewayTest, ManyClientsAtOnce) {
  constexpr int kClients = 8;
  constexpr int kRequests = 25;
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  const SigningKeys keys = ClientKeys();
  for (int c = 0; c < kClients; ++c) {
    // The loop variable is captured by value, since it changes while the threads run. The rest is
    // captured by reference and outlives them because of the joins below.
    clients.emplace_back([&, c] {
      auto gateway = RemoteGateway(keys);
      for (int r = 0; r < kRequests; ++r) {
        const QString sql = QStringLiteral("select '%1-%2'").arg(c).arg(r);
        // An exception leaving a thread function would end the whole program, so a failure is
        // swallowed here and shows only as a count that is too low.
        try {
          if (QueryValue(*gateway, sql) == QStringLiteral("%1-%2").arg(c).arg(r)) ++good;
        } catch (const DatabaseError&) {
        }
      }
      // Clients 0 to 3 also insert one row each, with IDs 100 to 103, so writes run among the
      // other clients' reads without colliding on an ID.
      if (c < 4) {
        try {
          if (gateway->RemoteExecute(
                  QStringLiteral("insert into T (ID, NAME) values (%1, 'c')").arg(100 + c),
                  false)) {
            ++good;
          }
        } catch (const DatabaseError&) {
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  // 8 clients with 25 queries each and 4 inserts make 204.
  EXPECT_EQ(good.load(), kClients * kRequests + 4);
  EXPECT_EQ(DirectValue(QStringLiteral("select count(*) from T where ID >= 100")),
            QStringLiteral("4"));
}

TEST_F(RemoteGatewayTest, BurstOfNewClientsIsServed) {
  // Many clients connecting at the same moment, more than the server has workers.
  constexpr int kClients = 64;
  std::atomic<int> waiting{kClients};
  std::atomic<int> good{0};
  QStringList failures;
  std::mutex failuresMutex;
  const SigningKeys keys = ClientKeys();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      auto gateway = RemoteGateway(keys);
      // A simple starting gate: each client counts itself off, and all but the last wait until the
      // count is 0. The client that brings it from 1 to 0 goes straight on and thereby releases
      // the others.
      if (--waiting > 0) {
        while (waiting.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      try {
        // Each client asks for its own number, so an answer delivered to the wrong client is not
        // counted as good.
        if (QueryValue(*gateway, QStringLiteral("select %1").arg(c)) == QString::number(c)) ++good;
      } catch (const DatabaseError& e) {
        // Several clients may fail at once and QStringList is not made for concurrent writes.
        // After the joins the list is read without the lock.
        std::lock_guard lock(failuresMutex);
        failures << e.message();
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(good.load(), kClients) << qPrintable(failures.join(u'\n'));
}

TEST_F(RemoteGatewayTest, KeptAliveConnectionClosedByTheServerIsReplaced) {
  auto gateway = RemoteGateway();
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select 1")), QStringLiteral("1"));
  // Past the server's keep-alive time-out of one second.
  QThread::msleep(1600);
  // The same gateway is used on purpose: it has to replace the closed connection itself, without
  // an error reaching the caller.
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select 2")), QStringLiteral("2"));
  EXPECT_TRUE(gateway->ExecuteStatement(QStringLiteral("update T set NOTE = 'z'")));
}

TEST_F(RemoteGatewayTest, LogHasOneLinePerRequestAndNoSecrets) {
  auto gateway = RemoteGateway();
  QueryValue(*gateway, QStringLiteral("select 'secret-sql-text'"));
  gateway->RemoteExecute(QStringLiteral("update T set NOTE = 'n'"), false);
  gateway->RemoteExecute(QStringLiteral("update NO_SUCH_TABLE set A = 1"), false);
  SigningKeys forged = ClientKeys();
  forged.RemoteKey = QStringLiteral("wrong");
  // RaisedBy catches the refusal, which is expected here; only the line it leaves in the log
  // matters.
  RaisedBy([&] { QueryValue(*RemoteGateway(forged), QStringLiteral("select 1")); });

  // The log is read once the server has stopped, so no more lines can be added while it is
  // examined.
  StopServer();
  const QStringList log = LogLines();
  QStringList requests;
  for (const QString& line : log) {
    // Keeps only the lines of the two request kinds. Each request above finished before the next
    // began, so requests[0] to requests[3] follow the order of the calls.
    if (line.contains(QStringLiteral(" Qry_Data ")) ||
        line.contains(QStringLiteral(" proc_data "))) {
      requests << line;
    }
  }
  ASSERT_EQ(requests.size(), 4) << qPrintable(log.join(u'\n'));
  EXPECT_TRUE(requests[0].contains(QStringLiteral("Qry_Data ok rows=1")))
      << qPrintable(requests[0]);
  EXPECT_TRUE(requests[1].contains(QStringLiteral("proc_data true"))) << qPrintable(requests[1]);
  EXPECT_TRUE(requests[2].contains(QStringLiteral("proc_data error 0x")))
      << qPrintable(requests[2]);
  // The driver's own message, not the statement.
  EXPECT_TRUE(requests[2].contains(QStringLiteral("no such table"), Qt::CaseInsensitive) ||
              requests[2].contains(QStringLiteral("does not exist")))
      << qPrintable(requests[2]);
  EXPECT_TRUE(requests[3].contains(QStringLiteral("Qry_Data error 0x80070005")))
      << qPrintable(requests[3]);
  for (const QString& line : requests) EXPECT_TRUE(line.endsWith(QStringLiteral(" ms")));
  // The search covers the whole log, not just the request lines. "wrong" is in the list because a
  // refused key must not be logged either.
  const QString all = log.join(u'\n');
  for (const QString& secret :
       {QString::fromUtf8(test::kKeyLine), QStringLiteral("中文金鑰"),
        QString::fromLatin1(test::kRemoteUserKey), QStringLiteral("wrong"),
        QString::fromLatin1(test::kAuthKey), QStringLiteral("secret-sql-text")}) {
    EXPECT_FALSE(all.contains(secret)) << qPrintable(secret);
  }
}

// SQL Server's + joins texts and adds numbers, on SQLite (rewritten) and PostgreSQL (its
// schema's text + text operator) alike.
TEST_F(RemoteGatewayTest, PlusJoinsTextsAndAddsNumbers) {
  auto gateway = RemoteGateway();
  // Numbers come back as text. 2 + 3 * 4 gives 14, so multiplication still binds first, and ID + 1
  // gives 2 because a column and a number are added, not joined.
  gateway->OpenQuery(QStringLiteral(
      "select NAME + '!', 2 + 3 * 4, ID + 1, NOTE + 'x', 'a' + 'b' + 'c' from T where ID = 1"));
  const ResultSet& r = gateway->SharedResult();
  ASSERT_EQ(r.recordCount(), 1);
  EXPECT_EQ(r.value(0), QStringLiteral("王小明!"));
  EXPECT_EQ(r.value(1), QStringLiteral("14"));
  EXPECT_EQ(r.value(2), QStringLiteral("2"));
  EXPECT_EQ(r.value(3), std::nullopt);  // NULL + text is NULL, as on SQL Server
  EXPECT_EQ(r.value(4), QStringLiteral("abc"));
}

}  // namespace
}  // namespace hx
