/*
 * Puts programs of the build tree into a temporary installation's EXEFILE/, as a link or as a bash
 * script that adds arguments. RunProgram starts a program and waits for its exit code and output.
 * GrantProgram inserts a permission row through the installation's own SQL access.
 */
#include "support/companion_install.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace hx::test {

QString BuiltCompanion(const QString& name) { return QStringLiteral(HX_EXEFILE_DIR "/") + name; }

void LinkCompanion(const TempInstall& install, const QString& name, const QString& target) {
  const QString link = install.root() + QStringLiteral("/EXEFILE/") + name;
  // QFile::link does not replace an existing file, so an earlier entry of this name goes first.
  QFile::remove(link);
  ASSERT_TRUE(QFile::link(BuiltCompanion(target), link)) << qPrintable(link);
}

void WrapCompanion(const TempInstall& install, const QString& name, const QString& target,
                   const QStringList& extra) {
  QString quoted;
  for (const QString& e : extra) {
    QString q = e;
    // Closes the quoted string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    quoted += QStringLiteral(" '") + q + QLatin1Char('\'');
  }
  const QString script = QStringLiteral("#!/bin/bash\nexec -a \"$0\" '%1' \"$@\"%2\n")
                             .arg(BuiltCompanion(target), quoted);
  install.writeFile(QStringLiteral("EXEFILE/") + name, script.toUtf8());
  const QString path = install.root() + QStringLiteral("/EXEFILE/") + name;
  QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
}

RunResult RunProgram(const QString& program, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.start(program, args);
  RunResult r;
  if (!p.waitForFinished(60000)) {
    p.kill();
    // Waits until the killed process is gone, before QProcess is destroyed; the result keeps
    // exitCode -1 and no output.
    p.waitForFinished();
    ADD_FAILURE() << "did not end: " << qPrintable(program);
    return r;
  }
  // exitCode() has meaning only after a normal exit, so a crash gives -1.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

void GrantProgram(const TempInstall& install, const QString& programCode) {
  install.sql(
      QStringLiteral("INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', '%1')").arg(programCode));
}

}  // namespace hx::test
