#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QTableView;
class QWidget;

// Control geometry in twips (1/1440 inch). The windows lay out every control in twips; the
// exact (fractional) twips are kept on the widget and the pixel geometry is derived from
// them by rounding, so repeated proportional scaling never accumulates rounding error.
// Positions are measured inside the control's parent widget.
namespace hx {

// Twips per screen pixel of the widget's screen: 1440 / logical DPI (15 at 96 DPI).
// A null widget means the primary screen.
double TwipsPerPixelX(const QWidget* w);
double TwipsPerPixelY(const QWidget* w);

// Replaces the screen's twips per pixel (x, y) for every conversion in this module and for
// the screen-resolution factor of the first layout scaling; nullopt restores the screen's
// value. Meant for tests and for checking a layout as it would look at another DPI; the
// offscreen platform always reports 96 DPI.
void SetTwipsPerPixelOverride(std::optional<QPointF> twipsPerPixel);
std::optional<QPointF> TwipsPerPixelOverride();

// Places `w` at the given twips. Returns false, leaving the widget as it was, for a
// negative or non-finite size, a non-finite position, or a value beyond the widget range.
bool SetTwipsGeometry(QWidget* w, double left, double top, double width, double height);
bool SetTwipsGeometry(QWidget* w, const QRectF& twips);

// Whether SetTwipsGeometry would take these twips.
bool AcceptsTwipsGeometry(const QWidget* w, const QRectF& twips);

// The widget's geometry in twips. A component whose pixel value was changed behind this
// module's back (or a widget never placed here) is read from the pixels.
QRectF TwipsGeometry(const QWidget* w);

// True once the widget has been placed with SetTwipsGeometry. Only such widgets take part
// in layout scaling.
bool HasTwipsGeometry(const QWidget* w);

// Grid column widths in twips; 0 keeps a column out of sight. SetColumnTwips returns false
// for a column that does not exist or a negative / non-finite width.
bool SetColumnTwips(QTableView* view, int column, double twips);
double ColumnTwips(const QTableView* view, int column);
// The least width a column is given when it is fitted to its cells; scaled with the layout
// as the widths are. 0 when none was set.
bool SetColumnMinimumTwips(QTableView* view, int column, double twips);
double ColumnMinimumTwips(const QTableView* view, int column);

// A window's client size (width() and height()) in twips.
QSizeF WindowTwipsSize(const QWidget* window);
void SetWindowTwipsSize(QWidget* window, double width, double height);

}  // namespace hx
