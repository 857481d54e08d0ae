/*
 * Converts between twips and pixels for widgets, grid columns and windows, and keeps the
 * fractional twips as dynamic properties on the widget itself. The widget and column-width setters
 * turn a value into pixels through ToPixels, store the twips next to those pixels, then hand the
 * pixels to Qt. The matching getters compare the stored pixels with what Qt reports now: on a
 * match they return the stored twips, otherwise they multiply the actual pixels by the ratio. That
 * ratio comes from the logical DPI unless the process-wide override is set. Window sizes are not
 * stored at all and are worked out from pixels at each call.
 */
#include "layout/twips.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QList>
#include <QScreen>
#include <QTableView>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace hx {
namespace {

constexpr double kTwipsPerInch = 1440;

// The exact twips last assigned, and the pixels derived from them at that time; a pixel
// value that no longer matches was changed elsewhere and wins over the stored twips.
constexpr char kTwipsProperty[] = "hx_twips";
constexpr char kPixelsProperty[] = "hx_twipsPixels";
// Per-column counterparts of the pair above, held on the view as lists indexed by logical column.
// The minimum has no pixel partner because it is never applied to the header here.
constexpr char kColumnTwipsProperty[] = "hx_columnTwips";
constexpr char kColumnPixelsProperty[] = "hx_columnPixels";
constexpr char kColumnMinimumProperty[] = "hx_columnMinimumTwips";

std::optional<QPointF> g_override;

// 144 DPI gives 10 twips per pixel. With neither a widget nor a screen, or with a DPI that is not
// positive, 15 is used, so callers can divide by the result.
double ScreenTwipsPerPixel(const QWidget* w, bool horizontal) {
  double dpi = 0;
  if (w) {
    dpi = horizontal ? w->logicalDpiX() : w->logicalDpiY();
  } else if (const QScreen* s = QGuiApplication::primaryScreen()) {
    dpi = horizontal ? s->logicalDotsPerInchX() : s->logicalDotsPerInchY();
  }
  return dpi > 0 ? kTwipsPerInch / dpi : 15.0;
}

// A twips value the widget can take, as pixels.
std::optional<int> ToPixels(double twips, double twipsPerPixel, bool isSize) {
  // A position may be negative, as it is for parked controls; a size may not.
  if (!std::isfinite(twips) || (isSize && twips < 0)) return std::nullopt;
  const double px = twips / twipsPerPixel;
  // The range is checked on the double, before qRound, so the conversion to int cannot overflow.
  // At 15 twips per pixel the limit is 16777215 * 15 = 251658225 twips.
  if (!(std::fabs(px) <= QWIDGETSIZE_MAX)) return std::nullopt;
  // Rounding loses the fraction: 100 twips at 15 per pixel is 6.67, so 7 pixels, which alone would
  // read back as 105.
  return qRound(px);
}

}  // namespace

double TwipsPerPixelX(const QWidget* w) {
  return g_override ? g_override->x() : ScreenTwipsPerPixel(w, true);
}

double TwipsPerPixelY(const QWidget* w) {
  return g_override ? g_override->y() : ScreenTwipsPerPixel(w, false);
}

void SetTwipsPerPixelOverride(std::optional<QPointF> twipsPerPixel) {
  // A zero, negative or NaN ratio fails this test and leaves the earlier override in force;
  // nullopt passes and clears it.
  if (twipsPerPixel && !(twipsPerPixel->x() > 0 && twipsPerPixel->y() > 0)) return;
  g_override = twipsPerPixel;
}

std::optional<QPointF> TwipsPerPixelOverride() { return g_override; }

bool SetTwipsGeometry(QWidget* w, double left, double top, double width, double height) {
  if (!w) return false;
  const double tx = TwipsPerPixelX(w);
  const double ty = TwipsPerPixelY(w);
  const auto x = ToPixels(left, tx, false);
  const auto y = ToPixels(top, ty, false);
  const auto cx = ToPixels(width, tx, true);
  const auto cy = ToPixels(height, ty, true);
  if (!x || !y || !cx || !cy) return false;
  const QRect pixels(*x, *y, *cx, *cy);
  // Both properties are written before setGeometry, which can deliver move and resize events at
  // once, so a handler that calls TwipsGeometry finds a matching pair. The stored pixels are the
  // requested ones: if the widget's minimum or maximum size changes them, that component is later
  // read from the actual pixels.
  w->setProperty(kTwipsProperty, QRectF(left, top, width, height));
  w->setProperty(kPixelsProperty, pixels);
  w->setGeometry(pixels);
  return true;
}

bool SetTwipsGeometry(QWidget* w, const QRectF& twips) {
  return SetTwipsGeometry(w, twips.x(), twips.y(), twips.width(), twips.height());
}

bool AcceptsTwipsGeometry(const QWidget* w, const QRectF& twips) {
  if (!w) return false;
  const double tx = TwipsPerPixelX(w);
  const double ty = TwipsPerPixelY(w);
  return ToPixels(twips.x(), tx, false) && ToPixels(twips.y(), ty, false) &&
         ToPixels(twips.width(), tx, true) && ToPixels(twips.height(), ty, true);
}

