#include "app/startup.h"
#include "common/big5.h"
#include "data/secrets.h"
#include "support/scripted_messages.h"
#include "support/test_db.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace hx {
namespace {

using test::ScriptedMessages;
using test::TempInstall;

TEST(ReadCommandLine, SplitsFourBlankSeparatedTokens) {
  const struct {
    const char* text;
    const char* user;
    const char* arg2;
    const char* branch;
    const char* arg4;
  } cases[] = {
      {"A001 X B1 Y", "A001", "X", "B1", "Y"}, {"A001 X B1 Y FIFTH", "A001", "X", "B1", "Y"},
      {"A001  B1", "A001", "", "B1", ""},      {" A001 X", "", "A001", "X", ""},
      {"A001 X", "A001", "X", "", ""},         {"", "", "", "", ""},
      {"\"A 1\" X", "\"A", "1\"", "X", ""},
  };
  for (const auto& c : cases) {
    const StartupArgs a = ReadCommandLine(QString::fromUtf8(c.text));
    EXPECT_EQ(a.UserId, QString::fromUtf8(c.user)) << c.text;
    EXPECT_EQ(a.Arg2, QString::fromUtf8(c.arg2)) << c.text;
    EXPECT_EQ(a.Branch, QString::fromUtf8(c.branch)) << c.text;
    EXPECT_EQ(a.Arg4, QString::fromUtf8(c.arg4)) << c.text;
  }
}

TEST(ArgumentText, EmptyArgumentsKeepTheirBlanks) {
  EXPECT_EQ(ArgumentText({"A001", "", "B1", "Y"}), QStringLiteral("A001  B1 Y"));
  EXPECT_EQ(ReadCommandLine(ArgumentText({"A001", "", "B1", "Y"})).Branch, QStringLiteral("B1"));
  EXPECT_EQ(ArgumentText({}), QString());
}

TEST(MaskPassword, HidesPasswordValues) {
  const struct {
    const char* connect;
    const char* masked;
  } cases[] = {
      {"Driver=X;Uid=u;Pwd=s3cret;Port=1", "Driver=X;Uid=u;Pwd=***;Port=1"},
      {"PASSWORD = {a;b} ;Server=h", "PASSWORD = {***} ;Server=h"},
      {"Pwd={x}}y};Uid=u", "Pwd={***};Uid=u"},
      {" http://127.0.0.1:1/;pwd=hunter2", " http://127.0.0.1:1/;pwd=***"},
      {"Driver=SQLite3;Database=/tmp/pwd=x.db", "Driver=SQLite3;Database=/tmp/pwd=x.db"},
      {"Pwd=;Uid=u", "Pwd=;Uid=u"},
      {"https://hr:s3cret@hr.example.com:8443/", "https://hr:***@hr.example.com:8443/"},
      {"http://127.0.0.1:8410/", "http://127.0.0.1:8410/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskPassword(QString::fromUtf8(c.connect)), QString::fromUtf8(c.masked)) << c.connect;
  }
}

TEST(WithoutSecrets, AnEchoedConnectionStringKeepsItsAddress) {
  const QString url = QStringLiteral("http://127.0.0.1:8410/");
  EXPECT_EQ(WithoutSecrets(QStringLiteral("cannot reach ") + url, url),
            QStringLiteral("cannot reach ") + url);
  const QString odbc = QStringLiteral("Driver=X;Pwd=hunter2");
  EXPECT_EQ(WithoutSecrets(QStringLiteral("bad: ") + odbc + QStringLiteral(" (hunter2)"), odbc),
            QStringLiteral("bad: Driver=X;Pwd=*** (***)"));
}

// A temporary installation with a branch, a granted user A001 and an ungranted B002.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    install_.sql(QStringLiteral(
        "INSERT INTO HXM00 (BRANCH) VALUES ('01');"
        "INSERT INTO PMC01 (USER_ID) VALUES ('A001'), ('B002'), ('O''Neil');"
        "INSERT INTO PMT03 (USER_ID, GROUP_ID) VALUES ('A001', 'G1'), ('B002', 'G2'),"
        " ('O''Neil', 'G1');"
        "INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'HX40210'), ('G2', 'HX99999');"));
    // The account may claim every user here; the permission query alone refuses some.
    test::MapTestAccount(install_, {"A001", "B002", "O'Neil", "x'OR'1'='1"});
    session_.installFolder = install_.binDir();
    session_.onRunEnded = [this](int status) { ended_.push_back(status); };
  }

  void writeDirectConnect(const QString& suffix = QStringLiteral(",ignored\r\nsecond line\r\n")) {
    install_.writeConnect((install_.connectionString() + suffix).toUtf8());
  }

  bool start(const QString& args) { return RunStartup(session_, args); }

  void expectOneMessage(const QString& text, MessageIcon icon, const QString& title) {
    ASSERT_EQ(messages_.shown().size(), 1u);
    EXPECT_EQ(messages_.shown()[0].text, text);
    EXPECT_EQ(messages_.shown()[0].icon, icon);
    EXPECT_EQ(messages_.shown()[0].title, title);
    EXPECT_EQ(messages_.shown()[0].buttons, MessageButtons::Ok);
  }

  // The run ended once, with `status`.
  void expectEnded(int status) {
    ASSERT_TRUE(session_.endStatus.has_value());
    EXPECT_EQ(*session_.endStatus, status);
    EXPECT_EQ(ended_, std::vector<int>{status});
  }

  ScriptedMessages messages_;
  TempInstall install_;
  AppSession session_;
  std::vector<int> ended_;
};

