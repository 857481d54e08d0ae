// The print program HX40210_2.EXE: the employee roster and employee cards of the user's
// branch, previewed, printed or saved as PDF. See the README, "The companion programs and the user
// guide".
#include "app/startup.h"
#include "companion/companion.h"
#include "print/frm_print.h"
#include "print/report_render.h"
#include "ui/form_parts.h"
#include "ui/guarded.h"
#include "ui/qt_message_service.h"
#include "ui/sign_in_dialog.h"

#include <QApplication>
#include <QDate>

#include <cstdio>

namespace {

using hx::companion::Arguments;

const char kUsage[] =
    "usage: HX40210_2.EXE USERID ARG2 BRANCH ARG4 [--employee NUMBER] [--pdf FILE [OPTIONS]]\n"
    "  --pdf FILE               write the report to FILE without a window\n"
    "  --report card|roster     employee cards (default) or the roster\n"
    "  --status on|off|all      employees on the books (default), not, or all\n"
    "  --employee NUMBER        one employee's card, by the number the screens show; without\n"
    "                           --pdf the window opens on that employee\n"
    "  --paper A4|A5            page size (default A4)\n";

// Writes the report to the --pdf file, which the caller has made sure is given. Returns 0 when
// written, 1 for a database error, an employee not found or a file that cannot be written, and 2
// for an option value outside the listed ones. The values are checked before the first query.
int WriteBatch(hx::AppSession& session, const Arguments& a) {
  using namespace hx::print;
  const QString kind = a.has(QStringLiteral("--report")) ? a.values(QStringLiteral("--report"))[0]
                                                         : QStringLiteral("card");
  const QString status = a.has(QStringLiteral("--status")) ? a.values(QStringLiteral("--status"))[0]
                                                           : QStringLiteral("on");
  // Upper-cased so that a4 is accepted too; the values of --report and --status have to match in
  // lower case.
  const QString paper = a.has(QStringLiteral("--paper"))
                            ? a.values(QStringLiteral("--paper"))[0].toUpper()
                            : QStringLiteral("A4");
  if ((kind != QLatin1String("card") && kind != QLatin1String("roster")) ||
      (status != QLatin1String("on") && status != QLatin1String("off") &&
       status != QLatin1String("all")) ||
      (paper != QLatin1String("A4") && paper != QLatin1String("A5"))) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The members are onDuty, then offDuty: "on" gives true and false, "off" gives false and true,
  // "all" gives true twice.
  const StatusFilter filter{status != QLatin1String("off"), status != QLatin1String("on")};
  const QString& branch = session.startupArgs.Branch;
  std::optional<QString> one;
  // The stored number is the branch followed by the number on the screens: branch 01 with
  // --employee 0042 looks for 010042.
  if (a.has(QStringLiteral("--employee"))) one = branch + a.values(QStringLiteral("--employee"))[0];
  try {
    Report r;
    r.kind = kind == QLatin1String("card") ? Report::Kind::Cards : Report::Kind::Roster;
    r.branch = BranchCaption(session.gateway, branch);
    r.filter = FilterCaption(filter);
    const QDate d = QDate::currentDate();
    r.printedOn = QStringLiteral("%1/%2/%3")
                      .arg(d.year() - 1911)
                      .arg(d.month(), 2, 10, QLatin1Char('0'))
                      .arg(d.day(), 2, 10, QLatin1Char('0'));
    if (r.kind == Report::Kind::Roster) {
      r.roster = ReadRoster(session.gateway, branch, filter);
    } else {
      r.cards = ReadCards(session.gateway, branch, filter, one);
      // With a number given, the status filter plays no part in the query, so no card means the
      // branch has no such employee. Without one, an empty result is no error and the report is
      // still written.
      if (one && r.cards.empty()) {
        hx::companion::PrintLine(stderr,
                                 QStringLiteral("分公司 %1 沒有員工 %2").arg(branch, one->mid(2)));
        return 1;
      }
    }
    const QString path = a.values(QStringLiteral("--pdf"))[0];
    QString reason;
    // A file error comes back as false with a reason, while database errors arrive as exceptions
    // in the handler below.
    if (!WritePdf(path, paper == QLatin1String("A5") ? Paper::A5 : Paper::A4, r, &reason)) {
      hx::companion::PrintLine(stderr, QStringLiteral("無法寫入檔案 %1：%2").arg(path, reason));
      return 1;
    }
    return 0;
  } catch (const hx::DatabaseError& e) {
    hx::companion::PrintDatabaseError(e);
    return 1;
  }
}

}  // namespace

// The arguments are parsed before QApplication exists, because --pdf decides the platform plugin
// and Qt picks that during construction. After start-up the run takes either the batch or the
// window path, and both end in ShutdownStep.
int main(int argc, char* argv[]) {
  QStringList raw;
  for (int i = 1; i < argc; ++i) raw.append(QString::fromLocal8Bit(argv[i]));
  // The number is how many values an option takes; the code relies on it when it reads
  // values(...)[0] without a check.
  const Arguments a = hx::companion::ParseArguments(raw, {{QStringLiteral("--pdf"), 1},
                                                          {QStringLiteral("--report"), 1},
                                                          {QStringLiteral("--status"), 1},
                                                          {QStringLiteral("--employee"), 1},
                                                          {QStringLiteral("--paper"), 1},
                                                          {QStringLiteral("--help"), 0}});
  // Tested ahead of a.error, so help wins when both are set.
  if (a.has(QStringLiteral("--help"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!a.error.isEmpty()) {
    hx::companion::PrintLine(stderr, a.error);
    std::fputs(kUsage, stderr);
    return 2;
  }
  const bool batch = a.has(QStringLiteral("--pdf"));
  // A PDF needs fonts but no display.
  if (batch && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  hx::companion::PrepareApplication();
  // This and signIns are registered by address, so they are declared at function level, outside
  // the conditions, and outlive the session and the window. A batch run registers neither.
  hx::QtMessageService messages;
  if (!batch) hx::SetMessageService(&messages);
  hx::QtSignInService signIns;
  if (!batch) hx::SetSignInService(&signIns);

  hx::AppSession session;
  session.installFolder = hx::companion::SuiteProgramFolder(QString::fromLocal8Bit(argv[0]),
                                                            QCoreApplication::applicationDirPath());
  // A status set by start-up itself takes precedence over the general failure code.
  if (!hx::RunStartup(session, hx::ArgumentText(a.startup), QStringLiteral("HX40210_2")))
    return session.endStatus.value_or(hx::kExitFailed);

  int status = 0;
  if (batch) {
    status = WriteBatch(session, a);
  } else {
    // The start employee has to be set before Form_Load, which reads it. The block ends the form's
    // life before ShutdownStep runs on the session it refers to.
    hx::frmPrint form(session);
    if (a.has(QStringLiteral("--employee")))
      form.setStartEmployee(session.startupArgs.Branch + a.values(QStringLiteral("--employee"))[0]);
    form.Form_Load();
    hx::companion::ShowPlaced(form);
    status = QApplication::exec();
  }
  // The exit status stays that of the batch or the event loop, whatever is passed to the shutdown.
  hx::ShutdownStep(session, hx::kExitNormal);
  return status;
}
