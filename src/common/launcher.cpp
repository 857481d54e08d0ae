#include "common/launcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

extern char** environ;

namespace hx {

QStringList CompanionArguments(const std::optional<QString>& arguments) {
  if (!arguments) return {};
  return arguments->split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

namespace {

// Starts the child; -1 when it could not be started. glibc's posix_spawn reports a failed
// exec (missing file, no permission, not an executable) as its result, so nothing here has
// to wait for the child to find out.
pid_t SpawnCompanion(const QByteArray& program, const QList<QByteArray>& args) {
  std::vector<char*> argv;
  argv.reserve(static_cast<std::size_t>(args.size()) + 2);
  argv.push_back(const_cast<char*>(program.constData()));
  for (const QByteArray& a : args) argv.push_back(const_cast<char*>(a.constData()));
  argv.push_back(nullptr);

  // A caller that ignores SIGPIPE or blocks signals must not hand that on to the companion.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return -1;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.constData(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

// True once the child has ended (and has been reaped).
bool HasEnded(pid_t pid) {
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r == 0) return false;
    if (errno == EINTR) continue;
    // ECHILD: someone else reaped it, or SIGCHLD is ignored; either way it is gone.
    return true;
  }
}

}  // namespace

bool RunAndWait(const QString& path, const std::optional<QString>& arguments) {
  QList<QByteArray> args;
  for (const QString& a : CompanionArguments(arguments)) args.append(QFile::encodeName(a));
  const pid_t pid = SpawnCompanion(QFile::encodeName(path), args);
  if (pid < 0) return false;

  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (HasEnded(pid)) return true;
    if (QCoreApplication::instance() != nullptr)
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

void PlayExample(const QString& programFolder, const QString& code) {
  QString folder = programFolder;
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  const QString example = folder + QStringLiteral("../EXE/語音/") + code + QStringLiteral(".Exe");
  if (!QFileInfo(example).isFile()) return;
  // The player runs beside the system; whether it started is of no concern here.
  QProcess::startDetached(folder + QStringLiteral("scplayer.exe"),
                          {example, QStringLiteral("/sc")});
}

}  // namespace hx