TEST_F(Startup, GrantedUserStartsInDirectMode) {
  writeDirectConnect();
  ASSERT_TRUE(start(QStringLiteral("A001 X 01 Y")));
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_FALSE(session_.endStatus.has_value());
  EXPECT_EQ(session_.gateway.DataMode(), kDataModeDirect);
  EXPECT_EQ(session_.ConnectionString, install_.connectionString());
  EXPECT_EQ(session_.AppFolder, install_.appFolder());
  EXPECT_EQ(session_.startupArgs.Branch, QStringLiteral("01"));
  ASSERT_NE(session_.gateway.DbConnection(), nullptr);

  ShutdownStep(session_, kExitNormal);
  EXPECT_EQ(session_.gateway.DbConnection(), nullptr);
  expectEnded(kExitNormal);
}

TEST_F(Startup, UserIdWithAQuoteReachesThePermissionQuerySafely) {
  writeDirectConnect(QStringLiteral("\n"));
  EXPECT_TRUE(start(QStringLiteral("O'Neil X 01 Y")));
  EXPECT_TRUE(messages_.shown().empty());
  // A quote that tries to widen the condition is only part of the literal.
  EXPECT_FALSE(start(QStringLiteral("x'OR'1'='1 X 01 Y")));
  expectOneMessage(QStringLiteral("您沒有使用本程式的權限！"), MessageIcon::Error,
                   QStringLiteral("檢查"));
}

TEST_F(Startup, NoUserEndsSilently) {
  writeDirectConnect();
  for (const char* args : {"", " A001 X 01 Y"}) {
    ended_.clear();
    session_.endStatus.reset();
    EXPECT_FALSE(start(QString::fromUtf8(args))) << args;
    EXPECT_TRUE(messages_.shown().empty());
    expectEnded(kExitNoUser);
    EXPECT_EQ(session_.gateway.DataMode(), kDataModeNone);
  }
}

TEST_F(Startup, UngrantedUserIsRefusedAndTheConnectionClosed) {
  writeDirectConnect();
  EXPECT_FALSE(start(QStringLiteral("B002 X 01 Y")));
  expectOneMessage(QStringLiteral("您沒有使用本程式的權限！"), MessageIcon::Error,
                   QStringLiteral("檢查"));
  expectEnded(kExitFailed);
  EXPECT_EQ(session_.gateway.DbConnection(), nullptr);
}

