// The hx40210-server program: options, start, a request, stop on SIGTERM.
#include "data/query_helpers.h"
#include "server/server_fixture.h"

#include <QProcess>
#include <QRegularExpression>

#include <csignal>

namespace hx {
namespace {

QString ServerProgram() { return QStringLiteral(HX_SERVER_EXE); }

TEST(ServerProgramTest, HelpNamesTheOptions) {
  QProcess p;
  p.start(ServerProgram(), {QStringLiteral("--help")});
  // waitForFinished is also false when the program could not be started, so this covers a missing
  // executable as well as a hang.
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0);
  const QString help = QString::fromUtf8(p.readAllStandardOutput());
  for (const char* option : {"--address", "--port", "--database", "--key-file", "--threads",
                             "--statement-timeout", "--cert", "--cert-key"}) {
    EXPECT_TRUE(help.contains(QString::fromLatin1(option))) << option;
  }
}

TEST(ServerProgramTest, BadOptionsEndWithAnError) {
  // The bad values are a port above 65535, no threads, a timeout that is not a number, an unknown
  // option and a key file that does not exist. The last list adds port 0, so that a port already
  // in use cannot be the reason for its failure.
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

// Does not call StartServer: the fixture supplies only the database, the key file and the gateway,
// and the server is a separate process. The fixture's address() is therefore of no use here.
class ServerProgramRunTest : public test::RemoteFixture {};

TEST_F(ServerProgramRunTest, ServesUntilTerminated) {
  QProcess p;
  // With both channels merged, the checks on the output hold whether a line goes to standard
  // output or standard error.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(ServerProgram(),
          {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--database"),
           install_.connectionString(), QStringLiteral("--key-file"), keyFilePath(),
           QStringLiteral("--threads"), QStringLiteral("2"), QStringLiteral("--plain-http")});
  ASSERT_TRUE(p.waitForStarted(30000));
  // The first line names the bound address.
  QString output;
  static const QRegularExpression listening(
      QStringLiteral(R"(listening on (http://127\.0\.0\.1:\d+/))"));
  QRegularExpressionMatch m;
  // Output can arrive in pieces, so it is collected and searched again after each read. The
  // pattern needs the slash after the port: a piece ending in ":80" does not match yet, and a port
  // cut in half is not taken for the whole.
  while (!(m = listening.match(output)).hasMatch()) {
    ASSERT_TRUE(p.waitForReadyRead(30000)) << qPrintable(output);
    output += QString::fromUtf8(p.readAll());
  }
  const QString address = m.captured(1);

  auto gateway = RemoteGateway(ClientKeys(), address);
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select NAME from T where ID = 1")),
            QStringLiteral("王小明"));
  EXPECT_TRUE(gateway->ExecuteStatement(QStringLiteral("update T set NOTE = 'prog'")));
  // The client goes away before the signal, so the shutdown is tested without a gateway in use.
  gateway.reset();

  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(30000));
  // QProcess reports a process killed by a signal as CrashExit, so NormalExit shows that the
  // program handled SIGTERM and ended by itself.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  // Read after the process has ended, so lines written during the shutdown are included.
  output += QString::fromUtf8(p.readAll());
  EXPECT_EQ(p.exitCode(), 0) << qPrintable(output);
  // A request's line: the UTC time to the millisecond, the peer, the method, the outcome.
  static const QRegularExpression requestLine(QStringLiteral(
      R"((?m)^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1:\d+ Qry_Data ok rows=1 [\d.]+ ms$)"));
  // (?m) lets ^ and $ match at each line of the collected output. rows=1 belongs to the select of
  // one NAME above.
  EXPECT_TRUE(requestLine.match(output).hasMatch()) << qPrintable(output);
  // The update is logged under its own method name, with its result.
  EXPECT_TRUE(output.contains(QStringLiteral("proc_data true"))) << qPrintable(output);
  // Every line is out, in order, before the program ends.
  EXPECT_TRUE(output.trimmed().endsWith(QStringLiteral("stopped"))) << qPrintable(output);
  EXPECT_FALSE(output.contains(QString::fromUtf8(test::kKeyLine)));
}

}  // namespace
}  // namespace hx
