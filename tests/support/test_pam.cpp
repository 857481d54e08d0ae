/*
 * Sets up a private PAM service for the tests, made of two files in one temporary folder: a stack
 * that runs a shell script, and the script itself, which knows the accepted accounts. The
 * constructor records the first account, writes the script and then the stack that points at it.
 * Later accounts only cause the script to be written again, since the stack refers to it by path.
 */
#include "support/test_pam.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace hx::test {

namespace {

// Closes the quoted text, adds an escaped quote and opens it again for each single quote inside:
// a'b becomes 'a'\''b', so the shell sees the text literally.
QString ShellQuoted(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// A void function, because ASSERT_TRUE returns from the function it is in and so cannot stand in a
// constructor. A failure is recorded, but the caller runs on.
void Write(const QString& path, const QByteArray& bytes, QFileDevice::Permissions mode) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
  f.write(bytes);
  f.close();
  f.setPermissions(mode);
}

}  // namespace

TestPamService::TestPamService(const QString& account, const QString& password) {
  accounts_.emplace_back(account, password);
  WriteCheck();
  // success=1 jumps over the pam_deny line to pam_permit when the script exits with 0; other
  // results are ignored and fall through to pam_deny.
  Write(dir_.path() + QLatin1Char('/') + QLatin1String(kService),
        // pam_exec fails with a system error, which is not a wrong password: pam_deny says
        // that.
        (QStringLiteral("auth [success=1 default=ignore] pam_exec.so expose_authtok quiet "
                        "%1/check\n"
                        "auth requisite pam_deny.so\n"
                        "auth required pam_permit.so\n"
                        "account required pam_permit.so\n")
             .arg(dir_.path()))
            .toUtf8(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The same account may be added with a second password: each pair gets its own line in the script,
// so both are accepted.
void TestPamService::AddAccount(const QString& account, const QString& password) {
  accounts_.emplace_back(account, password);
  WriteCheck();
}

void TestPamService::WriteCheck() {
  // pam_exec writes the password and a NUL.
  QString script = QStringLiteral("#!/bin/sh\npassword=$(tr -d '\\000')\n");
  for (const auto& [account, password] : accounts_) {
    script += QStringLiteral("[ \"$PAM_USER\" = %1 ] && [ \"$password\" = %2 ] && exit 0\n")
                  .arg(ShellQuoted(account), ShellQuoted(password));
  }
  script += QStringLiteral("exit 1\n");
  // Written beside and renamed: a check running meanwhile reads the old or the new one.
  const QString check = dir_.path() + QStringLiteral("/check");
  Write(check + QStringLiteral(".new"), script.toUtf8(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QFile::remove(check);
  QFile::rename(check + QStringLiteral(".new"), check);
}

QString RandomTestPassword() {
  return QStringLiteral("pw-%1-%2")
      .arg(QRandomGenerator::system()->generate64(), 0, 36)
      .arg(QRandomGenerator::system()->generate(), 0, 36);
}

}  // namespace hx::test
