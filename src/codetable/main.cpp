// The code-table editor, installed as HX57110.EXE … HX57200.EXE: the name it is started by
// picks the table. See the README, "The companion programs and the user guide".
#include "app/startup.h"
#include "codetable/code_table_logic.h"
#include "codetable/frm_code_table.h"
#include "companion/companion.h"
#include "data/query_helpers.h"
#include "ui/form_parts.h"
#include "ui/guarded.h"
#include "ui/qt_message_service.h"
#include "ui/sign_in_dialog.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

using hx::companion::Arguments;

// Printed to stdout when asked for with --help, and to stderr along with exit status 2 when the
// arguments or the table name are wrong.
const char kUsage[] =
    "usage: HX57xxx.EXE [USERID ARG2 BRANCH ARG4] [--table TABLE] [COMMAND]\n"
    "  --table TABLE            HXC01 HXC03 HXC06 HXC08 HXC09 HXC10 (or a program code);\n"
    "                           default: the table of the name the program was started by\n"
    "commands (without one, the window opens):\n"
    "  --list                   print the codes, one \"CODE<TAB>DESCRIPTION\" a line\n"
    "  --add CODE DESC          add a code\n"
    "  --change CODE NEW DESC   change a code and its description\n"
    "  --delete CODE            delete a code\n";

// One command without a window; the exit status says whether it was carried out.
int RunBatch(hx::Gateway& gateway, const hx::codetable::CodeTableDef& def, const Arguments& a) {
  using namespace hx::codetable;
  // Gives 0 when the command was carried out and 1 when it was refused, did not go through or met
  // a database error. Main keeps 2 for wrong usage.
  try {
    if (a.has(QStringLiteral("--list"))) {
      for (const CodeRow& r : ReadCodes(gateway, def))
        hx::companion::PrintLine(stdout, r.code + u'\t' + r.desc);
      return 0;
    }
    Outcome out;
    if (a.has(QStringLiteral("--add"))) {
      const QStringList v = a.values(QStringLiteral("--add"));
      // The indexes here and below rely on the value counts that main passes to ParseArguments,
      // and on main stopping at a parse error before it gets this far.
      out = AddCode(gateway, def, v[0], v[1]);
    } else {
      // The row as it is now is the one the command changes: a user who changes it first
      // wins, and this command then says so.
      const bool change = a.has(QStringLiteral("--change"));
      // Both commands name the existing code first, so v[0] serves either one. For "--change A1 B2
      // Clerk", A1 is looked up and B2 and Clerk become the new code and description.
      const QStringList v =
          a.values(change ? QStringLiteral("--change") : QStringLiteral("--delete"));
      if (const std::optional<CodeRow> read = ReadCode(gateway, def, v[0]); !read) {
        out.refusal = Refusal{QStringLiteral("代碼「%1」不存在！").arg(hx::TrimValue(v[0])),
                              QStringLiteral("檢查"), Field::Code};
      } else if (change) {
        out = ChangeCode(gateway, def, *read, v[1], v[2]);
      } else {
        out = DeleteCode(gateway, def, *read);
      }
    }
    if (out.refusal)
      hx::companion::PrintLine(stderr,
                               out.refusal->title + QStringLiteral("：") + out.refusal->text);
    // Tests done and not the refusal, because a statement can fail without one.
    return out.done ? 0 : 1;
  } catch (const hx::DatabaseError& e) {
    hx::companion::PrintDatabaseError(e);
    return 1;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  // The program's own name is left out of the parsed arguments; it is read separately below, where
  // it can pick the table.
  QStringList raw;
  for (int i = 1; i < argc; ++i) raw.append(QString::fromLocal8Bit(argv[i]));
  // The number beside an option is how many values follow it. RunBatch indexes the values by these
  // counts, so change both together.
  const Arguments a = hx::companion::ParseArguments(raw, {{QStringLiteral("--table"), 1},
                                                          {QStringLiteral("--list"), 0},
                                                          {QStringLiteral("--add"), 2},
                                                          {QStringLiteral("--change"), 3},
                                                          {QStringLiteral("--delete"), 1},
                                                          {QStringLiteral("--help"), 0}});
  // Tested before the errors, so --help prints the usage even beside a wrong argument, and before
  // any connection is made.
  if (a.has(QStringLiteral("--help"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Each command present adds 1: none opens the window, one runs as a batch, and "--list --delete
  // A1" makes 2 and is turned away.
  int commands = 0;
  for (const char* c : {"--list", "--add", "--change", "--delete"})
    commands += a.has(QString::fromLatin1(c));
  if (!a.error.isEmpty() || commands > 1) {
    hx::companion::PrintLine(stderr,
                             a.error.isEmpty() ? QStringLiteral("一次只能做一個指令") : a.error);
    std::fputs(kUsage, stderr);
    return 2;
  }
  const bool batch = commands == 1;

  const QString argv0 = QString::fromLocal8Bit(argv[0]);
  // An explicit --table wins over the name the program was started by.
  const QString tableName = a.has(QStringLiteral("--table"))
                                ? a.values(QStringLiteral("--table"))[0]
                                : hx::companion::ProgramName(argv0);
  const hx::codetable::CodeTableDef* def = hx::codetable::FindCodeTable(tableName);

  // A batch command needs no display; its messages go to stderr.
  std::unique_ptr<QCoreApplication> app;
  if (batch) {
    app = std::make_unique<QCoreApplication>(argc, argv);
  } else {
    app = std::make_unique<QApplication>(argc, argv);
  }
  hx::companion::PrepareApplication();
  hx::QtMessageService messages;
  // The service objects are locals of main declared after app, so they last through the whole run
  // and are destroyed before the application object.
  if (!batch) hx::SetMessageService(&messages);
  hx::QtSignInService signIns;
  if (!batch) hx::SetSignInService(&signIns);

  // Checked this late so that in window mode the application and its message service already exist
  // to show the error.
  if (def == nullptr) {
    hx::ShowMessage(QStringLiteral("不知道要維護哪一個代碼表：%1").arg(tableName),
                    hx::MessageIcon::Error, QStringLiteral("檢查"));
    std::fputs(kUsage, stderr);
    return 2;
  }

  hx::AppSession session;
  session.installFolder =
      hx::companion::SuiteProgramFolder(argv0, QCoreApplication::applicationDirPath());
  // The suite starts some tables with no arguments at all: there is then no user whose
  // grant could be checked, and the editor works on connect.TXT alone.
  session.programCode = QString::fromLatin1(def->program);
  // Without startup arguments the connection is made with an empty argument text; otherwise they
  // go through RunStartup together with the program code of the chosen table.
  const bool started = a.startup.isEmpty() ? hx::ConnectAndCheck(session, QString())
                                           : hx::RunStartup(session, hx::ArgumentText(a.startup),
                                                            QString::fromLatin1(def->program));
  // The session's own end status wins when startup set one; kExitFailed covers the rest.
  if (!started) return session.endStatus.value_or(hx::kExitFailed);

  int status = 0;
  if (batch) {
    status = RunBatch(session.gateway, *def, a);
  } else {
    // The form lives in this block so that it is destroyed before ShutdownStep runs, while the
    // gateway it refers to still exists.
    hx::frmCodeTable form(session.gateway, *def);
    form.setConnectionString(session.ConnectionString);
    // Loaded before it is shown, so the window appears with its grid already filled.
    form.Form_Load();
    hx::companion::ShowPlaced(form);
    status = QApplication::exec();
  }
  // Runs after a failed batch command too; the command's result travels in status alone.
  hx::ShutdownStep(session, hx::kExitNormal);
  return status;
}
