// The personnel-actions program HX30210.EXE (人事異動): the window, or one batch command.
#include "actions/frm_personnel_actions.h"
#include "actions/personnel_actions.h"
#include "app/startup.h"
#include "companion/companion.h"
#include "data/database_error.h"
#include "ui/qt_message_service.h"
#include "ui/sign_in_dialog.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

using hx::companion::Arguments;
using namespace hx::actions;

// Printed on stdout for --help and on stderr by Usage. The exit statuses and the --list columns
// named here are a promise to scripts, so they must change together with RunBatch.
const char kUsage[] =
    "usage: HX30210.EXE USERID ARG2 BRANCH ARG4 [--employee NUMBER] [COMMAND]\n"
    "  --employee NUMBER        the employee, by the number the screens show (without the\n"
    "                           branch); without a command the window opens on it\n"
    "commands (dates as ROC YYYMMDD or YYY/MM/DD, or Gregorian YYYYMMDD):\n"
    "  --leave DATE --reason CODE           leaving (離職), CODE of HXC13\n"
    "  --unpaid-leave START END             unpaid leave (留職停薪) and its expected end\n"
    "  --return DATE                        return (復職)\n"
    "  --transfer DATE --title CODE [--type CODE]   transfer (調職)\n"
    "  --promote DATE --title CODE [--type CODE]    promotion (升遷)\n"
    "      each with [--remark TEXT]; dated after today, the action waits for its date\n"
    "  --cancel DATE            cancel the employee's action of that date (the latest\n"
    "                           recorded that day)\n"
    "  --list                   the employee's actions, one a line:\n"
    "                           DATE<TAB>KIND<TAB>CHANGE<TAB>STATE<TAB>REMARK\n"
    "  --apply-due [--as-of DATE]   apply the branch's actions due by DATE (today)\n"
    "exit status: 0 done, 1 refused or failed (the reason on stderr), 2 wrong usage\n";

// Naming one of these selects batch mode. A new command also needs its entry in main's option
// table and its own branch in RunBatch, where the last else takes whatever is left for a
// promotion.
const char* const kCommands[] = {"--leave",   "--unpaid-leave", "--return", "--transfer",
                                 "--promote", "--cancel",       "--list",   "--apply-due"};

// Returns the exit status for wrong usage, so a caller can print and leave in one statement. An
// empty reason prints the usage text alone.
int Usage(const QString& why) {
  if (!why.isEmpty()) hx::companion::PrintLine(stderr, why);
  std::fputs(kUsage, stderr);
  return 2;
}

// Picks one value of an option by position: for --unpaid-leave START END, 0 gives START and 1
// gives END. A position past the last value gives an empty string.
QString Value(const Arguments& a, const char* option, int k = 0) {
  return a.values(QString::fromLatin1(option)).value(k);
}

// Reports a bad date itself, so the callers just return 2 on nullopt.
std::optional<QString> DateArgument(const QString& text) {
  const auto d = ParseDate(text);
  if (!d) hx::companion::PrintLine(stderr, QStringLiteral("日期不正確：%1").arg(text));
  return d;
}

int Refused(const Refusal& r) {
  hx::companion::PrintLine(stderr, r.title + QStringLiteral("：") + r.text);
  return 1;
}

