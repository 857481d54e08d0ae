// Two clients, each its own process with the maintenance window, add 200 employees to the
// same branch at the same time, directly on the database and through one application
// server. The window numbers each new employee from the branch's highest number and, when
// the key refuses it because the other client took it meanwhile, tries the next: every
// save must land under a number of its own, none lost.
#include "server/app_server.h"
#include "support/employee_fixture.h"
#include "support/test_authenticator.h"
#include "support/test_db.h"
#include "support/test_pam.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace hx::test {
namespace {

constexpr int kPerClient = 200;
constexpr int kClientTimeoutMs = 300'000;

class ConcurrentNumbering : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEmployeeFixture(install_);
    install_.sql(QStringLiteral("INSERT INTO FNC01 (PROG_ID) VALUES ('HX40210');"));
  }

  // Runs clients A and B at once against connect.TXT (of `binDirs`, by default both the
  // installation's); true when both saved everything.
  void RunClients(QStringList binDirs = {}) {
    if (binDirs.isEmpty()) binDirs = {install_.binDir(), install_.binDir()};
    const QString go = install_.root() + QStringLiteral("/go");
    QProcess clients[2];
    const QString tags[2] = {QStringLiteral("A"), QStringLiteral("B")};
    for (int c = 0; c < 2; ++c) {
      clients[c].setProcessChannelMode(QProcess::MergedChannels);
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QStringLiteral("HX_TEST_ACCOUNT"), TestAccount());
      environment.insert(QStringLiteral("HX_TEST_PASSWORD"), password_);
      clients[c].setProcessEnvironment(environment);
      clients[c].start(QStringLiteral(HX_NUMBERING_CLIENT),
                       {binDirs[c], tags[c], QString::number(kPerClient),
                        install_.root() + "/ready-" + tags[c], go});
      ASSERT_TRUE(clients[c].waitForStarted()) << qPrintable(clients[c].errorString());
    }
    // Both windows are open before either saves, so that they race from the first number.
    for (int c = 0; c < 2; ++c) {
      const QString ready = install_.root() + "/ready-" + tags[c];
      for (int waited = 0; !QFile::exists(ready); waited += 5) {
        ASSERT_LT(waited, 60'000) << "client " << qPrintable(tags[c]) << " did not start";
        ASSERT_NE(clients[c].state(), QProcess::NotRunning)
            << qPrintable(QString::fromUtf8(clients[c].readAll()));
        clients[c].waitForFinished(5);
      }
    }
    QFile(go).open(QIODevice::WriteOnly);
    for (int c = 0; c < 2; ++c) {
      const bool finished = clients[c].waitForFinished(kClientTimeoutMs);
      if (!finished) clients[c].kill();
      const QString output = QString::fromUtf8(clients[c].readAll());
      std::printf("%s", qPrintable(output));
      EXPECT_TRUE(finished) << "client " << qPrintable(tags[c]) << " still running";
      EXPECT_EQ(clients[c].exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(clients[c].exitCode(), 0) << qPrintable(output);
    }
  }

  void ExpectEveryEmployeeNumberedOnce() {
    EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXM01 WHERE BRANCH='01'"), 2 * kPerClient);
    EXPECT_EQ(CountRows(install_, "SELECT COUNT(DISTINCT EMP_NO) FROM HXM01 WHERE BRANCH='01'"),
              2 * kPerClient);
    EXPECT_EQ(CountRows(install_, "SELECT COUNT(DISTINCT ID_NO) FROM HXM01"), 2 * kPerClient);
    for (const char* tag : {"A", "B"}) {
      EXPECT_EQ(CountRows(install_,
                          QStringLiteral("SELECT COUNT(*) FROM HXM01 WHERE NAME_CHI LIKE '%1-%'")
                              .arg(QString::fromLatin1(tag))),
                kPerClient)
          << tag;
    }
    // Numbered without gaps from 010001.
    const QueryRows range = install_.query(
        QStringLiteral("SELECT MIN(EMP_NO), MAX(EMP_NO) FROM HXM01 WHERE BRANCH='01'"));
    ASSERT_EQ(range.size(), 1u);
    EXPECT_EQ(range[0][0], QStringLiteral("010001"));
    EXPECT_EQ(range[0][1], QStringLiteral("01%1").arg(2 * kPerClient, 4, 10, QLatin1Char('0')));
  }

  // Statements PostgreSQL rolled back in the test's database (each refused insert is one).
  int RolledBack() {
    if (!OnPostgreSql()) return -1;
    install_.sql(QStringLiteral("SELECT pg_stat_force_next_flush()"));
    const QueryRows rows = install_.query(QStringLiteral(
        "SELECT xact_rollback FROM pg_stat_database WHERE datname = current_database()"));
    return rows.empty() || !rows[0][0] ? -1 : rows[0][0]->toInt();
  }

  TempInstall install_;
  // The clients sign in to the servers as the test account.
  const QString password_ = RandomTestPassword();
};

