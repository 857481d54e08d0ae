// The hx40210-server program: options, start, a request, stop on SIGTERM.
#include "data/query_helpers.h"
#include "server/server_fixture.h"

#include "data/wire_format.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <atomic>
#include <thread>

#include <csignal>

namespace hx {
namespace {

QString ServerProgram() { return QStringLiteral(HX_SERVER_EXE); }

TEST(ServerProgramTest, HelpNamesTheOptions) {
  QProcess p;
  p.start(ServerProgram(), {QStringLiteral("--help")});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0);
  const QString help = QString::fromUtf8(p.readAllStandardOutput());
  for (const char* option : {"--address", "--port", "--database", "--key-file", "--threads",
                             "--statement-timeout", "--cert", "--cert-key"}) {
    EXPECT_TRUE(help.contains(QString::fromLatin1(option))) << option;
  }
}

TEST(ServerProgramTest, BadOptionsEndWithAnError) {
  for (const QStringList& args :
       {QStringList{QStringLiteral("--port"), QStringLiteral("70000")},
        QStringList{QStringLiteral("--threads"), QStringLiteral("0")},
        QStringList{QStringLiteral("--statement-timeout"), QStringLiteral("soon")},
        QStringList{QStringLiteral("--no-such-option")},
        QStringList{QStringLiteral("--key-file"), QStringLiteral("/nonexistent/Enc.rpt"),
                    QStringLiteral("--port"), QStringLiteral("0")}}) {
    QProcess p;
    p.start(ServerProgram(), args);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_NE(p.exitCode(), 0) << qPrintable(args.join(u' '));
    EXPECT_FALSE(p.readAllStandardError().isEmpty()) << qPrintable(args.join(u' '));
  }
}

class ServerProgramRunTest : public test::RemoteFixture {};

TEST_F(ServerProgramRunTest, ServesUntilTerminated) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(
      ServerProgram(),
      QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--database"),
                  install_.connectionString(), QStringLiteral("--key-file"), keyFilePath(),
                  QStringLiteral("--threads"), QStringLiteral("2"), QStringLiteral("--plain-http")}
          << PamArguments());
  ASSERT_TRUE(p.waitForStarted(30000));
  // The first line names the bound address.
  QString output;
  static const QRegularExpression listening(
      QStringLiteral(R"(listening on (http://127\.0\.0\.1:\d+/))"));
  QRegularExpressionMatch m;
  while (!(m = listening.match(output)).hasMatch()) {
    ASSERT_TRUE(p.waitForReadyRead(30000)) << qPrintable(output);
    output += QString::fromUtf8(p.readAll());
  }
  const QString address = m.captured(1);

  auto gateway = RemoteGateway(ClientKeys(), address);
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select NAME from T where ID = 1")),
            QStringLiteral("王小明"));
  EXPECT_TRUE(gateway->ExecuteStatement(QStringLiteral("update T set NOTE = 'prog'")));
  gateway.reset();

  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  output += QString::fromUtf8(p.readAll());
  EXPECT_EQ(p.exitCode(), 0) << qPrintable(output);
  // A request's line: the UTC time to the millisecond, the peer, the method, the outcome.
  static const QRegularExpression requestLine(QStringLiteral(
      R"((?m)^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1:\d+ Qry_Data ok rows=1 \(as [^)]+\) [\d.]+ ms$)"));
  EXPECT_TRUE(requestLine.match(output).hasMatch()) << qPrintable(output);
  EXPECT_TRUE(output.contains(QStringLiteral("proc_data true"))) << qPrintable(output);
  // Every line is out, in order, before the program ends.
  EXPECT_TRUE(output.trimmed().endsWith(QStringLiteral("stopped"))) << qPrintable(output);
  EXPECT_FALSE(output.contains(QString::fromUtf8(test::kKeyLine)));
  // The sign-in is in the log, its password nowhere.
  EXPECT_TRUE(output.contains(QStringLiteral("SignIn signed in"))) << qPrintable(output);
  EXPECT_FALSE(output.contains(password()));
}

// While a server checks sign-ins, no process on the machine shows the password in its
// command line (the PAM check gets it on its standard input), nor does the server's log.
TEST_F(ServerProgramRunTest, NoPasswordInAnyProcessListingOrLog) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(ServerProgram(),
          QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--database"),
                      install_.connectionString(), QStringLiteral("--key-file"), keyFilePath(),
                      QStringLiteral("--plain-http")}
              << PamArguments());
  ASSERT_TRUE(p.waitForStarted(30000));
  QString output;
  static const QRegularExpression listening(
      QStringLiteral(R"(listening on (http://127\.0\.0\.1:\d+/))"));
  QRegularExpressionMatch m;
  while (!(m = listening.match(output)).hasMatch()) {
    ASSERT_TRUE(p.waitForReadyRead(30000)) << qPrintable(output);
    output += QString::fromUtf8(p.readAll());
  }
  const QByteArray secret = password().toUtf8();
  std::atomic<bool> signingIn{true};
  std::atomic<int> seen{0}, scans{0};
  // Scans every process's command line while sign-ins (good and bad) go on.
  std::thread scanner([&] {
    while (signingIn) {
      for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(secret)) ++seen;
      }
      ++scans;
    }
  });
  const std::string account = test::TestAccount().toStdString();
  for (int i = 0; i < 10; ++i) {
    const std::string body = wire::EncodeSignIn(
        {account, i % 2 ? password().toStdString() : password().toStdString() + "x", "A001"});
    httplib::Client client("127.0.0.1", static_cast<int>(QUrl(m.captured(1)).port()));
    const httplib::Result res =
        client.Post("/", UnsignedMacHeaders(body), body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, i % 2 ? 200 : 403) << res->body;
  }
  signingIn = false;
  scanner.join();
  EXPECT_GT(scans.load(), 0);
  EXPECT_EQ(seen.load(), 0);
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(30000));
  output += QString::fromUtf8(p.readAll());
  EXPECT_TRUE(output.contains(QStringLiteral("sign-in refused"))) << qPrintable(output);
  EXPECT_FALSE(output.contains(password())) << qPrintable(output);
}

}  // namespace
}  // namespace hx
