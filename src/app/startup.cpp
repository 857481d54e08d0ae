/*
 * Runs a program's start-up: splits the argument text, reads connect.TXT, connects directly or to
 * a remote data service, tests the connection and checks the user's permission. RunStartup leads
 * into ConnectAndCheck, which calls ConnectDatabase and then CheckProgramPermission, all on one
 * AppSession. The arguments must be in the session before connecting, because the remote identity
 * and the account check take the user from there. AtStep gives a database failure the name of its
 * step, and ConnectAndCheck shows it. Where RunStartup or ConnectAndCheck returns false, the run
 * has already ended through ShutdownStep.
 */
#include "app/startup.h"

#include "common/file_error.h"
#include "common/message_service.h"
#include "common/split_token.h"
#include "common/text_file.h"
#include "data/error_text.h"
#include "data/query_helpers.h"
#include "data/wire_format.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace hx {
namespace {

const QString kCheckTitle = QStringLiteral("檢查");
const QString kCannotStart = QStringLiteral("程式無法啟動");

// Counts joined rows, from the user through the user's groups to the program. A user in two groups
// that both hold the program gives 2, so the caller tests for more than zero. Without a row in
// PMC01 the count is 0 even if a group has the program.
QString PermissionSql(const QString& userId, const QString& programCode) {
  return QStringLiteral("Select COUNT(*)") + QStringLiteral(" FROM PMC01 A") +
         QStringLiteral(" ,PMT03 B") + QStringLiteral(" ,PMT01 C") +
         QStringLiteral(" WHERE A.USER_ID=") + SqlLiteral(userId) +
         QStringLiteral(" AND A.USER_ID=B.USER_ID") +
         QStringLiteral(" AND B.GROUP_ID=C.GROUP_ID AND PROG_ID='") + programCode +
         QStringLiteral("'");
}

template <typename F>
auto AtStep(const QString& step, F&& f) {
  try {
    return f();
  } catch (const StartupError&) {
    // StartupError derives from DatabaseError, so it has to be caught first; otherwise an outer
    // step would replace the name of the inner step that really failed.
    throw;
  } catch (const DatabaseError& e) {
    throw StartupError(step, e);
  }
}

// True when the command line's user ID is mapped to the account that signed in; otherwise
// says so. The account comes from outside: it reaches the statement only as a literal.
bool SignedInAsUser(AppSession& session) {
  // A companion started without arguments claims no user: the database still knows who
  // signed in.
  if (session.startupArgs.UserId.isEmpty()) return true;
  // Both the account lookup and the mapping count run under one step name. An empty account skips
  // the second query, since there is nothing to map.
  const QString count = AtStep(QStringLiteral("無法確認登入帳號"), [&] {
    const QString account = SignedInAccount(session.gateway);
    if (account.isEmpty()) return QString();
    return QueryValue(session.gateway, AccountMappingSql(account, session.startupArgs.UserId));
  });
  if (NumberValue(count) > 0) return true;
  ShowMessage(QStringLiteral("登入帳號與使用者代號不符"), MessageIcon::Error, kCheckTitle);
  return false;
}

// The program the history names: its executable, else the program code.
QString ProgramLabel(const QString& programCode) {
  const QString name = QCoreApplication::applicationName();
  if (!name.isEmpty()) return name;
  return programCode.isEmpty() ? QStringLiteral("HX40210") : programCode;
}

}  // namespace

QString ArgumentText(const QStringList& arguments) { return arguments.join(QLatin1Char(' ')); }

QString StartupArgumentText(const StartupArgs& args) {
  return ArgumentText({args.UserId, args.Arg2, args.Branch, args.Arg4});
}

// Each SplitToken call takes the next token off `text`, so the order of the calls is the order of
// the arguments: "U1 X B2 Y" gives user U1, Arg2 X, branch B2 and Arg4 Y.
StartupArgs ReadCommandLine(const QString& argumentText) {
  StartupArgs args;
  QString text = argumentText;
  if (text.isEmpty()) return args;
  args.UserId = SplitToken(text, QStringLiteral(" "));
  args.Arg2 = SplitToken(text, QStringLiteral(" "));
  args.Branch = SplitToken(text, QStringLiteral(" "));
  args.Arg4 = SplitToken(text, QStringLiteral(" "));
  return args;
}

