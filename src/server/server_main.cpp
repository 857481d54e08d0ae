// hx40210-server: the application server of the remote mode.
#include "actions/personnel_actions.h"
#include "common/file_error.h"
#include "data/database_error.h"
#include "data/gateway.h"
#include "server/app_server.h"
#include "server/sd_notify.h"
#include "server/server_config.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <pthread.h>

namespace {

// The text goes in as an argument, not as the format, so percent signs in a path or message print
// as they are.
void PrintError(const QString& text) {
  std::fprintf(stderr, "hx40210-server: %s\n", text.toUtf8().constData());
}

// A setting from the command line, else the configuration file, else its default.
class Settings {
 public:
  // The parser is held by reference and must outlive this object; the configuration is moved in.
  Settings(const QCommandLineParser& parser, hx::server::ConfigFile config)
      : parser_(parser), config_(std::move(config)) {}

  // A name present in the file wins over the default even when its value is empty. An option
  // declared without a default gives an empty string, which ReadOptions relies on for
  // key-retires-at.
  QString value(const QString& name) const {
    if (parser_.isSet(name)) return parser_.value(name);
    if (const auto it = config_.values.find(name); it != config_.values.end()) return it->second;
    return parser_.value(name);  // the default
  }
  // On the command line the option's presence is enough, so it can turn a flag on but not turn off
  // one that the file sets. In the file the match is exact and case-sensitive: any value but yes,
  // true or 1 reads as off, with no error.
  bool flag(const QString& name) const {
    if (parser_.isSet(name)) return true;
    const auto it = config_.values.find(name);
    return it != config_.values.end() &&
           (it->second == QLatin1String("yes") || it->second == QLatin1String("true") ||
            it->second == QLatin1String("1"));
  }
  // Lets ReadOptions tell a command-line value from one out of the file, which value() hides; the
  // environment variable ranks between the two.
  bool fromCommandLine(const QString& name) const { return parser_.isSet(name); }

  // Reads a setting in seconds, fractions allowed, into milliseconds: "2.5" gives 2500. More than
  // 86400, one day, is refused with a message. out is left untouched on a refusal.
  bool seconds(const QString& name, bool allowZero, std::chrono::milliseconds& out) const {
    bool ok = false;
    const double s = value(name).toDouble(&ok);
    if (!ok || s < 0 || (!allowZero && s == 0) || s > 86400) {
      PrintError(QStringLiteral("%1 needs a number of seconds, got \"%2\"").arg(name, value(name)));
      return false;
    }
    out = std::chrono::milliseconds(static_cast<long long>(s * 1000));
    return true;
  }

  // Both bounds are inclusive. Unlike seconds(), this writes out before the test, so after a false
  // the caller must not use the number.
  bool integer(const QString& name, long long min, long long max, long long& out) const {
    bool ok = false;
    out = value(name).toLongLong(&ok);
    if (!ok || out < min || out > max) {
      PrintError(QStringLiteral("%1 needs a whole number from %2 to %3, got \"%4\"")
                     .arg(name)
                     .arg(min)
                     .arg(max)
                     .arg(value(name)));
      return false;
    }
    return true;
  }