TEST_F(ConcurrentNumbering, TwoDirectClientsNumberEveryEmployeeOnce) {
  if (!OnPostgreSql()) GTEST_SKIP() << "SQLite serves one machine; needs HX_TEST_PG";
  install_.writeConnect((install_.connectionString() + QStringLiteral("\r\n")).toUtf8());
  const int before = RolledBack();
  RunClients();
  ExpectEveryEmployeeNumberedOnce();
  // The numbers the key refused, retried with the next one.
  std::printf("inserts refused and retried: %d\n", RolledBack() - before);
}

QByteArray KeyFile() {
  return QByteArrayLiteral("numbering-key\r\n\r\n\r\nnumbering-request-key-0123456789abcdef\r\n");
}

server::ServerOptions ServerFor(const TempInstall& install, const QString& password) {
  server::ServerOptions options;
  options.authenticator = std::make_shared<TestAuthenticator>(TestAccount(), password);
  options.port = 0;
  options.connectionString = install.connectionString();
  options.keyFile = install.root() + QStringLiteral("/Report/Enc.rpt");
  options.threads = 4;
  options.plainHttp = true;
  options.log = [](const QString&) {};
  return options;
}

TEST_F(ConcurrentNumbering, TwoClientsThroughOneApplicationServer) {
  if (!OnPostgreSql()) GTEST_SKIP() << "SQLite serves one machine; needs HX_TEST_PG";
  install_.writeFile(QStringLiteral("Report/Enc.rpt"), KeyFile());
  std::mutex logMutex;
  int refused = 0;
  server::ServerOptions options = ServerFor(install_, password_);
  options.log = [&](const QString& line) {
    std::lock_guard lock(logMutex);
    if (line.contains(QStringLiteral("proc_data error"))) ++refused;
  };
  server::AppServer server(std::move(options));
  server.Start();
  install_.writeConnect(QStringLiteral("http://127.0.0.1:%1/\r\n").arg(server.port()).toUtf8());
  RunClients();
  server.Stop();
  ExpectEveryEmployeeNumberedOnce();
  std::printf("inserts refused and retried: %d\n", refused);
}

// Two servers over one database, each client through its own: still one number each.
TEST_F(ConcurrentNumbering, TwoClientsThroughTwoApplicationServers) {
  if (!OnPostgreSql()) GTEST_SKIP() << "SQLite serves one machine; needs HX_TEST_PG";
  install_.writeFile(QStringLiteral("Report/Enc.rpt"), KeyFile());
  server::AppServer first(ServerFor(install_, password_));
  server::AppServer second(ServerFor(install_, password_));
  first.Start();
  second.Start();
  install_.writeConnect(QStringLiteral("http://127.0.0.1:%1/\r\n").arg(first.port()).toUtf8());
  // Client B's own folders, pointing at the second server.
  QTemporaryDir other;
  ASSERT_TRUE(QDir().mkpath(other.path() + QStringLiteral("/bin")) &&
              QDir().mkpath(other.path() + QStringLiteral("/Report")));
  QFile connect(other.path() + QStringLiteral("/bin/connect.TXT"));
  ASSERT_TRUE(connect.open(QIODevice::WriteOnly));
  connect.write(QStringLiteral("http://127.0.0.1:%1/\r\n").arg(second.port()).toUtf8());
  connect.close();
  QFile key(other.path() + QStringLiteral("/Report/Enc.rpt"));
  ASSERT_TRUE(key.open(QIODevice::WriteOnly));
  key.write(KeyFile());
  key.close();
  RunClients({install_.binDir(), other.path() + QStringLiteral("/bin")});
  first.Stop();
  second.Stop();
  ExpectEveryEmployeeNumberedOnce();
}

}  // namespace
}  // namespace hx::test
