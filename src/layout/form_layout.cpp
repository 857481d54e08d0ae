#include "layout/form_layout.h"

#include "layout/twips.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QWidget>

#include <cmath>
#include <limits>

namespace hx {
namespace {

// Holds a window's LayoutState; as a child object it goes away with the window.
class LayoutStateHolder : public QObject {
  Q_OBJECT
 public:
  explicit LayoutStateHolder(QWidget* window) : QObject(window) {}
  LayoutState state;
};

class LayoutScalingFilter : public QObject {
  Q_OBJECT
 public:
  explicit LayoutScalingFilter(QWidget* window) : QObject(window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Resize) ScaleLayout(window_);
    return false;
  }

 private:
  QWidget* window_;
};

LayoutStateHolder* HolderOf(const QWidget* window) {
  return window ? window->findChild<LayoutStateHolder*>(QString(), Qt::FindDirectChildrenOnly)
                : nullptr;
}

// The window's size in whole twips, the unit of LayoutState. At a whole number of twips per
// pixel this is exact; otherwise rounding keeps the design size from reading as smaller
// than itself.
QSize WindowTwips(const QWidget* window) {
  const QSizeF size = WindowTwipsSize(window);
  return QSize(qRound(size.width()), qRound(size.height()));
}

// A control belongs to the window whose client area holds it, not to a window (such as a
// dialog) nested between them.
bool BelongsTo(const QWidget* control, const QWidget* window) {
  if (control->isWindow()) return false;
  const QWidget* p = control->parentWidget();
  while (p && p != window && !p->isWindow()) p = p->parentWidget();
  return p == window;
}

// The window's controls, in creation order, containers before their contents. Only widgets
// placed in twips count; the toolkit's own parts of a control are left to the control.
QList<QWidget*> ControlsOf(QWidget* window) {
  QList<QWidget*> out;
  const auto all = window->findChildren<QWidget*>();
  for (QWidget* w : all) {
    if (HasTwipsGeometry(w) && BelongsTo(w, window)) out.append(w);
  }
  return out;
}

QWidget* ControlNamed(const QList<QWidget*>& controls, QLatin1String name) {
  for (QWidget* w : controls) {
    if (w->objectName() == name) return w;
  }
  return nullptr;
}

bool IsLine(const QWidget* w) {
  const auto* frame = qobject_cast<const QFrame*>(w);
  return frame && (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine);
}

bool NeverScaled(const QWidget* w, bool scaleToolbars) {
  const QString name = w->objectName();
  return qobject_cast<const QStatusBar*>(w) || qobject_cast<const QMenuBar*>(w) ||
         qobject_cast<const QMenu*>(w) || qobject_cast<const QFileDialog*>(w) || IsLine(w) ||
         name == QLatin1String("stbStatus") || name == QLatin1String("ImageList3") ||
         (!scaleToolbars && qobject_cast<const QToolBar*>(w));
}

// Toolbar1 fills the width left of Toolbar2; Toolbar2 follows Toolbar1. Tops and heights
// stay. A step whose control is missing or refuses the value is skipped.
void PlaceToolbars(const QList<QWidget*>& controls, double windowWidth) {
  QWidget* bar1 = ControlNamed(controls, QLatin1String("Toolbar1"));
  QWidget* bar2 = ControlNamed(controls, QLatin1String("Toolbar2"));
  if (!bar1 || !bar2) return;
  QRectF r1 = TwipsGeometry(bar1);
  r1.setWidth(windowWidth - TwipsGeometry(bar2).width() - 100);
  SetTwipsGeometry(bar1, r1);
  QRectF r2 = TwipsGeometry(bar2);
  r2.moveLeft(TwipsGeometry(bar1).width() + 10);
  SetTwipsGeometry(bar2, r2);
}

// Width, top, left and height are scaled one by one; a value the control cannot take
// leaves that one as it was.
void ScaleControl(QWidget* w, double x, double y) {
  const QRectF old = TwipsGeometry(w);
  QRectF r = old;
  auto assign = [&](auto set) {
    QRectF next = r;
    set(next);
    if (AcceptsTwipsGeometry(w, next)) r = next;
  };
  assign([&](QRectF& n) { n.setWidth(old.width() * x); });
  assign([&](QRectF& n) { n.moveTop(old.top() * y); });
  assign([&](QRectF& n) {
    const double left = old.left();
    n.moveLeft(left < -20000 ? (left + ParkingOffset) * x - ParkingOffset : left * x);
  });
  // A combo box's height follows its font.
  if (!qobject_cast<QComboBox*>(w)) assign([&](QRectF& n) { n.setHeight(old.height() * y); });
  SetTwipsGeometry(w, r);

  if (auto* grid = qobject_cast<QTableView*>(w)) {
    const int columns = grid->horizontalHeader()->count();
    for (int i = 0; i < columns; ++i) {
      SetColumnTwips(grid, i, ColumnTwips(grid, i) * x);
      SetColumnMinimumTwips(grid, i, ColumnMinimumTwips(grid, i) * x);
    }
    grid->viewport()->update();
  }
}

double Ratio(double size, qint32 reference) {
  return reference > 0 ? size / reference : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

void RecordLayout(QWidget* window, bool scaleToolbars) {
  if (!window) return;
  LayoutStateHolder* holder = HolderOf(window);
  if (!holder) holder = new LayoutStateHolder(window);
  const QSize size = WindowTwips(window);
  holder->state.ReferenceHeight = size.height();
  holder->state.MinimumHeight = size.height();
  holder->state.ReferenceWidth = size.width();
  holder->state.MinimumWidth = size.width();
  holder->state.FirstScalePending = true;
  holder->state.ScaleToolbars = scaleToolbars;
}

void ScaleLayout(QWidget* window) {
  LayoutStateHolder* holder = HolderOf(window);
  if (!holder) return;
  if (window->isMinimized()) return;
  LayoutState& state = holder->state;
  // Below the design size nothing moves and the reference stays, so a later enlargement is
  // measured from the last scaled size.
  const QSize size = WindowTwips(window);
  if (size.height() < state.MinimumHeight || size.width() < state.MinimumWidth) return;

  const QList<QWidget*> controls = ControlsOf(window);
  if (!state.ScaleToolbars) PlaceToolbars(controls, size.width());

  double y = Ratio(size.height(), state.ReferenceHeight);
  double x = Ratio(size.width(), state.ReferenceWidth);
  if (state.FirstScalePending) {
    // The design was made at 15 twips per pixel; other screens keep its pixel proportions.
    state.FirstScalePending = false;
    y = y * TwipsPerPixelY(window) / 15;
    x = x * TwipsPerPixelX(window) / 15;
  }
  for (QWidget* w : controls) {
    if (!NeverScaled(w, state.ScaleToolbars)) ScaleControl(w, x, y);
  }
  state.ReferenceHeight = size.height();
  state.ReferenceWidth = size.width();
}

std::optional<LayoutState> GetLayoutState(const QWidget* window) {
  if (const LayoutStateHolder* holder = HolderOf(window)) return holder->state;
  return std::nullopt;
}

void InstallLayoutScaling(QWidget* window) {
  if (!window || window->findChild<LayoutScalingFilter*>(QString(), Qt::FindDirectChildrenOnly))
    return;
  window->installEventFilter(new LayoutScalingFilter(window));
}

bool CenterForm(QWidget* window) {
  if (!window) return true;
  const QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return true;
  const QRect area = screen->geometry();
  // move() places the frame, so centre the frame's size.
  const QSize size = window->frameGeometry().size();
  window->move(area.x() + (area.width() - size.width()) / 2,
               area.y() + (area.height() - size.height()) / 2);
  return true;
}

}  // namespace hx

#include "form_layout.moc"
