#pragma once

#include "support/test_db.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace hx::test {

struct AdminRun {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs hx40210-admin with `args` (in English unless they say otherwise), `input` on stdin.
inline AdminRun RunAdminTool(
    const QStringList& args, const QByteArray& input = {},
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  QProcessEnvironment e = env;
  if (!e.contains(QStringLiteral("HX_KEEP_LANG")))
    e.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  p.setProcessEnvironment(e);
  p.start(QStringLiteral(HX_ADMIN_EXE), args);
  p.waitForStarted();
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  p.waitForFinished(120000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

// The installation's connect.TXT, written for the tool (the PostgreSQL string carries the
// test role's password: it never goes on the tool's command line).
inline QString ConnectFile(const TempInstall& install) {
  install.writeConnect(install.connectionString().toUtf8() + "\r\n");
  return install.binDir() + QStringLiteral("/connect.TXT");
}

// The tool on the installation's database.
inline AdminRun Admin(const TempInstall& install, QStringList args, const QByteArray& input = {}) {
  args.prepend(ConnectFile(install));
  args.prepend(QStringLiteral("--connect"));
  return RunAdminTool(args, input);
}

}  // namespace hx::test