 private:
  const QCommandLineParser& parser_;
  hx::server::ConfigFile config_;
};

// A stop that takes longer ends the process without its threads.
constexpr std::chrono::seconds kStopLimit{10};

// The server's options from the command line and the configuration file (read again on
// each call); false, with the reason on stderr, when one is refused.
bool ReadOptions(const QCommandLineParser& parser, const QStringList& known,
                 hx::server::ServerOptions& options) {
  // Stays empty without --config; then each setting comes from the command line or its default.
  hx::server::ConfigFile config;
  if (parser.isSet(QStringLiteral("config"))) {
    try {
      // The path is taken from the parser directly, as no Settings can exist before the file has
      // been read. A name outside known makes the read throw, so a misspelt setting refuses the
      // start instead of being ignored.
      config = hx::server::ReadConfigFile(parser.value(QStringLiteral("config")), known);
    } catch (const std::exception& e) {
      PrintError(QString::fromUtf8(e.what()));
      return false;
    }
  }
  const Settings settings(parser, std::move(config));

  // One scratch variable serves all the whole-number settings. Each range check must come directly
  // before its cast: the upper bound, such as 65535 for the port, is what makes the value fit the
  // narrower type.
  long long number = 0;
  options.address = settings.value(QStringLiteral("address")).toStdString();
  if (!settings.integer(QStringLiteral("port"), 0, 65535, number)) return false;
  options.port = static_cast<int>(number);
  if (!settings.integer(QStringLiteral("threads"), 1, 1024, number)) return false;
  options.threads = static_cast<int>(number);
  if (!settings.integer(QStringLiteral("max-body"), 1024, 1LL << 30, number)) return false;
  options.maxBodyBytes = static_cast<std::size_t>(number);
  if (!settings.integer(QStringLiteral("max-reply-rows"), 1, 100'000'000, number)) return false;
  options.maxReplyRows = static_cast<std::size_t>(number);
  // 1LL << 32 is 4294967296, or 4 GiB; the LL is needed, as the shift would not fit a 32-bit int.
  if (!settings.integer(QStringLiteral("max-reply-bytes"), 1024, 1LL << 32, number)) return false;
  options.maxReplyBytes = static_cast<std::size_t>(number);
  if (!settings.integer(QStringLiteral("max-cell-bytes"), 1024, 1LL << 32, number)) return false;
  options.maxCellBytes = static_cast<std::size_t>(number);
  if (!settings.integer(QStringLiteral("max-connections"), 1, 1'000'000, number)) return false;
  options.maxConnections = static_cast<int>(number);
  if (!settings.integer(QStringLiteral("max-connections-per-address"), 1, 1'000'000, number)) {
    return false;
  }
  options.maxConnectionsPerAddress = static_cast<int>(number);
  // The chain stops at the first refused setting, so one message is printed. Of these four only
  // statement-timeout may be 0, which stands for no limit.
  if (!settings.seconds(QStringLiteral("statement-timeout"), true, options.statementTimeout) ||
      !settings.seconds(QStringLiteral("header-timeout"), false, options.headerTimeout) ||
      !settings.seconds(QStringLiteral("read-timeout"), false, options.readTimeout) ||
      !settings.seconds(QStringLiteral("keep-alive"), false, options.keepAliveTimeout)) {
    return false;
  }
  // Writing a reply has no option of its own: read-timeout sets both limits.
  options.writeTimeout = options.readTimeout;
  // Clients do not send a statement over a connection idle for 2 s or more; a shorter limit
  // would close connections under them.
  options.keepAliveTimeout = std::max(options.keepAliveTimeout, std::chrono::milliseconds(3000));
  // The choices here and below are compared exactly, in lower case. An unknown word is refused and
  // not replaced by the default, so a typing error cannot quietly select another mode.
  const QString store = settings.value(QStringLiteral("replay-store"));
  if (store == QLatin1String("database")) {
    options.replayStore = hx::server::ReplayStore::Database;
  } else if (store == QLatin1String("memory")) {
    options.replayStore = hx::server::ReplayStore::Memory;
  } else {
    PrintError(QStringLiteral("replay-store is database or memory, not \"%1\"").arg(store));
    return false;
  }

  const QString signIn = settings.value(QStringLiteral("sign-in"));
  if (signIn == QLatin1String("pam")) {
    options.signIn = hx::server::SignInSource::Pam;
  } else if (signIn == QLatin1String("postgresql")) {
    options.signIn = hx::server::SignInSource::PostgreSqlLogin;
  } else {
    PrintError(QStringLiteral("sign-in is pam or postgresql, not \"%1\"").arg(signIn));
    return false;
  }
  options.pamService = settings.value(QStringLiteral("pam-service")).toStdString();
  options.pamConfigDir = settings.value(QStringLiteral("pam-config-dir")).toStdString();
  std::chrono::milliseconds idle{}, lifetime{};
  // number is reused here for max-sessions and has to stay untouched until the capacity is set
  // from it below.
  if (!settings.seconds(QStringLiteral("session-idle"), false, idle) ||
      !settings.seconds(QStringLiteral("session-lifetime"), false, lifetime) ||
      !settings.integer(QStringLiteral("max-sessions"), 1, 10'000'000, number)) {
    return false;
  }
  // The cast drops fractions of a second: a session-idle of 90.5 becomes 90.
  options.sessions.idle = std::chrono::duration_cast<std::chrono::seconds>(idle);
  options.sessions.lifetime = std::chrono::duration_cast<std::chrono::seconds>(lifetime);
  options.sessions.capacity = static_cast<std::size_t>(number);

  // Kept in a variable because the check after the proxy list names it again in its message.
  const QString source = settings.value(QStringLiteral("client-address"));
  if (source == QLatin1String("peer")) {
    options.clientAddress = hx::server::ClientAddressSource::Peer;
  } else if (source == QLatin1String("proxy-protocol")) {
    options.clientAddress = hx::server::ClientAddressSource::ProxyProtocol;
  } else if (source == QLatin1String("x-forwarded-for")) {
    options.clientAddress = hx::server::ClientAddressSource::ForwardedFor;
  } else {
    PrintError(
        QStringLiteral("client-address is peer, proxy-protocol or x-forwarded-for, not \"%1\"")
            .arg(source));
    return false;
  }
  // The list is parsed for every source, so a malformed entry is refused even when client-address
  // is peer. Catching the exception here turns it into an ordinary refusal, which a reload
  // survives.
  try {
    options.trustedProxies =
        hx::server::TrustedProxies(settings.value(QStringLiteral("trusted-proxies")).toStdString());
  } catch (const std::invalid_argument& e) {
    PrintError(QStringLiteral("trusted-proxies: %1").arg(QString::fromUtf8(e.what())));
    return false;
  }
  // With a source other than peer, the client's address is named by a balancer, and an empty list
  // would leave no balancer entitled to name it. Such a combination is refused here rather than on
  // the first connection.
  if (options.clientAddress != hx::server::ClientAddressSource::Peer &&
      options.trustedProxies.empty()) {
    PrintError(QStringLiteral("client-address %1 needs trusted-proxies").arg(source));
    return false;
  }

  options.nextKeyFile = settings.value(QStringLiteral("next-key-file"));
  options.retiredKeyFile = settings.value(QStringLiteral("retired-key-file"));
  const QString retiresAt = settings.value(QStringLiteral("key-retires-at"));
  // An empty setting leaves keyRetiresAt at the default that ServerOptions gives it.
  if (!retiresAt.isEmpty()) {
    // Qt reads a time without an offset as local time, so the result then depends on the host's
    // time zone. With one it is fixed: 2027-03-01T00:00:00+08:00 is 16:00 UTC on the day before,
    // or 1803830400 in Unix seconds.
    const QDateTime at = QDateTime::fromString(retiresAt, Qt::ISODate);
    if (!at.isValid()) {
      PrintError(QStringLiteral("key-retires-at needs an ISO 8601 time such as "
                                "2027-03-01T00:00:00+08:00, got \"%1\"")
                     .arg(retiresAt));
      return false;
    }
    options.keyRetiresAt = at.toSecsSinceEpoch();
  }

  // The connection string: command line (tests), environment, configuration file, default.
  const QByteArray fromEnvironment = qgetenv("HX40210_DATABASE");
  // value() already ranks command line, file and default; the condition slots the environment in
  // after the command line. With the variable and a file entry both set, the variable wins, but
  // --database beats both. A variable that is set but empty counts as absent.
  options.connectionString =
      settings.fromCommandLine(QStringLiteral("database")) || fromEnvironment.isEmpty()
          ? settings.value(QStringLiteral("database"))
          : QString::fromUtf8(fromEnvironment);
  // These are paths and no more at this point: nothing in this function opens them, so an
  // unreadable key or certificate shows up when the server is built or reloaded.
  options.keyFile = settings.value(QStringLiteral("key-file"));
  options.certFile = settings.value(QStringLiteral("cert"));
  options.certKeyFile = settings.value(QStringLiteral("cert-key"));
  options.plainHttp = settings.flag(QStringLiteral("plain-http"));

  return true;
}

}  // namespace

