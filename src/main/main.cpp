#include "app/startup.h"
#include "employee/frm_hx40210.h"
#include "query/frm_hx40211.h"
#include "ui/qt_file_dialog.h"
#include "ui/qt_message_service.h"
#include "ui/sign_in_dialog.h"
#include "ui/translations.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Answers --help and --version before any window or database is touched; the suite passes
// only plain tokens, so neither can be a user ID.
bool AnswerInfoOption(int argc, char* argv[]) {
  if (argc != 2) return false;
  const std::string_view option = argv[1];
  if (option == "--version") {
    std::printf("hx40210 %s\n", PROJECT_VERSION);
    return true;
  }
  if (option == "--help" || option == "-h") {
    std::printf(
        "usage: hx40210 USERID ARG2 BRANCH ARG4\n"
        "\n"
        "The employee master-data client. It is started by the personnel suite with the\n"
        "signed-in user's ID and branch; ARG2 and ARG4 are passed on to companion programs.\n"
        "It reads the data-access setting from connect.TXT in its own folder, and in remote\n"
        "mode the key file ../Report/Enc.rpt beside that folder.\n"
        "\n"
        "  --help     show this text and exit\n"
        "  --version  show the version and exit\n");
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (AnswerInfoOption(argc, argv)) return 0;
  QApplication app(argc, argv);
  QIcon icon;
  for (const int size : {48, 128, 256})
    icon.addFile(QStringLiteral(":/icons/hx40210-%1.png").arg(size));
  QApplication::setWindowIcon(icon);
  hx::InstallQtTranslations(app);
  // Qt sets the locale from the environment; the ODBC drivers need a UTF-8 LC_CTYPE.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  // Traditional Chinese glyph forms whatever the user's locale.
  QFont font(QStringLiteral("Noto Sans CJK TC"));
  font.setPointSize(10);
  QApplication::setFont(font);

  hx::QtMessageService messages;
  hx::SetMessageService(&messages);
  hx::QtFileDialogService fileDialogs;
  hx::SetFileDialogService(&fileDialogs);
  hx::QtSignInService signIns;
  hx::SetSignInService(&signIns);

  hx::AppSession session;
  session.installFolder = QCoreApplication::applicationDirPath();
  if (!hx::RunStartup(session, hx::ArgumentText(QCoreApplication::arguments().mid(1)))) {
    return session.endStatus.value_or(hx::kExitFailed);
  }
  // From here the run ends at once, without any window's close handler.
  session.onRunEnded = [](int status) {
    std::fflush(nullptr);
    std::quick_exit(status);
  };

  hx::frmHX40210 form(session);
  form.setQueryWindow([](hx::frmHX40210& f) { return hx::RunQueryWindow(f.session(), &f); });
  form.Form_Load();
  form.show();
  return QApplication::exec();
}