QRectF TwipsGeometry(const QWidget* w) {
  if (!w) return {};
  const double tx = TwipsPerPixelX(w);
  const double ty = TwipsPerPixelY(w);
  const QRect actual = w->geometry();
  QRectF out(actual.x() * tx, actual.y() * ty, actual.width() * tx, actual.height() * ty);
  if (!HasTwipsGeometry(w)) return out;
  const QRectF twips = w->property(kTwipsProperty).toRectF();
  const QRect pixels = w->property(kPixelsProperty).toRect();
  // Each component is judged alone, so a width changed elsewhere does not cost the exact left, top
  // or height. A width set to 100 twips at 15 per pixel is stored with 7 pixels: while the widget
  // is 7 wide this gives 100, after a resize to 8 it gives 120. Only pixels are compared, so a
  // changed ratio by itself does not discard the stored twips.
  if (actual.x() == pixels.x()) out.moveLeft(twips.x());
  if (actual.y() == pixels.y()) out.moveTop(twips.y());
  if (actual.width() == pixels.width()) out.setWidth(twips.width());
  if (actual.height() == pixels.height()) out.setHeight(twips.height());
  return out;
}

bool HasTwipsGeometry(const QWidget* w) { return w && w->property(kTwipsProperty).isValid(); }

bool SetColumnTwips(QTableView* view, int column, double twips) {
  if (!view) return false;
  QHeaderView* header = view->horizontalHeader();
  if (column < 0 || column >= header->count()) return false;
  const auto px = ToPixels(twips, TwipsPerPixelX(view), true);
  if (!px) return false;
  auto widths = view->property(kColumnTwipsProperty).value<QList<double>>();
  auto pixels = view->property(kColumnPixelsProperty).value<QList<int>>();
  // The two lists grow together. Setting column 2 first leaves columns 0 and 1 at -1 pixels, so
  // ColumnTwips takes their width from the header and not from the 0.0 filler.
  if (widths.size() <= column) {
    widths.resize(column + 1, 0.0);
    pixels.resize(column + 1, -1);  // -1: never set here
  }
  widths[column] = twips;
  pixels[column] = *px;
  // Stored before resizeSection, which emits sectionResized at once; a slot that reads ColumnTwips
  // then gets the new value.
  view->setProperty(kColumnTwipsProperty, QVariant::fromValue(widths));
  view->setProperty(kColumnPixelsProperty, QVariant::fromValue(pixels));
  header->resizeSection(column, *px);
  return true;
}

double ColumnTwips(const QTableView* view, int column) {
  if (!view) return 0;
  const QHeaderView* header = view->horizontalHeader();
  if (column < 0 || column >= header->count()) return 0;
  const int actual = header->sectionSize(column);
  const auto widths = view->property(kColumnTwipsProperty).value<QList<double>>();
  const auto pixels = view->property(kColumnPixelsProperty).value<QList<int>>();
  if (column < widths.size() && column < pixels.size() && pixels[column] >= 0) {
    // A hidden section reports 0 but keeps its width for when it is shown again.
    if (actual == pixels[column] || header->isSectionHidden(column)) return widths[column];
  }
  // Reached for a column never set here or resized since, for example by dragging: 64 pixels at 15
  // give 960 twips.
  return actual * TwipsPerPixelX(view);
}

// Only records the limit, so a value too wide to be shown in pixels is still accepted.
bool SetColumnMinimumTwips(QTableView* view, int column, double twips) {
  if (!view || column < 0 || column >= view->horizontalHeader()->count()) return false;
  if (!std::isfinite(twips) || twips < 0) return false;
  auto minima = view->property(kColumnMinimumProperty).value<QList<double>>();
  if (minima.size() <= column) minima.resize(column + 1, 0.0);
  minima[column] = twips;
  view->setProperty(kColumnMinimumProperty, QVariant::fromValue(minima));
  return true;
}

double ColumnMinimumTwips(const QTableView* view, int column) {
  if (!view) return 0;
  const auto minima = view->property(kColumnMinimumProperty).value<QList<double>>();
  // The column is checked against the stored list, not the header, so a minimum outlives a drop in
  // the column count.
  return column >= 0 && column < minima.size() ? minima[column] : 0;
}

// Fractions given to SetWindowTwipsSize do not come back: 1000 twips at 15 per pixel become 67
// pixels and read as 1005.
QSizeF WindowTwipsSize(const QWidget* window) {
  if (!window) return {};
  return QSizeF(window->width() * TwipsPerPixelX(window),
                window->height() * TwipsPerPixelY(window));
}

void SetWindowTwipsSize(QWidget* window, double width, double height) {
  if (!window) return;
  const auto cx = ToPixels(width, TwipsPerPixelX(window), true);
  const auto cy = ToPixels(height, TwipsPerPixelY(window), true);
  // Both sides must convert, or the window keeps its size; the caller gets no sign of a refusal.
  if (cx && cy) window->resize(*cx, *cy);
}

}  // namespace hx