// Blocks the signals, settles the options, then either applies the due personnel actions and exits
// or runs the server. Once the server has started, this thread does nothing but wait for signals:
// SIGHUP reloads, SIGINT and SIGTERM stop. The exit status is 0 for a normal end, 1 for a failure
// that may pass, and kExitPermanent for a setup that has to be changed first.
int main(int argc, char** argv) {
  // SIGINT, SIGTERM and SIGHUP are taken by sigwait below; every thread inherits the mask.
  sigset_t handled;
  sigemptyset(&handled);
  sigaddset(&handled, SIGINT);
  sigaddset(&handled, SIGTERM);
  sigaddset(&handled, SIGHUP);
  // Has to run before anything creates a thread. A thread started earlier would keep these signals
  // unblocked, and one delivered there would end the process by its default action instead of
  // reaching sigwait.
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);
  // A client that goes away mid-reply must not end the server.
  std::signal(SIGPIPE, SIG_IGN);

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("hx40210-server"));
  QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
  // The folder above the program's own: for a program in /opt/hx/bin the default database is
  // /opt/hx/hx.db once cleanPath has folded the "..".
  const QString base = QCoreApplication::applicationDirPath() + QStringLiteral("/..");

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Application server of HX40210's remote mode: serves the business object "
      "QAX_v04.clsQAX_v04 (Qry_Data, proc_data) over HTTPS (--cert, --cert-key), or plain HTTP "
      "on a loopback address (--plain-http), and runs each authenticated, signed SQL text on "
      "its own database through ODBC.\n"
      "Settings come from the command line, else the configuration file (--config; name = "
      "value lines with the long option names), else the defaults. The connection string may "
      "also come from the environment variable HX40210_DATABASE.\n"
      "Stop it with SIGINT or SIGTERM; SIGHUP reads the configuration file, the key files and "
      "the certificate again. A start that can never succeed as configured exits with "
      "status 78."));
  // This list does double duty: the parser takes its options from it, and the names allowed in the
  // configuration file are derived from it below. A new setting needs an entry here and a line in
  // ReadOptions that reads it. Defaults are text and pass through the same checks as given values,
  // so one outside its range would refuse a start that relies on it.
  const QList<QCommandLineOption> settingOptions{
      {QStringLiteral("config"),
       QStringLiteral("Configuration file (e.g. /etc/hx40210/server.conf); must not be readable "
                      "by other users."),
       QStringLiteral("path")},
      {QStringLiteral("address"), QStringLiteral("Address to listen on."), QStringLiteral("ip"),
       QStringLiteral("127.0.0.1")},
      {QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one."),
       QStringLiteral("port"), QStringLiteral("8410")},
      {QStringLiteral("database"),
       QStringLiteral("ODBC connection string of the database (default: HX40210_DATABASE, else "
                      "the SQLite file hx.db beside the program's folder). Prefer the "
                      "configuration file: the command line is visible to every local user."),
       QStringLiteral("connection-string"),
       QStringLiteral("Driver=SQLite3;NoCreat=1;Database=") +
           QDir::cleanPath(base + QStringLiteral("/hx.db"))},
      {QStringLiteral("key-file"),
       QStringLiteral("Key file, in the client's format with the request-authentication key on "
                      "line 4 (default: ../Report/Enc.rpt beside the program)."),
       QStringLiteral("path"), QDir::cleanPath(base + QStringLiteral("/Report/Enc.rpt"))},
      {QStringLiteral("cert"), QStringLiteral("PEM certificate (chain) for HTTPS."),
       QStringLiteral("pem")},
      {QStringLiteral("cert-key"), QStringLiteral("PEM private key of the certificate."),
       QStringLiteral("pem")},
      {QStringLiteral("plain-http"),
       QStringLiteral("Serve plain HTTP instead of HTTPS; only on a loopback address.")},
      {QStringLiteral("threads"),
       QStringLiteral("Threads that serve requests, each with its own database connection; "
                      "idle and slow client connections hold none."),
       QStringLiteral("n"), QStringLiteral("16")},
      {QStringLiteral("statement-timeout"),
       QStringLiteral("Seconds a statement may run before it is stopped; 0: no limit."),
       QStringLiteral("seconds"), QStringLiteral("30")},
      {QStringLiteral("max-body"), QStringLiteral("Largest request body in bytes."),
       QStringLiteral("bytes"), QStringLiteral("1048576")},
      {QStringLiteral("max-reply-rows"), QStringLiteral("Most rows in a query's reply."),
       QStringLiteral("rows"), QStringLiteral("100000")},
      {QStringLiteral("max-reply-bytes"), QStringLiteral("Largest reply body in bytes."),
       QStringLiteral("bytes"), QStringLiteral("67108864")},
      {QStringLiteral("max-cell-bytes"),
       QStringLiteral("Largest single value of a reply in bytes."), QStringLiteral("bytes"),
       QStringLiteral("16777216")},
      {QStringLiteral("max-connections"), QStringLiteral("Most client connections at once."),
       QStringLiteral("n"), QStringLiteral("1024")},
      {QStringLiteral("max-connections-per-address"),
       QStringLiteral("Most client connections from one address at once."), QStringLiteral("n"),
       QStringLiteral("64")},
      {QStringLiteral("header-timeout"),
       QStringLiteral("Seconds a new connection has for its TLS handshake and first request "
                      "header."),
       QStringLiteral("seconds"), QStringLiteral("5")},
      {QStringLiteral("read-timeout"),
       QStringLiteral("Seconds for the rest of a request, and for writing a reply."),
       QStringLiteral("seconds"), QStringLiteral("10")},
      {QStringLiteral("keep-alive"),
       QStringLiteral("Seconds an idle kept-alive connection stays open (at least 3)."),
       QStringLiteral("seconds"), QStringLiteral("15")},
      {QStringLiteral("next-key-file"),
       QStringLiteral("Key rotation: a second key file whose key is accepted as well."),
       QStringLiteral("path")},
      {QStringLiteral("key-retires-at"),
       QStringLiteral("Key rotation: from this time (ISO 8601, e.g. 2027-03-01T00:00:00+08:00) "
                      "the key of key-file is retired and only next-key-file's is accepted."),
       QStringLiteral("time")},
      {QStringLiteral("retired-key-file"),
       QStringLiteral("A retired key file: requests made with it are refused and counted "
                      "against it, not against the client's address."),
       QStringLiteral("path")},
      {QStringLiteral("sign-in"),
       QStringLiteral("How sign-in passwords are checked: pam (the host's accounts, through the "
                      "PAM service pam-service) or postgresql (as the account's PostgreSQL "
                      "role on the server's database)."),
       QStringLiteral("source"), QStringLiteral("pam")},
      {QStringLiteral("pam-service"), QStringLiteral("PAM service of the sign-in."),
       QStringLiteral("name"), QStringLiteral("hx40210")},
      {QStringLiteral("pam-config-dir"),
       QStringLiteral("Folder of the PAM service's file, instead of /etc/pam.d."),
       QStringLiteral("path")},
      {QStringLiteral("session-idle"),
       QStringLiteral("Seconds a signed-in session may stay unused before it ends."),
       QStringLiteral("seconds"), QStringLiteral("900")},
      {QStringLiteral("session-lifetime"),
       QStringLiteral("Seconds after its sign-in that a session ends in any case."),
       QStringLiteral("seconds"), QStringLiteral("28800")},
      {QStringLiteral("max-sessions"), QStringLiteral("Most signed-in sessions at once."),
       QStringLiteral("n"), QStringLiteral("10000")},
      {QStringLiteral("client-address"),
       QStringLiteral("Where the client's address comes from: peer (the connection), "
                      "proxy-protocol (a PROXY protocol v2 header from a trusted balancer) or "
                      "x-forwarded-for (that header from a trusted balancer)."),
       QStringLiteral("source"), QStringLiteral("peer")},
      {QStringLiteral("trusted-proxies"),
       QStringLiteral("The balancers' addresses or networks (e.g. 10.0.0.5, 10.1.0.0/24): only "
                      "they may name the client's address."),
       QStringLiteral("addresses")},
      {QStringLiteral("replay-store"),
       QStringLiteral("Where seen request nonces are kept: database (table HX_NONCE, shared by "
                      "several servers on one database) or memory (one server only)."),
       QStringLiteral("kind"), QStringLiteral("database")},
  };
  parser.addOptions(settingOptions);
  // Added apart from settingOptions, which keeps its name out of the list for the configuration
  // file: a file cannot turn a server start into this one-off run.
  const QCommandLineOption applyDue(
      QStringLiteral("apply-due"),
      QStringLiteral("Put into effect the personnel actions due today, each exactly once, and "
                     "exit (the hx40210-apply-due timer runs this); serves nothing."));
  parser.addOption(applyDue);
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  // parse() and not process(), which would print the error and exit with status 1 by itself. This
  // way a bad command line ends with kExitPermanent, but help and version have to be handled by
  // hand.
  if (!parser.parse(QCoreApplication::arguments())) {
    PrintError(parser.errorText());
    return hx::server::kExitPermanent;
  }
  // showHelp() and showVersion() end the process and do not return. They come before the checks
  // below, so --help works even beside a stray argument or a broken configuration file.
  if (parser.isSet(help)) parser.showHelp(0);
  if (parser.isSet(version)) parser.showVersion();
  if (!parser.positionalArguments().isEmpty()) {
    PrintError(QStringLiteral("unexpected argument \"%1\"; see --help")
                   .arg(parser.positionalArguments().first()));
    return hx::server::kExitPermanent;
  }
  QStringList known;
  for (const QCommandLineOption& option : settingOptions) known << option.names();
  // The file is not allowed to name another configuration file; such a line is refused as an
  // unknown setting.
  known.removeAll(QStringLiteral("config"));

  hx::server::ServerOptions options;
  if (!ReadOptions(parser, known, options)) return hx::server::kExitPermanent;

  // Comes after ReadOptions, so the timer's run finds its database by the same rules as the
  // server, and a refused setting stops it as well. No AppServer is built on this path.
  if (parser.isSet(applyDue)) {
    try {
      hx::Gateway gateway;
      gateway.OpenDirect(options.connectionString);
      // The current date is the host's local one, so its time zone decides when an action falls
      // due.
      const hx::actions::DueReport report = hx::actions::ApplyDue(gateway, QDate::currentDate());
      for (const QString& p : report.problems) PrintError(p);
      std::printf("%d personnel actions put into effect\n", report.applied);
      // A single problem makes the status 1, even if other actions were applied. The count goes to
      // standard output and the problems to standard error.
      return report.problems.isEmpty() ? 0 : 1;
    } catch (const hx::DatabaseError& e) {
      PrintError(QStringLiteral("database error: [%1] %2").arg(e.sqlState(), e.message()));
      return 1;
    }
  }

  // An optional, so that the server can be built inside the try block and still live on for the
  // signal loop and the stop.
  std::optional<hx::server::AppServer> server;
  try {
    server.emplace(options);
  } catch (const hx::FileError& e) {
    PrintError(QStringLiteral("cannot read %1: %2").arg(e.path(), e.reason()));
    return hx::server::kExitPermanent;
  } catch (const std::exception& e) {
    PrintError(QString::fromUtf8(e.what()));
    return hx::server::kExitPermanent;
  }
  // Separate from construction because the statuses differ: a failure to build is permanent
  // throughout, while here a database error is permanent and anything else returns 1, which leaves
  // the service manager free to try again.
  try {
    server->Start();
  } catch (const hx::DatabaseError& e) {
    PrintError(
        QStringLiteral("the database cannot be used: [%1] %2").arg(e.sqlState(), e.message()));
    return hx::server::kExitPermanent;
  } catch (const std::exception& e) {
    // Cannot listen: the port may be free again later.
    PrintError(QString::fromUtf8(e.what()));
    return 1;
  }
  // Sent after Start() has returned, so that units ordered after this one do not begin before the
  // server is up. The result is ignored: it is false when NOTIFY_SOCKET is not set, as in a run
  // from a shell.
  hx::server::SdNotify("READY=1");

  for (;;) {
    int signal = 0;
    // Reloads run on this thread, one at a time. A signal that arrives during one stays pending
    // until the next sigwait, and several SIGHUPs in that time merge into a single further reload.
    sigwait(&handled, &signal);
    if (signal != SIGHUP) break;
    // systemd's reload protocol expects the monotonic time along with RELOADING=1, to tell this
    // reload from an earlier one.
    hx::server::SdNotify("RELOADING=1\nMONOTONIC_USEC=" +
                         std::to_string(hx::server::MonotonicMicroseconds()));
    // A reload that fails leaves the server as it was: it serves on.
    hx::server::ServerOptions next;
    // The options are read into a fresh object, so a refusal halfway leaves the running server's
    // settings alone. The parser still holds the original command line: what was given there keeps
    // overriding the file, however the file is edited.
    if (ReadOptions(parser, known, next)) {
      try {
        server->Reload(next);
      } catch (const hx::FileError& e) {
        PrintError(QStringLiteral("reload refused, nothing changed: cannot read %1: %2")
                       .arg(e.path(), e.reason()));
      } catch (const std::exception& e) {
        PrintError(QStringLiteral("reload refused, nothing changed: %1").arg(e.what()));
      }
    } else {
      PrintError(QStringLiteral("reload refused, nothing changed"));
    }
    // Sent after a refused reload too, since the service manager counts the service as reloading
    // until it arrives.
    hx::server::SdNotify("READY=1");
  }

  hx::server::SdNotify("STOPPING=1");
  // Statements are cancelled at once, so this bound is met unless a driver ignores the
  // cancel; then the process leaves without its threads.
  std::mutex stopMutex;
  // Together with stopMutex and done this tells the watchdog that Stop() has returned. The thread
  // refers to these locals, so they have to outlive it; the join below sees to that.
  std::condition_variable stopped;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(stopMutex);
    // Returns false when 10 seconds have passed with done still false. The predicate is also
    // tested before waiting, so a stop that finishes before the watchdog gets going is not missed.
    if (!stopped.wait_for(lock, kStopLimit, [&] { return done; })) {
      PrintError(
          QStringLiteral("not stopped after %1 s: leaving without waiting for the statements")
              .arg(std::chrono::duration_cast<std::chrono::seconds>(kStopLimit).count()));
      // Leaves without running destructors or exit handlers, which could wait for the very threads
      // that are stuck.
      std::_Exit(1);
    }
  });
  server->Stop();
  {
    // done is set under the lock so that the change cannot fall between the watchdog's test and
    // its wait, where the notification would be lost.
    std::lock_guard lock(stopMutex);
    done = true;
  }
  stopped.notify_one();
  // Needed before returning: destroying a thread that is still joinable calls std::terminate.
  watchdog.join();
  return 0;
}
