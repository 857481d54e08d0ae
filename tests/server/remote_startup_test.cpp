// The start-up sequence in remote mode: connect.TXT names the application server.
#include "app/startup.h"
#include "server/server_fixture.h"

namespace hx {
namespace {

// Runs RunStartup against a live test server and checks what a user and a caller would notice: the
// return value, the message shown, the exit status and the queries in the server's log. Each test
// starts the server, then writes the connect file, then runs the start-up. The failing cases share
// session_, whose callback appends to ended_, so a refused start-up must return false, show one
// message and end the run once with kExitFailed.
class RemoteStartupTest : public test::RemoteFixture {
 protected:
  void SetUp() override {
    session_.installFolder = install_.binDir();
    session_.onRunEnded = [this](int status) { ended_.push_back(status); };
  }

  // Text after the comma and a second line follow the address, so a start-up that used more than
  // the first field would fail to connect.
  void WriteConnect(const QString& address) {
    install_.writeConnect((address + QStringLiteral(",ignored\r\nsecond line\r\n")).toUtf8());
  }

  // Counts log lines, not occurrences; two start-ups with two queries each give 4.
  int QueriesLogged() const {
    int n = 0;
    for (const QString& line : LogLines()) n += line.contains(QStringLiteral(" Qry_Data ")) ? 1 : 0;
    return n;
  }

  // The size assertion guards the [0] accesses, but on failure it leaves only this helper and the
  // calling test goes on.
  void ExpectOneMessage(const QString& text, MessageIcon icon, const QString& title) {
    ASSERT_EQ(messages_.shown().size(), 1u);
    EXPECT_EQ(messages_.shown()[0].text, text);
    EXPECT_EQ(messages_.shown()[0].icon, icon);
    EXPECT_EQ(messages_.shown()[0].title, title);
  }

  AppSession session_;
  // Keeps every status in order, so a run ended twice shows up as an extra element.
  std::vector<int> ended_;
};

TEST_F(RemoteStartupTest, ConnectsAndChecksPermissionThroughTheServer) {
  StartServer();
  for (const QString& scheme : {QStringLiteral("http"), QStringLiteral("HTTP")}) {
    WriteConnect(QStringLiteral("%1://127.0.0.1:%2/").arg(scheme).arg(port()));
    // A fresh session for each scheme, so the second pass cannot succeed on the gateway state of
    // the first. It has no callback, hence the check of endStatus.
    AppSession session;
    session.installFolder = install_.binDir();
    ASSERT_TRUE(RunStartup(session, QStringLiteral("A001 X 01 Y"))) << qPrintable(scheme);
    EXPECT_TRUE(messages_.shown().empty());
    EXPECT_EQ(session.gateway.DataMode(), kDataModeRemote);
    EXPECT_EQ(session.gateway.Keys().RemoteKey, QString::fromLatin1(test::kRemoteUserKey));
    EXPECT_FALSE(session.endStatus.has_value());
  }
  // The connection test and the permission query of each start-up.
  EXPECT_EQ(QueriesLogged(), 4);
}

TEST_F(RemoteStartupTest, EmptyCatalogueFailsTheConnectionTest) {
  // The server stays reachable here; only the table's rows are gone, yet the start-up must report
  // a failed connection.
  install_.sql(QStringLiteral("DELETE FROM FNC01;"));
  StartServer();
  WriteConnect(address());
  EXPECT_FALSE(RunStartup(session_, QStringLiteral("A001 X 01 Y")));
  ExpectOneMessage(QStringLiteral("連線失敗！"), MessageIcon::Information, QStringLiteral("檢查"));
  EXPECT_EQ(ended_, std::vector<int>{kExitFailed});
}

TEST_F(RemoteStartupTest, UserWithoutGrantIsRefused) {
  StartServer();
  WriteConnect(address());
  // Differs from the command line that succeeds only in its first word.
  EXPECT_FALSE(RunStartup(session_, QStringLiteral("B002 X 01 Y")));
  ExpectOneMessage(QStringLiteral("您沒有使用本程式的權限！"), MessageIcon::Error,
                   QStringLiteral("檢查"));
  EXPECT_EQ(ended_, std::vector<int>{kExitFailed});
}

TEST_F(RemoteStartupTest, ServerDownEndsTheRunWithWhatFailed) {
  StartServer();
  // Taken while the server still runs, then used once nothing serves it; the message must quote
  // this address.
  const QString gone = address();
  StopServer();
  WriteConnect(gone);
  EXPECT_FALSE(RunStartup(session_, QStringLiteral("A001 X 01 Y")));
  ASSERT_EQ(messages_.shown().size(), 1u);
  const QString& text = messages_.shown()[0].text;
  EXPECT_TRUE(text.contains(QStringLiteral("無法連接應用程式伺服器"))) << qPrintable(text);
  EXPECT_TRUE(text.contains(gone)) << qPrintable(text);
  EXPECT_EQ(messages_.shown()[0].icon, MessageIcon::Error);
  EXPECT_EQ(ended_, std::vector<int>{kExitFailed});
}

TEST_F(RemoteStartupTest, RefusedRemoteKeyEndsTheRun) {
  // Started before the key file is rewritten below, so the two sides end up with different keys.
  StartServer();
  WriteConnect(address());
  // The client's key file now names another remote user key than the server's.
  WriteKeyFile(QByteArray(test::kKeyLine) + "\r\nsomeone-else\r\n\r\n" + test::kAuthKey + "\r\n");
  EXPECT_FALSE(RunStartup(session_, QStringLiteral("A001 X 01 Y")));
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_TRUE(messages_.shown()[0].text.contains(QStringLiteral("遠端使用者金鑰不符")))
      << qPrintable(messages_.shown()[0].text);
  // The message may say that the key was refused but must not reveal its value.
  EXPECT_FALSE(messages_.shown()[0].text.contains(QStringLiteral("someone-else")));
  EXPECT_EQ(ended_, std::vector<int>{kExitFailed});
}

TEST_F(RemoteStartupTest, MissingKeyFileEndsTheRunBeforeAnyRequest) {
  StartServer();
  WriteConnect(address());
  QFile::remove(keyFilePath());
  EXPECT_FALSE(RunStartup(session_, QStringLiteral("A001 X 01 Y")));
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_TRUE(messages_.shown()[0].text.contains(QStringLiteral("Enc.rpt")))
      << qPrintable(messages_.shown()[0].text);
  EXPECT_EQ(ended_, std::vector<int>{kExitFailed});
  // The server is up, so zero logged queries shows that the run ended on the client's side.
  EXPECT_EQ(QueriesLogged(), 0);
}

}  // namespace
}  // namespace hx
