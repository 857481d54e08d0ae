// Takes the user guide's screenshots from the real windows on a suite's database:
//   guide_shots SUITE/bin OUTPUT_FOLDER
// Run offscreen by scripts/guide-screenshots.sh.
#include "app/startup.h"
#include "codetable/frm_code_table.h"
#include "employee/frm_hx40210.h"
#include "print/frm_print.h"
#include "query/frm_hx40211.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <clocale>
#include <cstdio>

namespace {

// Reports failure by its result instead of ending the program, so the remaining pictures are still
// taken.
bool Shoot(QWidget& w, const QString& folder, const char* name) {
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) return false;
  // Runs the event loop a little longer, so that painting and layout still pending after the
  // exposure get into the picture.
  QTest::qWait(50);
  const QString path = QDir(folder).filePath(QString::fromLatin1(name));
  if (!w.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // Has to follow the QApplication, which sets the locale from the environment.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  QFont font(QStringLiteral("Noto Sans CJK TC"));
  font.setPointSize(10);
  // Set before a window exists, so all of them are laid out with this font.
  QApplication::setFont(font);
  // QApplication has already taken out the options Qt knows, such as -platform, so only the
  // program's own arguments are counted.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SUITE/bin OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out);

  hx::AppSession session;
  session.installFolder = QString::fromLocal8Bit(argv[1]);
  // Four fields separated by spaces: user A001 and branch 01, with X and Y holding the second and
  // fourth places.
  if (!hx::RunStartup(session, QStringLiteral("A001 X 01 Y"))) return 1;

  bool ok = true;
  {
    hx::frmHX40210 form(session);
    form.Form_Load();
    // &= does not short-circuit, so Shoot runs even after an earlier failure and ok remembers it.
    ok &= Shoot(form, out, "maintenance-page1.png");
    form.findChild<QTabWidget*>(QStringLiteral("SSTab1"))->setCurrentIndex(1);
    ok &= Shoot(form, out, "maintenance-page2.png");
    form.findChild<QTabWidget*>(QStringLiteral("SSTab1"))->setCurrentIndex(0);

    hx::frmHX40211 query(session, &form);
    if (query.Form_Load()) {
      query.txtNAME_CHI->setText(QStringLiteral("林"));
      query.cmdQuery_Click();
      ok &= Shoot(query, out, "query.png");
    }
  }
  {
    hx::frmPrint print(session);
    print.Form_Load();
    ok &= Shoot(print, out, "print-cards.png");
    print.cboREPORT->setCurrentIndex(1);
    ok &= Shoot(print, out, "print-roster.png");
  }
  {
    hx::frmCodeTable codes(session.gateway, *hx::codetable::FindCodeTable(QStringLiteral("HXC08")));
    codes.Form_Load();
    ok &= Shoot(codes, out, "codetable.png");
  }
  // The windows are gone by now, each closed at the end of its block, so none is left using the
  // session when the connection closes.
  hx::ShutdownStep(session, hx::kExitNormal);
  return ok ? 0 : 1;
}