bool ConnectDatabase(AppSession& session) {
  session.AppFolder = session.installFolder;
  if (!session.AppFolder.endsWith(QLatin1Char('/'))) session.AppFolder += QLatin1Char('/');

  const QString settingFile = session.AppFolder + QStringLiteral("connect.TXT");
  QString result;
  if (QFileInfo(settingFile).isFile()) {
    // Only the first line counts, and of it only the part before the first comma becomes the
    // connection string.
    const auto lines = ReadTextLines(settingFile, 1);
    if (!lines) throw FileError(settingFile, QStringLiteral("無法讀取這個檔案"));
    if (lines->isEmpty()) throw FileError(settingFile, QStringLiteral("檔案沒有第一行"));
    QString line = lines->first();
    session.ConnectionString = SplitToken(line, QStringLiteral(","));

    Gateway& gw = session.gateway;
    if (session.ConnectionString.left(4).toLower() == QLatin1String("http")) {
      const SigningKeys keys =
          LoadSigningKey(session.AppFolder + QStringLiteral("../Report/Enc.rpt"), gw.Keys());
      gw.UseRemote(session.ConnectionString, keys);
      // The identity is set before the first query, because the server may answer that query with
      // a refusal of this very user or program, which the handler below looks for.
      gw.SetRemoteIdentity(session.startupArgs.UserId, session.programCode);
      try {
        result = AtStep(QStringLiteral("遠端資料服務連線測試失敗"), [&] {
          return LookupValues(gw, QStringLiteral("Count(*)"), QStringLiteral("FNC01"));
        });
      } catch (const StartupError& e) {
        // The server's sign-in refusals that the start-up itself would show in direct mode
        // are shown as it shows them.
        if (e.nativeCode() != wire::kErrAccountMismatch &&
            e.nativeCode() != wire::kErrProgramNotGranted) {
          throw;
        }
        ShowMessage(e.message(), MessageIcon::Error, kCheckTitle);
        return false;
      }
    } else {
      const SignInOutcome signedIn = AtStep(QStringLiteral("無法開啟資料庫連線"), [&] {
        return OpenSignedIn(gw, session.ConnectionString, session.signIn);
      });
      // The person closed the dialog, so no message follows; ConnectAndCheck still ends the run
      // with kExitFailed.
      if (signedIn == SignInOutcome::Cancelled) return false;
      if (signedIn == SignInOutcome::Refused) {
        ShowMessage(QStringLiteral("帳號或密碼錯誤，無法登入資料庫！"), MessageIcon::Error,
                    kCheckTitle);
        return false;
      }
      result = AtStep(QStringLiteral("資料庫連線測試失敗"), [&] {
        return LookupValues(gw, QStringLiteral("Count(*)"), QStringLiteral("HXM00"));
      });
      // Only direct mode compares the database account with the user ID here. A test count of zero
      // falls through to the general connection message below.
      if (NumberValue(result) != 0) return SignedInAsUser(session);
    }
    if (NumberValue(result) != 0) return true;
    ShowMessage(QStringLiteral("連線失敗！"), MessageIcon::Information, kCheckTitle);
    return false;
  }
  ShowMessage(QStringLiteral("連線失敗！\n\n找不到設定檔：") + settingFile,
              MessageIcon::Information, kCheckTitle);
  return false;
}

bool CheckProgramPermission(AppSession& session, const QString& programCode) {
  const QString count = AtStep(QStringLiteral("程式權限檢查失敗"), [&] {
    return QueryValue(session.gateway, PermissionSql(session.startupArgs.UserId, programCode));
  });
  if (NumberValue(count) > 0) return true;
  ShowMessage(QStringLiteral("您沒有使用本程式的權限！"), MessageIcon::Error, kCheckTitle);
  // The run ends here, so ConnectAndCheck passes this false on without another shutdown. A failed
  // query throws instead and is ended there.
  ShutdownStep(session, kExitFailed);
  return false;
}

// The callback comes last because it may end the process: by then the connection is closed, the
// typed credentials are dropped and endStatus can be read.
void ShutdownStep(AppSession& session, int status) {
  if (session.gateway.DataMode() == kDataModeDirect && session.gateway.DbConnection()) {
    session.gateway.CloseConnection();
  }
  session.signIn.credentials.reset();
  session.endStatus = status;
  if (session.onRunEnded) session.onRunEnded(status);
}

bool RunStartup(AppSession& session, const QString& argumentText, const QString& programCode) {
  session.startupArgs = ReadCommandLine(argumentText);
  // Without a user ID the run ends silently with its own status, before connect.TXT is read.
  if (session.startupArgs.UserId.isEmpty()) {
    ShutdownStep(session, kExitNoUser);
    return false;
  }
  return ConnectAndCheck(session, programCode);
}

bool ConnectAndCheck(AppSession& session, const QString& programCode) {
  // An empty code means no permission check and leaves the session's programCode as it was. The
  // code has to be stored before ConnectDatabase, which names it to the remote server.
  if (!programCode.isEmpty()) session.programCode = programCode;
  try {
    if (!ConnectDatabase(session)) {
      ShutdownStep(session, kExitFailed);
      return false;
    }
    // The field history's user of every later write (SQLite cannot tell it itself).
    if (session.gateway.DataMode() == kDataModeDirect) {
      const QString account = DesktopAccount();
      session.gateway.SetActingUser({account, account, ProgramLabel(programCode)});
    }
    return programCode.isEmpty() || CheckProgramPermission(session, programCode);
  } catch (const StartupError& e) {
    // This handler stands before the DatabaseError one for the same reason as in AtStep: the base
    // class would catch it and the message would lose its step.
    ShowMessage(ErrorText(e, {e.step(), kCannotStart, session.ConnectionString}),
                MessageIcon::Error, kCheckTitle);
  } catch (const DatabaseError& e) {
    ShowMessage(ErrorText(e, {kDatabaseErrorTitle, kCannotStart, session.ConnectionString}),
                MessageIcon::Error, kCheckTitle);
  } catch (const FileError& e) {
    ShowMessage(ErrorText(e, {{}, kCannotStart, {}}), MessageIcon::Error, kCheckTitle);
  }
  // Reached only after one of the handlers above; the other failing paths have returned by now
  // with the run ended.
  ShutdownStep(session, kExitFailed);
  return false;
}

}  // namespace hx
