// The hx40210-server program: options, start, a request, stop on SIGTERM.
#include "data/query_helpers.h"
#include "server/server_fixture.h"

#include "data/wire_format.h"
#include "server/server_config.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace hx {
namespace {

// Runs the built server executable as a child process and judges it from outside: by exit status,
// merged output, HTTP replies and the datagrams it sends to a notify socket. The simpler tests
// start a QProcess themselves, while the ServiceRunTest ones mostly write a configuration file,
// pass it to Run and steer the process with signals. Servers meant to stay up bind port 0, so a
// test must read the "listening on" line before it can connect. Database, key file and PAM service
// come from RemoteFixture, whose in-process server these tests do not start.
QString ServerProgram() { return QStringLiteral(HX_SERVER_EXE); }

TEST(ServerProgramTest, HelpNamesTheOptions) {
  QProcess p;
  p.start(ServerProgram(), {QStringLiteral("--help")});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0);
  // Help is a success: it goes to standard output with status 0, whereas the bad options of the
  // next test must write to standard error and end non-zero.
  const QString help = QString::fromUtf8(p.readAllStandardOutput());
  for (const char* option : {"--address", "--port", "--database", "--key-file", "--threads",
                             "--statement-timeout", "--cert", "--cert-key"}) {
    EXPECT_TRUE(help.contains(QString::fromLatin1(option))) << option;
  }
}

TEST(ServerProgramTest, BadOptionsEndWithAnError) {
  // 70000 lies above 65535, the largest TCP port. The key file case asks for port 0 so that a busy
  // default port cannot be what ends it.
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
  // One stream for log and errors, so the searches below hold whichever of the two the server
  // writes to.
  p.setProcessChannelMode(QProcess::MergedChannels);
  // Port 0 lets the system pick a free port, so parallel runs do not collide. Plain HTTP has to be
  // asked for, because a configuration with neither it nor a certificate is refused at start.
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
  // Output arrives in pieces that may split the line, so each piece is appended and the whole text
  // matched again. The 30 seconds bound each wait for more output, not the whole start.
  while (!(m = listening.match(output)).hasMatch()) {
    ASSERT_TRUE(p.waitForReadyRead(30000)) << qPrintable(output);
    output += QString::fromUtf8(p.readAll());
  }
  const QString address = m.captured(1);

  // The gateway lives in the test process and reaches the child over HTTP at the address just
  // read.
  auto gateway = RemoteGateway(ClientKeys(), address);
  EXPECT_EQ(QueryValue(*gateway, QStringLiteral("select NAME from T where ID = 1")),
            QStringLiteral("王小明"));
  EXPECT_TRUE(gateway->ExecuteStatement(QStringLiteral("update T set NOTE = 'prog'")));
  // Dropped before the signal, so this stop is tried with no client left; stopping under load has
  // its own test.
  gateway.reset();

  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(30000));
  // A process that SIGTERM kills by its default action would be reported as CrashExit, so
  // NormalExit shows that the server handled the signal and returned by itself.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  output += QString::fromUtf8(p.readAll());
  EXPECT_EQ(p.exitCode(), 0) << qPrintable(output);
  // A request's line: the UTC time to the millisecond, the peer, the method, the outcome.
  static const QRegularExpression requestLine(QStringLiteral(
      R"((?m)^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1:\d+ Qry_Data ok rows=1 \(as [^)]+\) [\d.]+ ms$)"));
  // (?m) lets ^ and $ match at line ends, so the request's line may stand anywhere in the output.
  // rows=1 belongs to the select on ID = 1 above.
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
  // The scan compares raw bytes from /proc, so the password is turned into bytes once, before the
  // scanner thread uses it.
  const QByteArray secret = password().toUtf8();
  // Shared with the scanner thread, hence atomic: the test clears signingIn to end the scan, and
  // the scanner counts its hits and its full passes.
  std::atomic<bool> signingIn{true};
  std::atomic<int> seen{0}, scans{0};
  // Scans every process's command line while sign-ins (good and bad) go on.
  std::thread scanner([&] {
    while (signingIn) {
      // Entries that are no process, such as sys, and processes that ended since the listing fail
      // to open below and are passed over.
      for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(secret)) ++seen;
      }
      ++scans;
    }
  });
  const std::string account = test::TestAccount().toStdString();
  for (int i = 0; i < 10; ++i) {
    // Even rounds add an "x" and must get 403, odd rounds use the real password and must get 200,
    // five of each. The wrong password still contains the real one, so the scan and the log check
    // would notice a leak from refused sign-ins too.
    const std::string body = wire::EncodeSignIn(
        {account, i % 2 ? password().toStdString() : password().toStdString() + "x", "A001"});
    httplib::Client client("127.0.0.1", static_cast<int>(QUrl(m.captured(1)).port()));
    // The MAC covers the body, so the same string must be signed and sent. There is no session
    // yet, and a sign-in carries the MAC headers alone.
    const httplib::Result res =
        client.Post("/", UnsignedMacHeaders(body), body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, i % 2 ? 200 : 403) << res->body;
  }
  // Must be cleared before the join, or the scanner would never leave its loop.
  signingIn = false;
  scanner.join();
  // Without one complete pass over /proc, finding nothing would prove nothing.
  EXPECT_GT(scans.load(), 0);
  EXPECT_EQ(seen.load(), 0);
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(30000));
  output += QString::fromUtf8(p.readAll());
  // Shows that refused attempts do reach the log, which gives the missing password in the next
  // check its meaning.
  EXPECT_TRUE(output.contains(QStringLiteral("sign-in refused"))) << qPrintable(output);
  EXPECT_FALSE(output.contains(password())) << qPrintable(output);
}

