// hx40210-server: the application server of the remote mode.
#include "common/file_error.h"
#include "data/database_error.h"
#include "server/app_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>

#include <pthread.h>

namespace {

void PrintError(const QString& text) {
  std::fprintf(stderr, "hx40210-server: %s\n", text.toUtf8().constData());
}

bool ReadSeconds(const QCommandLineParser& parser, const QString& name, bool allowZero,
                 std::chrono::milliseconds& out) {
  bool ok = false;
  const double seconds = parser.value(name).toDouble(&ok);
  if (!ok || seconds < 0 || (!allowZero && seconds == 0) || seconds > 86400) {
    PrintError(
        QStringLiteral("--%1 needs a number of seconds, got \"%2\"").arg(name, parser.value(name)));
    return false;
  }
  out = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  return true;
}

bool ReadInt(const QCommandLineParser& parser, const QString& name, long long min, long long max,
             long long& out) {
  bool ok = false;
  out = parser.value(name).toLongLong(&ok);
  if (!ok || out < min || out > max) {
    PrintError(QStringLiteral("--%1 needs a whole number from %2 to %3, got \"%4\"")
                   .arg(name)
                   .arg(min)
                   .arg(max)
                   .arg(parser.value(name)));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // SIGINT and SIGTERM are taken by sigwait below; every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that goes away mid-reply must not end the server.
  std::signal(SIGPIPE, SIG_IGN);

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("hx40210-server"));
  QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
  const QString base = QCoreApplication::applicationDirPath() + QStringLiteral("/..");

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Application server of HX40210's remote mode: serves the business object "
                     "QAX_v04.clsQAX_v04 (Qry_Data, proc_data) over HTTP, or HTTPS with --cert and "
                     "--cert-key, and runs each signed SQL text on its own database through ODBC.\n"
                     "Stop it with SIGINT or SIGTERM."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOptions({
      {QStringLiteral("address"), QStringLiteral("Address to listen on."), QStringLiteral("ip"),
       QStringLiteral("127.0.0.1")},
      {QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one."),
       QStringLiteral("port"), QStringLiteral("8410")},
      {QStringLiteral("database"),
       QStringLiteral("ODBC connection string of the database (default: the SQLite file hx.db "
                      "beside the program's folder)."),
       QStringLiteral("connection-string"),
       QStringLiteral("Driver=SQLite3;Database=") +
           QDir::cleanPath(base + QStringLiteral("/hx.db"))},
      {QStringLiteral("key-file"),
       QStringLiteral("Key file, in the client's format (default: ../Report/Enc.rpt beside the "
                      "program)."),
       QStringLiteral("path"), QDir::cleanPath(base + QStringLiteral("/Report/Enc.rpt"))},
      {QStringLiteral("threads"),
       QStringLiteral("Worker threads, each with its own database connection; also the number "
                      "of client connections served at once."),
       QStringLiteral("n"), QStringLiteral("16")},
      {QStringLiteral("statement-timeout"),
       QStringLiteral("Seconds a statement may run before it is stopped; 0: no limit."),
       QStringLiteral("seconds"), QStringLiteral("30")},
      {QStringLiteral("cert"), QStringLiteral("PEM certificate (chain): serve HTTPS."),
       QStringLiteral("pem")},
      {QStringLiteral("cert-key"), QStringLiteral("PEM private key of the certificate."),
       QStringLiteral("pem")},
      {QStringLiteral("max-body"), QStringLiteral("Largest request body in bytes."),
       QStringLiteral("bytes"), QStringLiteral("1048576")},
      {QStringLiteral("read-timeout"),
       QStringLiteral("Seconds of silence after which a client is dropped."),
       QStringLiteral("seconds"), QStringLiteral("10")},
      {QStringLiteral("keep-alive"),
       QStringLiteral("Seconds an idle kept-alive connection stays open."),
       QStringLiteral("seconds"), QStringLiteral("5")},
  });
  parser.process(app);
  if (!parser.positionalArguments().isEmpty()) {
    PrintError(QStringLiteral("unexpected argument \"%1\"; see --help")
                   .arg(parser.positionalArguments().first()));
    return 2;
  }

  hx::server::ServerOptions options;
  long long number = 0;
  options.address = parser.value(QStringLiteral("address")).toStdString();
  if (!ReadInt(parser, QStringLiteral("port"), 0, 65535, number)) return 2;
  options.port = static_cast<int>(number);
  if (!ReadInt(parser, QStringLiteral("threads"), 1, 1024, number)) return 2;
  options.threads = static_cast<int>(number);
  if (!ReadInt(parser, QStringLiteral("max-body"), 1024, 1LL << 30, number)) return 2;
  options.maxBodyBytes = static_cast<std::size_t>(number);
  if (!ReadSeconds(parser, QStringLiteral("statement-timeout"), true, options.statementTimeout) ||
      !ReadSeconds(parser, QStringLiteral("read-timeout"), false, options.readTimeout)) {
    return 2;
  }
  options.writeTimeout = options.readTimeout;
  std::chrono::milliseconds keepAlive{};
  if (!ReadSeconds(parser, QStringLiteral("keep-alive"), false, keepAlive)) return 2;
  options.keepAliveTimeout = std::max(std::chrono::seconds(1),
                                      std::chrono::duration_cast<std::chrono::seconds>(keepAlive));
  options.connectionString = parser.value(QStringLiteral("database"));
  options.keyFile = parser.value(QStringLiteral("key-file"));
  options.certFile = parser.value(QStringLiteral("cert"));
  options.certKeyFile = parser.value(QStringLiteral("cert-key"));

  try {
    hx::server::AppServer server(std::move(options));
    server.Start();
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    return 0;
  } catch (const hx::FileError& e) {
    PrintError(QStringLiteral("cannot read %1: %2").arg(e.path(), e.reason()));
  } catch (const hx::DatabaseError& e) {
    PrintError(QStringLiteral("cannot open the database: [%1] %2").arg(e.sqlState(), e.message()));
  } catch (const std::exception& e) {
    PrintError(QString::fromUtf8(e.what()));
  }
  return 1;
}
