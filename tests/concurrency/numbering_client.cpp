// One client of the concurrent numbering test: starts the maintenance window as the suite
// does (start-up from connect.TXT in BIN_DIR, direct or remote), waits until GO_FILE
// exists, then adds COUNT new employees of branch 01 with the window's New and Save
// commands. Prints one line per failed save and a summary; exits 0 when every save
// succeeded.
//   numbering_client BIN_DIR TAG COUNT READY_FILE GO_FILE
// TAG is one letter; it begins the identity numbers and the names of this client.
#include "app/startup.h"
#include "employee/frm_hx40210.h"
#include "support/find_control.h"
#include "support/scripted_messages.h"
#include "support/test_pam.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QThread>

#include <clocale>
#include <cstdio>

namespace {

// A valid identity number: the letter, nine digits and the check digit that makes the
// weighted sum a multiple of ten.
QString IdentityNumber(QChar letter, int serial) {
  static const QString letters = QStringLiteral("ABCDEFGHJKLMNPQRSTUVXYWZIO");
  const int v = static_cast<int>(letters.indexOf(letter)) + 10;
  const QString digits = QStringLiteral("1%1").arg(serial, 7, 10, QLatin1Char('0'));  // 8 digits
  int sum = v / 10 + (v % 10) * 9;
  for (int i = 0; i < 8; ++i) sum += digits[i].digitValue() * (8 - i);
  const int check = (10 - sum % 10) % 10;
  return letter + digits + QString::number(check);
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 6 || args[2].size() != 1) {
    std::fprintf(stderr, "usage: numbering_client BIN_DIR TAG COUNT READY_FILE GO_FILE\n");
    return 2;
  }
  const QString tag = args[2].toUpper();
  const int count = args[3].toInt();

  hx::test::ScriptedMessages messages;  // every box recorded, questions answered No
  // Through an application server, the sign-in types what the test handed over.
  hx::test::AccountSignIns signIns(qEnvironmentVariable("HX_TEST_ACCOUNT"),
                                   qEnvironmentVariable("HX_TEST_PASSWORD"));
  hx::SetSignInService(&signIns);
  hx::AppSession session;
  session.installFolder = args[1];
  if (!hx::RunStartup(session, QStringLiteral("A001 X 01 Y"))) {
    for (const auto& m : messages.shown()) std::printf("start-up: %s\n", qPrintable(m.text));
    return 1;
  }
  hx::frmHX40210 form(session);
  form.setPauseMs(0);
  form.Form_Load();
  form.show();
  QCoreApplication::processEvents();

  QFile(args[4]).open(QIODevice::WriteOnly);
  const QDeadlineTimer deadline(60'000);
  while (!QFile::exists(args[5])) {
    if (deadline.hasExpired()) {
      std::printf("no go signal\n");
      return 1;
    }
    QThread::msleep(2);
  }

  int saved = 0;
  for (int i = 1; i <= count; ++i) {
    messages.clear();
    hx::test::Find<QAction>(form, "mnuClear")->trigger();
    hx::test::Find<QLineEdit>(form, "txtNAME_CHI")
        ->setText(QStringLiteral("%1-%2").arg(tag).arg(i, 3, 10, QLatin1Char('0')));
    hx::test::Find<QLineEdit>(form, "txtID_NO")->setText(IdentityNumber(tag[0], i));
    hx::test::Find<QAction>(form, "mnuSave")->trigger();
    if (form.statusText() == QStringLiteral("存檔完畢！") &&
        !hx::test::Find<QLineEdit>(form, "txtEMP_NO")->text().isEmpty()) {
      ++saved;
      continue;
    }
    std::printf("save %d failed:", i);
    for (const auto& m : messages.shown())
      std::printf(" [%s] %s", qPrintable(m.title), qPrintable(m.text));
    std::printf("\n");
  }
  std::printf("client %s saved %d of %d\n", qPrintable(tag), saved, count);
  hx::ShutdownStep(session, hx::kExitNormal);
  return saved == count ? 0 : 1;
}