// The server program run as the service unit runs it: from a configuration file, with
// systemd's notify socket, stopped and reloaded by signals.
class ServiceRunTest : public test::RemoteFixture {
 protected:
  ServiceRunTest() {
    EXPECT_TRUE(dir_.isValid());
    // Bound before the server starts, so notifications queue here until Notified reads them.
    // Datagrams keep each message apart, and SOCK_CLOEXEC keeps the descriptor out of the child
    // processes.
    notify_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the path copied in below ends in a NUL although none is copied.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = (dir_.path() + QStringLiteral("/notify")).toLocal8Bit();
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    EXPECT_EQ(::bind(notify_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    notifyPath_ = QString::fromLocal8Bit(path);
  }
  ~ServiceRunTest() override {
    // A test that fails halfway leaves its server running. It is killed and waited for here,
    // before the members and then the base fixture with its database and key file are destroyed.
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
    ::close(notify_);
  }

  QString Path(const char* name) const {
    return dir_.path() + QLatin1Char('/') + QLatin1String(name);
  }

  // A self-signed certificate for 127.0.0.1 named `name`, as name.crt and name.key.
  void MakeCertificate(const char* name) const {
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
         QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), Path(name) + QStringLiteral(".key"), QStringLiteral("-out"),
         Path(name) + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("1"),
         QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1 %1").arg(QLatin1String(name)),
         QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
  }
  static void Copy(const QString& from, const QString& to) {
    // QFile::copy refuses to overwrite an existing file, so the target has to go first.
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to));
  }

  // A configuration file (mode 0600) of `lines` besides the database and the key file.
  QString WriteConfig(const QString& lines) const {
    const QString path = Path("server.conf");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Both places are filled by one arg() call, so a percent sign in the connection string is not
    // taken for a marker. Each call rewrites the same server.conf, so a process must have read it
    // before the next call.
    f.write((QStringLiteral("database = %1\nkey-file = %2\naddress = 127.0.0.1\nport = 0\n")
                 .arg(install_.connectionString(), keyFilePath()) +
             lines)
                .toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
  }

  // Starts the program on `config`, the notify socket set; the address it listens on.
  QString Run(const QString& config) {
    // Starts from the test's own environment, so the child keeps such things as its library paths,
    // and adds the variable by which systemd names the notify socket.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), notifyPath_);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(ServerProgram(),
                   QStringList{QStringLiteral("--config"), config} << PamArguments());
    EXPECT_TRUE(process_.waitForStarted(30000));
    static const QRegularExpression listening(
        QStringLiteral(R"(listening on (https?://127\.0\.0\.1:\d+/))"));
    QRegularExpressionMatch m;
    while (!(m = listening.match(output_)).hasMatch()) {
      if (!process_.waitForReadyRead(30000)) {
        // ASSERT macros return void and cannot be used in a function with a result, so the failure
        // is recorded by hand and the caller gets an empty address.
        ADD_FAILURE() << qPrintable(output_);
        return {};
      }
      output_ += QString::fromUtf8(process_.readAll());
    }
    return m.captured(1);
  }

  // The next datagram on the notify socket, empty after `seconds`.
  std::string Notified(int seconds = 30) const {
    // `seconds` must be above zero: a receive time-out of zero means waiting without end.
    const timeval bound{seconds, 0};
    setsockopt(notify_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    char buffer[4096];
    // One call takes exactly one datagram, so successive calls see the messages in the order sent.
    // A time-out gives -1 and so the empty string.
    const ssize_t n = ::recv(notify_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

  // Needs a running process: processId() is 0 otherwise, and kill with 0 signals the caller's
  // whole process group.
  void Signal(int signal) { ::kill(static_cast<pid_t>(process_.processId()), signal); }

  QString Output() {
    // Adds to what Run has already read, so the result is the log from the first line on, however
    // often it is called.
    output_ += QString::fromUtf8(process_.readAll());
    return output_;
  }

  QTemporaryDir dir_;
  int notify_ = -1;
  QString notifyPath_;
  QProcess process_;
  QString output_;
};

// Under systemd: READY=1 once listening. SIGHUP reads the certificate again: a new
// handshake meets the new one, while a kept-alive connection made with the old one serves
// on; a certificate that cannot be used is refused and the server serves on as it was.
TEST_F(ServiceRunTest, SighupReloadsTheCertificateWithoutDroppingConnections) {
  MakeCertificate("first");
  MakeCertificate("second");
  // The configuration names server.crt and server.key throughout; the test changes what these
  // files hold, never the configuration.
  Copy(Path("first.crt"), Path("server.crt"));
  Copy(Path("first.key"), Path("server.key"));
  const QString address =
      Run(WriteConfig(QStringLiteral("cert = %1\ncert-key = %2\nthreads = 2\nkeep-alive = 60\n")
                          .arg(Path("server.crt"), Path("server.key"))));
  ASSERT_TRUE(address.startsWith(QStringLiteral("https://"))) << qPrintable(address);
  EXPECT_EQ(Notified(), "READY=1");

  // Each certificate is self-signed, so it serves as its own authority. Which of the two gateways
  // can connect therefore tells which certificate the server presents.
  const auto trusting = [&](const char* name) {
    HttpRemoteOptions options;
    options.caCertFile = Path(name) + QStringLiteral(".crt");
    return RemoteGateway(ClientKeys(), address, options);
  };
  auto kept = trusting("first");
  // This query opens the connection that must outlive the reload.
  ASSERT_EQ(QueryValue(*kept, QStringLiteral("select NAME from T where ID = 1")),
            QStringLiteral("王小明"));

  // Both files are replaced before the signal; a reload in between would meet a certificate and a
  // key that do not belong together.
  Copy(Path("second.crt"), Path("server.crt"));
  Copy(Path("second.key"), Path("server.key"));
  Signal(SIGHUP);
  const std::string reloading = Notified();
  // rfind at position 0 is a starts-with test; the clock value after the equals sign differs on
  // every run.
  EXPECT_EQ(reloading.rfind("RELOADING=1\nMONOTONIC_USEC=", 0), 0u) << reloading;
  // Also the point of synchronisation: the new certificate is in use once this has arrived, so the
  // handshakes below do not race the reload.
  EXPECT_EQ(Notified(), "READY=1");
  // Made with the first certificate, which alone it trusts: a new connection would fail.
  EXPECT_EQ(QueryValue(*kept, QStringLiteral("select count(*) from T")), QStringLiteral("2"));
  const DatabaseError untrusted =
      test::RaisedBy([&] { QueryValue(*trusting("first"), QStringLiteral("select 1")); });
  EXPECT_EQ(untrusted.nativeCode(), wire::kErrSecureFailure);
  EXPECT_EQ(QueryValue(*trusting("second"), QStringLiteral("select 1")), QStringLiteral("1"));

  // A key that is not the certificate's: refused, nothing changed.
  Copy(Path("first.key"), Path("server.key"));
  Signal(SIGHUP);
  // A refused reload sends the same two messages as a successful one. Only the log tells them
  // apart, which is why it is counted at the end.
  EXPECT_EQ(Notified().rfind("RELOADING=1", 0), 0u);
  EXPECT_EQ(Notified(), "READY=1");
  EXPECT_EQ(QueryValue(*trusting("second"), QStringLiteral("select 1")), QStringLiteral("1"));
  EXPECT_EQ(QueryValue(*kept, QStringLiteral("select 1")), QStringLiteral("1"));

  Signal(SIGTERM);
  EXPECT_EQ(Notified(), "STOPPING=1");
  ASSERT_TRUE(process_.waitForFinished(30000));
  EXPECT_EQ(process_.exitCode(), 0) << qPrintable(Output());
  const QString log = Output();
  // Two SIGHUPs were sent and only the first may count as a reload.
  EXPECT_EQ(log.count(QStringLiteral("reloaded: key file")), 1) << qPrintable(log);
  EXPECT_TRUE(log.contains(QStringLiteral("reload refused, nothing changed"))) << qPrintable(log);
}

// SIGTERM while a statement that would run for minutes is in the database, with no
// statement time-out: it is cancelled and the server ends within seconds.
TEST_F(ServiceRunTest, SigtermStopsALongStatementWithinSeconds) {
  const QString address =
      Run(WriteConfig(QStringLiteral("plain-http = yes\nthreads = 2\nstatement-timeout = 0\n")));
  EXPECT_EQ(Notified(), "READY=1");
  std::atomic<bool> answered{false};
  // The statement counts to ten billion, so only cancelling ends it in time. The client then gets
  // a DatabaseError, caught here because an exception leaving a std::thread would end the test
  // program.
  std::thread client([&] {
    try {
      QueryValue(*RemoteGateway(ClientKeys(), address),
                 QStringLiteral("with recursive C(X) as (select 1 union all select X + 1 from C "
                                "where X < 10000000000) select count(*) from C"));
    } catch (const DatabaseError&) {
    }
    answered = true;
  });
  // Gives the request time to reach the database; the check after it shows that the statement is
  // still running when the signal comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_FALSE(answered) << "the statement ended by itself: make it longer";
  const auto start = std::chrono::steady_clock::now();
  Signal(SIGTERM);
  const bool finished = process_.waitForFinished(30000);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Joined before the ASSERT, which returns on failure: destroying a thread that is still joinable
  // ends the whole program.
  client.join();
  ASSERT_TRUE(finished);
  std::printf("stopped %.2f s after SIGTERM under a running statement\n", seconds);
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process_.exitCode(), 0) << qPrintable(Output());
  EXPECT_TRUE(Output().contains(QStringLiteral("cancelled: server stopping")))
      << qPrintable(Output());
}

// A start that can never succeed as configured ends with the status the unit does not
// restart after; a port in use (which may be free later) with another.
TEST_F(ServiceRunTest, APermanentStartFailureHasItsOwnStatus) {
  const struct {
    const char* what;
    QString lines;
  } cases[] = {
      {"an unknown setting", QStringLiteral("tyop = 1\nplain-http = yes\n")},
      {"a value out of range", QStringLiteral("plain-http = yes\nthreads = 0\n")},
      {"no certificate", QStringLiteral("threads = 2\n")},
      {"an unreadable certificate",
       QStringLiteral("cert = /nonexistent/server.crt\ncert-key = /nonexistent/server.key\n")},
      {"no key file", QStringLiteral("plain-http = yes\nkey-file = /nonexistent/Enc.rpt\n")},
  };
  for (const auto& c : cases) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(ServerProgram(), {QStringLiteral("--config"), WriteConfig(c.lines)});
    ASSERT_TRUE(p.waitForFinished(30000)) << c.what;
    // `what` names the failing row, and EXPECT lets the remaining rows run.
    EXPECT_EQ(p.exitCode(), server::kExitPermanent) << c.what << ": " << p.readAll().constData();
  }
  // For SQLite only: NoCreat=1 keeps the driver from making a fresh, empty file, so the missing
  // database is a real failure.
  if (!test::OnPostgreSql()) {
    QFile::remove(install_.root() + QStringLiteral("/none.db"));
    QProcess p;
    p.start(ServerProgram(),
            {QStringLiteral("--plain-http"), QStringLiteral("--port"), QStringLiteral("0"),
             QStringLiteral("--key-file"), keyFilePath(), QStringLiteral("--database"),
             QStringLiteral("Driver=SQLite3;NoCreat=1;Database=") + install_.root() +
                 QStringLiteral("/none.db")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), server::kExitPermanent) << "a database that cannot be used";
  }
  // The port taken by another program.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one. getsockname then writes it back into addr,
  // and the open listening socket keeps it taken.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  QProcess p;
  // The file says port 0, so the command line's --port has to win for the server to meet the taken
  // port.
  p.start(ServerProgram(),
          {QStringLiteral("--config"), WriteConfig(QStringLiteral("plain-http = yes\n")),
           QStringLiteral("--port"), QString::number(ntohs(addr.sin_port))});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 1) << p.readAllStandardError().constData();
  ::close(fd);
}

}  // namespace
}  // namespace hx
