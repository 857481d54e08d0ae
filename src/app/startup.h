#pragma once

#include "app/sign_in.h"
#include "data/database_error.h"
#include "data/gateway.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace hx {

struct StartupArgs {
  QString UserId;
  QString Arg2;
  QString Branch;
  QString Arg4;
};

// Exit statuses of a run.
enum : int { kExitNormal = 0, kExitFailed = 1, kExitNoUser = 2 };

// A database failure during start-up, with the step that failed.
class StartupError : public DatabaseError {
 public:
  StartupError(QString step, const DatabaseError& cause)
      : DatabaseError(cause.sqlState(), cause.nativeCode(), cause.message()),
        step_(std::move(step)) {}
  const QString& step() const { return step_; }

 private:
  QString step_;
};

// Session values, set at start-up and read for the whole run.
struct AppSession {
  StartupArgs startupArgs;
  // Folder of the program file, ending with "/".
  QString AppFolder;
  QString ConnectionString;
  Gateway gateway;
  // The program's code, named to the application server in remote mode.
  QString programCode;
  // Direct mode: who signed in, and the credentials typed for the run's connections.
  SignInState signIn;

  // Where the program file lies; ConnectDatabase derives AppFolder from it.
  QString installFolder;
  // Set once the run has ended; the status it ended with.
  std::optional<int> endStatus;
  // Called when the run ends after start-up (the GUI ends the process there).
  std::function<void(int)> onRunEnded;
};

// The argument text of the process: its arguments joined by single blanks.
QString ArgumentText(const QStringList& arguments);

// The four start-up arguments joined by single blanks, as companion programs receive them.
QString StartupArgumentText(const StartupArgs& args);

// The first four blank-separated tokens of `argumentText`.
StartupArgs ReadCommandLine(const QString& argumentText);

// Reads connect.TXT, opens the database as the person at the keyboard (see OpenSignedIn),
// tests it, and in direct mode checks that the user ID is one of the signed-in account's. Shows its
// message ("連線失敗！", "登入帳號與使用者代號不符", a refused sign-in) and returns false when one
// of them fails, or returns false silently when the sign-in was given up. Throws DatabaseError or
// FileError for failures it does not report.
bool ConnectDatabase(AppSession& session);

// True when the user may run `programCode`; otherwise shows the refusal and runs the
// shutdown step. Throws DatabaseError when the permission query fails.
bool CheckProgramPermission(AppSession& session, const QString& programCode);

// Closes DbConnection in direct mode and ends the run with `status`: the one place a run ends.
void ShutdownStep(AppSession& session, int status);

// The start-up sequence. True when the main window may load; otherwise the run has ended
// (session.endStatus holds the exit status) and every message has been shown. Companion
// programs pass their own program code.
bool RunStartup(AppSession& session, const QString& argumentText,
                const QString& programCode = QStringLiteral("HX40210"));

// ConnectDatabase and, unless `programCode` is empty, CheckProgramPermission, with every
// failure shown and the run ended, as in RunStartup.
bool ConnectAndCheck(AppSession& session, const QString& programCode);

}  // namespace hx
