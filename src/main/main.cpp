#include "app/startup.h"
#include "employee/frm_hx40210.h"
#include "query/frm_hx40211.h"
#include "ui/qt_file_dialog.h"
#include "ui/qt_message_service.h"

#include <QApplication>
#include <QFont>

#include <clocale>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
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
