#include "actions/personnel_actions.h"
#include "app/startup.h"
#include "companion/companion.h"
#include "employee/frm_hx40210.h"
#include "main/import_batch.h"
#include "query/frm_hx40211.h"
#include "ui/qt_file_dialog.h"
#include "ui/qt_message_service.h"
#include "ui/sign_in_dialog.h"
#include "ui/translations.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QTimer>

#include <time.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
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
        "  --version  show the version and exit\n"
        "\n");
    std::fputs(hx::kImportUsage, stdout);
    return true;
  }
  return false;
}

// The import without a window: its own start, the same start-up and grant checks.
int RunBatch(int argc, char* argv[], const hx::companion::Arguments& a) {
  QCoreApplication app(argc, argv);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  hx::AppSession session;
  session.installFolder = QCoreApplication::applicationDirPath();
  if (!hx::RunStartup(session, hx::ArgumentText(a.startup))) {
    return session.endStatus.value_or(hx::kExitFailed);
  }
  const int status = hx::RunImportBatch(session, a);
  hx::ShutdownStep(session, hx::kExitNormal);
  return status;
}

// With HX_STARTUP_PROBE set (the start-up benchmark), the run prints the monotonic clock
// when the list's first screenful has been painted and when the list is whole, then ends.
class StartupProbe : public QObject {
 public:
  explicit StartupProbe(hx::frmHX40210& form)
      : form_(form), grid_(form.findChild<QAbstractItemView*>(QStringLiteral("grdHX40210"))) {
    grid_->viewport()->installEventFilter(this);
    auto* poll = new QTimer(this);
    poll->setInterval(1);
    connect(poll, &QTimer::timeout, this, [this] {
      if (whole_ == 0 && form_.ListComplete()) whole_ = Now();
      if (first_ != 0 && whole_ != 0) {
        std::printf("first %lld\nwhole %lld\n", first_, whole_);
        std::fflush(stdout);
        std::quick_exit(0);
      }
    });
    poll->start();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // A screenful: rows down to the viewport's foot, or the whole list when shorter.
    if (first_ == 0 && event->type() == QEvent::Paint && grid_->model()->rowCount() > 0 &&
        (form_.ListComplete() ||
         grid_->indexAt(QPoint(1, grid_->viewport()->height() - 1)).isValid())) {
      QTimer::singleShot(0, this, [this] { first_ = Now(); });  // once this paint is done
    }
    return false;
  }

 private:
  static long long Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
  }
  hx::frmHX40210& form_;
  QAbstractItemView* grid_;
  long long first_ = 0;
  long long whole_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (AnswerInfoOption(argc, argv)) return 0;
  {
    QStringList raw;
    for (int i = 1; i < argc; ++i) raw.append(QString::fromLocal8Bit(argv[i]));
    const hx::companion::Arguments a = hx::companion::ParseArguments(raw, hx::ImportOptionCounts());
    if (!a.options.empty() || !a.error.isEmpty()) {
      if (!a.error.isEmpty() || !a.has(QStringLiteral("--import"))) {
        if (!a.error.isEmpty()) hx::companion::PrintLine(stderr, a.error);
        std::fputs(hx::kImportUsage, stderr);
        return 2;
      }
      return RunBatch(argc, argv, a);
    }
  }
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
  // Personnel actions whose date has come take effect before the list is read.
  hx::actions::ApplyDueQuietly(session.gateway, QDate::currentDate(), session.startupArgs.Branch);
  // From here the run ends at once, without any window's close handler.
  session.onRunEnded = [](int status) {
    std::fflush(nullptr);
    std::quick_exit(status);
  };

  hx::frmHX40210 form(session);
  form.setQueryWindow([](hx::frmHX40210& f) { return hx::RunQueryWindow(f.session(), &f); });
  form.Form_Load();
  form.show();
  std::unique_ptr<StartupProbe> probe;
  if (std::getenv("HX_STARTUP_PROBE")) probe = std::make_unique<StartupProbe>(form);
  return QApplication::exec();
}
