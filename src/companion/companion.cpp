/*
 * Helpers for starting a companion program, reading its command line, placing its windows and
 * printing its output. ParseArguments stops at the first bad option, so a caller checks `error`
 * before relying on has() and values(). ShowPlaced measures the frame with FrameOf and positions
 * with PlaceIn, a second time if the first frame was wrong.
 */
#include "companion/companion.h"

#include "data/database_error.h"
#include "data/error_text.h"
#include "ui/translations.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <clocale>

namespace hx::companion {

QString SuiteProgramFolder(const QString& argv0, const QString& programFileFolder) {
  const QString folder =
      argv0.contains(QLatin1Char('/')) ? QFileInfo(argv0).absolutePath() : programFileFolder;
  // cleanPath resolves ".." in the text alone, without looking at the disk: /x/EXEFILE/../bin
  // gives /x/bin even where EXEFILE is a link.
  return QDir::cleanPath(folder + QStringLiteral("/../bin"));
}

QString ProgramName(const QString& argv0) {
  QString name = QFileInfo(argv0).fileName().toUpper();
  if (name.endsWith(QLatin1String(".EXE"))) name.chop(4);
  return name;
}

bool Arguments::has(const QString& name) const {
  for (const QStringList& o : options)
    if (o.first() == name) return true;
  return false;
}

QStringList Arguments::values(const QString& name) const {
  // Searched from the back so that the last occurrence wins. An option that takes no values also
  // gives an empty list; has() tells it from an absent one.
  for (auto it = options.rbegin(); it != options.rend(); ++it)
    if (it->first() == name) return it->mid(1);
  return {};
}

Arguments ParseArguments(const QStringList& args,
                         const std::vector<std::pair<QString, int>>& valueCounts) {
  Arguments out;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (!a.startsWith(QLatin1String("--"))) {
      out.startup.append(a);
      continue;
    }
    // -1 stands for unknown, since 0 is a valid count for an option without values.
    int count = -1;
    for (const auto& [name, n] : valueCounts)
      if (name == a) count = n;
    if (count < 0) {
      out.error = QStringLiteral("不認得的選項 %1").arg(a);
      return out;
    }
    // i + count is the index of the last value: with 3 arguments, an option at index 1 that needs
    // 2 values gives 3 and fails. The values are not inspected, so one starting with "--" is taken
    // as a value.
    if (i + count >= args.size()) {
      out.error = QStringLiteral("選項 %1 需要 %2 個值").arg(a).arg(count);
      return out;
    }
    out.options.push_back(args.mid(i, count + 1));
    i += count;
  }
  return out;
}

// Call it after the application object is made: instance() is dereferenced, and Qt's own locale
// setup must already be over.
void PrepareApplication() {
  // Qt sets the locale from the environment; the ODBC drivers need a UTF-8 LC_CTYPE.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  InstallQtTranslations(*QCoreApplication::instance());
  // Null for a plain QCoreApplication, so a program without a GUI skips the font.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    QFont font(QStringLiteral("Noto Sans CJK TC"));
    font.setPointSize(10);
    QGuiApplication::setFont(font);
  }
}

namespace {

// Subtracts like edges, so the inclusive right and bottom of QRect cancel out. All margins are 0
// while no frame is known.
QMargins FrameOf(const QWidget& window) {
  const QRect outer = window.frameGeometry();
  const QRect inner = window.geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

void PlaceIn(QWidget& window, const QRect& area, const QMargins& frame) {
  const QRect room = area.marginsRemoved(frame);
  window.resize(window.size().boundedTo(room.size()));
  // The size is read back because a minimum size can keep resize() from shrinking the window as
  // far as asked.
  QRect placed(QPoint(), window.size());
  placed.moveCenter(room.center());
  // A window's position is that of its frame.
  window.move(placed.topLeft() - QPoint(frame.left(), frame.top()));
}

}  // namespace

void ShowPlaced(QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    window.show();
    return;
  }
  const QRect area = screen->availableGeometry();
  // The frame is known only once the window has been shown: until then the style's title
  // bar and border stand for it, and the window is placed again when they were wrong.
  QMargins frame = FrameOf(window);
  if (frame.isNull()) {
    const int border = window.style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    frame = QMargins(border, window.style()->pixelMetric(QStyle::PM_TitleBarHeight) + border,
                     border, border);
  }
  PlaceIn(window, area, frame);
  window.show();
  // Needed only when the real frame differs from the estimate; otherwise the window stays where it
  // first appeared.
  if (const QMargins shown = FrameOf(window); shown != frame) PlaceIn(window, area, shown);
}

void PrintLine(std::FILE* to, const QString& text) {
  std::fputs(text.toUtf8().constData(), to);
  std::fputc('\n', to);
}

void PrintDatabaseError(const DatabaseError& e) {
  PrintLine(stderr, kDatabaseErrorTitle + QStringLiteral("：") + ErrorText(e));
}

}  // namespace hx::companion