TEST_F(Startup, AUserIdNotMappedToTheSignedInAccountIsRefused) {
  // C777 may run the program, but is another account's user.
  install_.sql(
      QStringLiteral("INSERT INTO PMC01 (USER_ID) VALUES ('C777');"
                     "INSERT INTO PMT03 (USER_ID, GROUP_ID) VALUES ('C777', 'G1');"
                     "INSERT INTO PMT06 (LOGIN_NAME, USER_ID) VALUES ('someone-else', 'C777');"));
  writeDirectConnect();
  for (const char* args : {"C777 X 01 Y", "Z999 X 01 Y", "a001 X 01 Y"}) {
    messages_.clear();
    ended_.clear();
    EXPECT_FALSE(start(QString::fromUtf8(args))) << args;
    expectOneMessage(QStringLiteral("登入帳號與使用者代號不符"), MessageIcon::Error,
                     QStringLiteral("檢查"));
    expectEnded(kExitFailed);
    EXPECT_EQ(session_.gateway.DbConnection(), nullptr);
  }
}

TEST_F(Startup, ADatabaseWithoutTheAccountMappingNamesTheStep) {
  install_.sql(QStringLiteral("DROP TABLE PMT06;"));
  writeDirectConnect();
  EXPECT_FALSE(start(QStringLiteral("A001 X 01 Y")));
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_TRUE(messages_.shown()[0].text.startsWith(QStringLiteral("無法確認登入帳號")))
      << qPrintable(messages_.shown()[0].text);
  EXPECT_TRUE(messages_.shown()[0].text.contains(QStringLiteral("PMT06"), Qt::CaseInsensitive));
  expectEnded(kExitFailed);
}

TEST_F(Startup, ConnectionTestFailuresShowConnectFailed) {
  // The test table is empty although the connection opened.
  install_.sql(QStringLiteral("DELETE FROM HXM00;"));
  writeDirectConnect();
  EXPECT_FALSE(start(QStringLiteral("A001 X 01 Y")));
  expectOneMessage(QStringLiteral("連線失敗！"), MessageIcon::Information, QStringLiteral("檢查"));
  expectEnded(kExitFailed);
}

TEST_F(Startup, DatabaseFailuresNameTheStepAndHideThePassword) {
  const struct {
    QString connect;
    QString step;
  } cases[] = {
      {QStringLiteral("Driver=NoSuchDriver;Uid=u;Pwd=hunter2"),
       QStringLiteral("無法開啟資料庫連線")},
      // A leading blank selects direct mode; the driver manager cannot use it.
      {QStringLiteral(" http://127.0.0.1:1/;Pwd=hunter2"), QStringLiteral("無法開啟資料庫連線")},
  };
  for (const auto& c : cases) {
    messages_.clear();
    ended_.clear();
    install_.writeConnect(c.connect.toUtf8());
    EXPECT_FALSE(start(QStringLiteral("A001 X 01 Y")));
    ASSERT_EQ(messages_.shown().size(), 1u) << qPrintable(c.connect);
    const auto& m = messages_.shown()[0];
    EXPECT_TRUE(m.text.startsWith(c.step)) << qPrintable(m.text);
    EXPECT_TRUE(m.text.contains(QStringLiteral("SQLSTATE"))) << qPrintable(m.text);
    EXPECT_FALSE(m.text.contains(QStringLiteral("hunter2"))) << qPrintable(m.text);
    EXPECT_EQ(m.icon, MessageIcon::Error);
    EXPECT_EQ(session_.gateway.DataMode(), kDataModeDirect);
    expectEnded(kExitFailed);
  }
}

TEST_F(Startup, MissingTestTableIsADatabaseFailure) {
  TempInstall bare(false);
  bare.writeConnect(bare.connectionString().toUtf8());
  session_.installFolder = bare.binDir();
  EXPECT_FALSE(start(QStringLiteral("A001 X 01 Y")));
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_TRUE(messages_.shown()[0].text.startsWith(QStringLiteral("資料庫連線測試失敗")))
      << qPrintable(messages_.shown()[0].text);
  // PostgreSQL names the table in lower case.
  EXPECT_TRUE(messages_.shown()[0].text.contains(QStringLiteral("HXM00"), Qt::CaseInsensitive));
  expectEnded(kExitFailed);
}

