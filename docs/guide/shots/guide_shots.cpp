// Takes the user guide's screenshots from the real windows on a suite's database:
//   guide_shots SUITE/bin OUTPUT_FOLDER
// Run offscreen by scripts/guide-screenshots.sh. The boxes are the program's own, shown by
// the commands that ask them, and answered so that nothing is changed.
#include "app/startup.h"
#include "codetable/frm_code_table.h"
#include "employee/frm_hx40210.h"
#include "print/frm_print.h"
#include "query/frm_hx40211.h"
#include "ui/qt_message_service.h"
#include "ui/sign_in_dialog.h"
#include "ui/translations.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <clocale>
#include <cstdio>
#include <functional>

namespace {

bool Save(const QPixmap& picture, const QString& folder, const char* name) {
  const QString path = QDir(folder).filePath(QString::fromLatin1(name));
  if (!picture.save(path, "PNG", 0)) {  // 0: the smallest file
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

bool Shoot(QWidget& w, const QString& folder, const char* name) {
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) return false;
  QTest::qWait(50);
  return Save(w.grab(), folder, name);
}

// Runs `command`, which shows a message box; takes the box and answers it with `answer`.
// False when no box came.
bool ShootBox(const std::function<void()>& command, QMessageBox::StandardButton answer,
              const QString& folder, const char* name) {
  bool shot = false, taken = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || taken) return;
    taken = true;
    poll.stop();
    if (QTest::qWaitForWindowExposed(box)) {
      QTest::qWait(50);
      shot = Save(box->grab(), folder, name);
    }
    box->button(answer)->click();
  });
  poll.start();
  command();
  if (!taken) std::fprintf(stderr, "no box for %s\n", name);
  return shot;
}

// The window's top left with one of its menus open, its title highlighted in the menu bar;
// a null picture when the menu did not open.
QPixmap MenuOpen(QMainWindow& w, const char* menuName) {
  auto* menu = w.findChild<QMenu*>(QString::fromLatin1(menuName));
  QMenuBar* bar = w.menuBar();
  bar->setActiveAction(menu->menuAction());
  if (!QTest::qWaitForWindowExposed(menu)) return {};
  QTest::qWait(50);
  QPixmap picture = w.grab();
  const QPoint at = menu->pos() - w.mapToGlobal(QPoint(0, 0));
  {
    QPainter p(&picture);
    p.drawPixmap(at, menu->grab());
  }
  const QRect open(at, menu->size());
  menu->hide();
  bar->setActiveAction(nullptr);
  return picture.copy(0, 0, qMax(open.right() + 120, 380), open.bottom() + 50);
}

// Two pictures side by side with a gap.
QPixmap SideBySide(const QPixmap& left, const QPixmap& right) {
  constexpr int kGap = 12;
  QPixmap both(left.width() + kGap + right.width(), qMax(left.height(), right.height()));
  both.fill(Qt::white);
  QPainter p(&both);
  p.drawPixmap(0, 0, left);
  p.drawPixmap(left.width() + kGap, 0, right);
  return both;
}

QAction* ToolbarButton(QWidget& w, const char* key) {
  for (QToolBar* bar : w.findChildren<QToolBar*>()) {
    for (QAction* a : bar->actions()) {
      if (a->data().toString() == QLatin1String(key)) return a;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  QFont font(QStringLiteral("Noto Sans CJK TC"));
  font.setPointSize(10);
  QApplication::setFont(font);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SUITE/bin OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  // The boxes' buttons (是, 否, 取消) as the programs show them.
  if (!hx::InstallQtTranslations(app)) {
    std::fprintf(stderr, "Qt's Traditional Chinese translations are not installed\n");
    return 1;
  }
  hx::QtMessageService messages;
  hx::SetMessageService(&messages);
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out);

  hx::AppSession session;
  session.installFolder = QString::fromLocal8Bit(argv[1]);
  if (!hx::RunStartup(session, QStringLiteral("A001 X 01 Y"))) return 1;

  bool ok = true;
  {
    hx::frmHX40210 form(session);
    form.Form_Load();
    ok &= Shoot(form, out, "maintenance-page1.png");
    auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("SSTab1"));
    tabs->setCurrentIndex(1);
    ok &= Shoot(form, out, "maintenance-page2.png");
    tabs->setCurrentIndex(0);
    const QPixmap file = MenuOpen(form, "mnuFile"), data = MenuOpen(form, "mnuData");
    ok &= !file.isNull() && !data.isNull() && Save(SideBySide(file, data), out, "menus.png");

    // A changed record, then 下一筆: the question, answered 取消 (the record stays).
    auto* name = form.findChild<QLineEdit*>(QStringLiteral("txtNAME_ENG"));
    const QString was = name->text();
    name->setText(was + QStringLiteral(" Jr."));
    ok &= ShootBox([&] { form.findChild<QAction*>(QStringLiteral("mnuNext"))->trigger(); },
                   QMessageBox::Cancel, out, "save-question.png");
    name->setText(was);

    hx::frmHX40211 query(session, &form);
    if (query.Form_Load()) {
      query.txtNAME_CHI->setText(QStringLiteral("林"));
      query.cmdQuery_Click();
      ok &= Shoot(query, out, "query.png");
    }
  }
  {
    // As 列印 opens it from the maintenance window showing 0001.
    hx::frmPrint print(session);
    print.setStartEmployee(session.startupArgs.Branch + QStringLiteral("0001"));
    print.Form_Load();
    ok &= Shoot(print, out, "print-cards.png");
    print.cboREPORT->setCurrentIndex(1);
    ok &= Shoot(print, out, "print-roster.png");
  }
  {
    hx::frmCodeTable codes(session.gateway, *hx::codetable::FindCodeTable(QStringLiteral("HXC08")));
    codes.Form_Load();
    ok &= Shoot(codes, out, "codetable.png");
    ok &= ShootBox([&] { ToolbarButton(codes, "Delete")->trigger(); }, QMessageBox::No, out,
                   "codetable-delete.png");
  }
  {
    hx::SignInDialog signIn(
        hx::SignInRequest{QStringLiteral("db.example.com:5432/hx"), QStringLiteral("wang"), {}});
    ok &= Shoot(signIn, out, "sign-in.png");
  }
  hx::ShutdownStep(session, hx::kExitNormal);
  return ok ? 0 : 1;
}