// Runs one command and returns the exit status. --apply-due covers the whole branch and so comes
// before the check for --employee, which the rest need. --list and --cancel return on their own;
// the remaining commands fill one Request and share the call of Record at the end.
int RunBatch(hx::AppSession& session, const Arguments& a, const QString& command) {
  hx::Gateway& gateway = session.gateway;
  const QString branch = session.startupArgs.Branch;
  // Read once, so that one run works with one date even across midnight.
  const QDate today = QDate::currentDate();
  try {
    if (command == QLatin1String("--apply-due")) {
      QDate asOf = today;
      if (a.has(QStringLiteral("--as-of"))) {
        const auto d = DateArgument(Value(a, "--as-of"));
        if (!d) return 2;
        // ParseDate returns Gregorian digits, whichever form was given: --as-of 1121231 arrives
        // here as 20231231.
        asOf = QDate::fromString(*d, QStringLiteral("yyyyMMdd"));
      }
      const DueReport report = ApplyDue(gateway, asOf, branch);
      for (const QString& p : report.problems) hx::companion::PrintLine(stderr, p);
      hx::companion::PrintLine(stdout, QStringLiteral("已生效 %1 筆").arg(report.applied));
      // The count is printed even when there are problems, but a single problem makes the status
      // 1.
      return report.problems.isEmpty() ? 0 : 1;
    }
    if (!a.has(QStringLiteral("--employee"))) return Usage(QStringLiteral("需要 --employee"));
    // Branch 01 and --employee 000123 give 01000123. The messages below cut the branch off again
    // with mid(2), which relies on a branch code of two characters.
    const QString empNo = branch + Value(a, "--employee");
    if (command == QLatin1String("--list")) {
      const auto e = ReadEmployee(gateway, empNo);
      if (!e)
        return Refused({QStringLiteral("查無員工 %1！").arg(empNo.mid(2)), QStringLiteral("檢查")});
      const std::vector<Action> actions = ReadActions(gateway, empNo);
      PersonnelState projected = e->state;
      for (const Action& x : actions) {
        PersonnelState before = x.before;
        // An applied action is told from its stored earlier state. A pending one is told from the
        // projected state, which then moves on for the next, just as in the window's grid.
        if (!x.applied) {
          before = projected;
          if (const Effect eff = EffectOf(projected, x); eff.after) projected = *eff.after;
        }
        // The order of the fields is the one the usage text gives for --list.
        hx::companion::PrintLine(
            stdout,
            QStringList{ShownDate(x.chgDate), x.kind ? KindCaption(*x.kind) : x.chgType,
                        ChangeText(x, before),
                        x.applied ? QStringLiteral("已生效") : QStringLiteral("預定"), x.remark}
                .join(u'\t'));
      }
      return 0;
    }
    if (command == QLatin1String("--cancel")) {
      const auto d = DateArgument(Value(a, "--cancel"));
      if (!d) return 2;
      // Cancel wants a sequence number, so the date is first looked up among the employee's
      // actions; a date without a match is refused with status 1.
      const auto seq = ActionOnDate(ReadActions(gateway, empNo), *d);
      if (!seq) {
        return Refused(
            {QStringLiteral("員工 %1 在 %2 沒有可撤銷的異動！").arg(empNo.mid(2), ShownDate(*d)),
             QStringLiteral("檢查")});
      }
      const Outcome out = Cancel(gateway, empNo, *seq);
      if (out.refusal) return Refused(*out.refusal);
      return out.done ? 0 : 1;
    }
    Request r;
    // The command is itself the option that carries the date, as in --leave 1130501. The temporary
    // from toLatin1() lives until the end of the full expression, so the pointer is valid
    // throughout the call.
    const auto date = DateArgument(Value(a, command.toLatin1().constData()));
    if (!date) return 2;
    r.date = *date;
    r.remark = Value(a, "--remark");
    if (command == QLatin1String("--leave")) {
      r.kind = Kind::Leave;
      if (!a.has(QStringLiteral("--reason"))) return Usage(QStringLiteral("--leave 需要 --reason"));
      r.offType = Value(a, "--reason");
    } else if (command == QLatin1String("--unpaid-leave")) {
      r.kind = Kind::UnpaidLeave;
      // The second value must be a date here, whereas the window lets the expected end stay blank.
      const auto end = DateArgument(Value(a, "--unpaid-leave", 1));
      if (!end) return 2;
      r.endDate = *end;
    } else if (command == QLatin1String("--return")) {
      r.kind = Kind::Return;
    } else {
      r.kind = command == QLatin1String("--transfer") ? Kind::Transfer : Kind::Promotion;
      if (!a.has(QStringLiteral("--title")))
        return Usage(command + QStringLiteral(" 需要 --title"));
      r.jobTitle = Value(a, "--title");
      // Without --type this stays empty, the same as the window's "（不變）" entry.
      r.empType = Value(a, "--type");
    }
    const Outcome out = Record(gateway, empNo, r, today, Clerk{session.startupArgs.UserId, branch});
    if (out.refusal) return Refused(*out.refusal);
    if (!out.done) return 1;
    hx::companion::PrintLine(
        stdout, out.inEffect ? QStringLiteral("已生效")
                             : QStringLiteral("已登錄，將於 %1 生效").arg(ShownDate(r.date)));
    return 0;
  } catch (const hx::DatabaseError& e) {
    hx::companion::PrintDatabaseError(e);
    return 1;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  QStringList raw;
  // Starts at 1 to leave out the program's own path, and decodes with the local code page so that
  // a Chinese remark is read correctly.
  for (int i = 1; i < argc; ++i) raw.append(QString::fromLocal8Bit(argv[i]));
  // The number beside each option says how many values follow it: two for --unpaid-leave, none for
  // --list.
  const Arguments a = hx::companion::ParseArguments(raw, {{QStringLiteral("--employee"), 1},
                                                          {QStringLiteral("--leave"), 1},
                                                          {QStringLiteral("--reason"), 1},
                                                          {QStringLiteral("--unpaid-leave"), 2},
                                                          {QStringLiteral("--return"), 1},
                                                          {QStringLiteral("--transfer"), 1},
                                                          {QStringLiteral("--promote"), 1},
                                                          {QStringLiteral("--title"), 1},
                                                          {QStringLiteral("--type"), 1},
                                                          {QStringLiteral("--remark"), 1},
                                                          {QStringLiteral("--cancel"), 1},
                                                          {QStringLiteral("--list"), 0},
                                                          {QStringLiteral("--apply-due"), 0},
                                                          {QStringLiteral("--as-of"), 1},
                                                          {QStringLiteral("--help"), 0}});
  // Checked before the parse error, so --help is answered even when the rest of the line is wrong.
  if (a.has(QStringLiteral("--help"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!a.error.isEmpty()) return Usage(a.error);
  QString command;
  // The loop counts on past the first match, so that two commands on one line are refused instead
  // of one being dropped.
  int commands = 0;
  for (const char* c : kCommands) {
    if (a.has(QString::fromLatin1(c))) {
      command = QString::fromLatin1(c);
      ++commands;
    }
  }
  if (commands > 1) return Usage(QStringLiteral("一次只能做一個指令"));
  const bool batch = commands == 1;

  // The command line is parsed before this because it decides the type: a batch run needs no
  // widgets and gets a QCoreApplication, while the window needs a QApplication.
  std::unique_ptr<QCoreApplication> app;
  if (batch) {
    app = std::make_unique<QCoreApplication>(argc, argv);
  } else {
    app = std::make_unique<QApplication>(argc, argv);
  }
  hx::companion::PrepareApplication();
  // Registered by pointer, so both services are locals of main and outlive the window. A batch run
  // registers neither, as it has no widgets for dialogs.
  hx::QtMessageService messages;
  if (!batch) hx::SetMessageService(&messages);
  hx::QtSignInService signIns;
  if (!batch) hx::SetSignInService(&signIns);

  hx::AppSession session;
  session.installFolder = hx::companion::SuiteProgramFolder(QString::fromLocal8Bit(argv[0]),
                                                            QCoreApplication::applicationDirPath());
  // Fills the session both paths depend on: gateway, user and branch. A start that does not
  // succeed returns its own end status, or kExitFailed when it set none.
  if (!hx::RunStartup(session, hx::ArgumentText(a.startup), QString::fromLatin1(kProgramCode)))
    return session.endStatus.value_or(hx::kExitFailed);

  int status = 0;
  if (batch) {
    status = RunBatch(session, a, command);
  } else {
    // The form refers to the session's gateway, so it lives in this block and is destroyed before
    // the shutdown step.
    hx::frmPersonnelActions form(session.gateway,
                                 Clerk{session.startupArgs.UserId, session.startupArgs.Branch});
    form.setConnectionString(session.ConnectionString);
    // Without --employee the number is empty and Form_Load looks no one up.
    form.Form_Load(Value(a, "--employee"));
    hx::companion::ShowPlaced(form);
    status = QApplication::exec();
  }
  // Both paths end the session here; the caller still gets the batch or window status.
  hx::ShutdownStep(session, hx::kExitNormal);
  return status;
}