TEST_F(Startup, MissingPermissionTablesAreADatabaseFailure) {
  install_.sql(QStringLiteral("DROP TABLE PMT01;"));
  writeDirectConnect();
  EXPECT_FALSE(start(QStringLiteral("A001 X 01 Y")));
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_TRUE(messages_.shown()[0].text.startsWith(QStringLiteral("程式權限檢查失敗")))
      << qPrintable(messages_.shown()[0].text);
  expectEnded(kExitFailed);
}

TEST_F(Startup, SettingFileWithoutAFirstLineIsReported) {
  install_.writeConnect(QByteArray());
  EXPECT_FALSE(start(QStringLiteral("A001 X 01 Y")));
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_TRUE(messages_.shown()[0].text.contains(QStringLiteral("connect.TXT")));
  EXPECT_EQ(messages_.shown()[0].icon, MessageIcon::Error);
  expectEnded(kExitFailed);
}

TEST_F(Startup, Big5SettingFileIsRead) {
  if (test::OnPostgreSql()) GTEST_SKIP() << "copies the SQLite database file";
  // A database in a folder with a Chinese name, the setting written in Big5.
  const QString folder = install_.root() + QStringLiteral("/資料");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString db = folder + QStringLiteral("/人事.db");
  ASSERT_TRUE(QFile::copy(install_.dbPath(), db));
  const QByteArray bytes = big5::Encode(test::SqliteConnectionString(db) + QStringLiteral("\r"));
  ASSERT_FALSE(QString::fromUtf8(bytes).toUtf8() == bytes);  // really not UTF-8
  install_.writeConnect(bytes);
  ASSERT_TRUE(start(QStringLiteral("A001 X 01 Y")));
  EXPECT_EQ(session_.ConnectionString, test::SqliteConnectionString(db));
}

TEST_F(Startup, MissingSettingFileIsNamed) {
  EXPECT_FALSE(start(QStringLiteral("A001 X 01 Y")));
  ASSERT_EQ(messages_.shown().size(), 1u);
  const auto& m = messages_.shown()[0];
  EXPECT_TRUE(m.text.startsWith(QStringLiteral("連線失敗！"))) << qPrintable(m.text);
  EXPECT_TRUE(m.text.contains(install_.appFolder() + QStringLiteral("connect.TXT")))
      << qPrintable(m.text);
  expectEnded(kExitFailed);
}

TEST_F(Startup, UnreachableServerIsNamedByItsAddress) {
  install_.writeFile(QStringLiteral("Report/Enc.rpt"), QByteArrayLiteral("KEY\r\n\r\n"));
  install_.writeConnect(QByteArrayLiteral("http://127.0.0.1:9/,x"));
  EXPECT_FALSE(start(QStringLiteral("A001 X 01 Y")));
  ASSERT_EQ(messages_.shown().size(), 1u);
  const auto& m = messages_.shown()[0];
  EXPECT_TRUE(m.text.startsWith(QStringLiteral("遠端資料服務連線測試失敗"))) << qPrintable(m.text);
  EXPECT_TRUE(m.text.contains(QStringLiteral("http://127.0.0.1:9/"))) << qPrintable(m.text);
  EXPECT_FALSE(m.text.contains(QStringLiteral("<connection string>"))) << qPrintable(m.text);
  expectEnded(kExitFailed);
}

TEST_F(Startup, UpperCaseHttpSelectsRemoteMode) {
  install_.writeConnect(QByteArrayLiteral("HTTP://127.0.0.1:9/,x"));
  EXPECT_FALSE(start(QStringLiteral("A001 X 01 Y")));  // no key file
  EXPECT_EQ(session_.ConnectionString, QStringLiteral("HTTP://127.0.0.1:9/"));
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_TRUE(messages_.shown()[0].text.contains(QStringLiteral("Enc.rpt")))
      << qPrintable(messages_.shown()[0].text);
  expectEnded(kExitFailed);
}

}  // namespace
}  // namespace hx
