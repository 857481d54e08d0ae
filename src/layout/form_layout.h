#pragma once

#include <QtGlobal>

#include <optional>

class QWidget;

// Proportional layout of a window: every control placed with SetTwipsGeometry (twips.h) is
// moved and resized in proportion to the change of the window's size.
namespace hx {

// One per window; sizes are in whole twips.
struct LayoutState {
  qint32 ReferenceHeight = 0;  // window height when the controls were last scaled
  qint32 ReferenceWidth = 0;
  qint32 MinimumHeight = 0;  // window height when the layout was recorded
  qint32 MinimumWidth = 0;
  bool FirstScalePending = false;  // true from recording until the first scaling
  bool ScaleToolbars = false;      // false: Toolbar1/Toolbar2 are placed by rule, not scaled
};

// The tab strip keeps the controls of its hidden page this many twips to the left of their
// place; a left position below -20000 counts as parked.
constexpr double ParkingOffset = 75000;

// Records the window's current size as its design size. Recording again replaces the state.
// The state lives as long as the window.
void RecordLayout(QWidget* window, bool scaleToolbars);

// Scales the window's controls from the size of the previous scaling to the current size.
// Call from every resize event of the window. Does nothing for a window never recorded.
void ScaleLayout(QWidget* window);

// The window's recorded state, nullopt when none.
std::optional<LayoutState> GetLayoutState(const QWidget* window);

// Calls ScaleLayout on every resize event of the window, for windows that do not call it
// from their own resizeEvent.
void InstallLayoutScaling(QWidget* window);

// Moves the window to the middle of its screen (the whole screen, not the work area).
// Always returns true.
bool CenterForm(QWidget* window);

}  // namespace hx
