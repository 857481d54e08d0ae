/*
 * Runs the startup checks and ends with their result: RunStartup leaves the status of a failed run
 * in the session, while a passed run is reported on stderr and closed by ShutdownStep.
 */
#include "app/startup.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  // Qt sets the locale from the environment; the ODBC drivers need a UTF-8 LC_CTYPE.
  std::setlocale(LC_CTYPE, "C.UTF-8");

  hx::AppSession session;
  session.installFolder = QCoreApplication::applicationDirPath();
  // mid(1) drops the program's own path.
  if (!hx::RunStartup(session, hx::ArgumentText(QCoreApplication::arguments().mid(1)))) {
    return session.endStatus.value_or(hx::kExitFailed);
  }
  std::fprintf(stderr,
               "HX40210: user %s of branch %s may run the program and the database answers.\n"
               "The maintenance window is not part of this build yet.\n",
               qUtf8Printable(session.startupArgs.UserId),
               qUtf8Printable(session.startupArgs.Branch));
  hx::ShutdownStep(session, hx::kExitNormal);
  // ShutdownStep has just set endStatus, so it holds a value.
  return *session.endStatus;
}
