#pragma once

#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace hx {

struct LockKeyState {
  bool capsLock = false;
  bool numLock = false;
};

// The keyboard's lock keys where the platform can tell (on X11 the keyboard's indicators);
// nullopt where it cannot.
std::optional<LockKeyState> ReadLockKeys();

// Replaces how the lock keys are read, for tests; an empty function restores the platform's.
using LockKeyReader = std::function<std::optional<LockKeyState>()>;
void SetLockKeyReader(LockKeyReader reader);

// Keeps the CAPS and NUM panels of `window`'s status bar in step with the lock keys: they are
// read again on every lock key pressed or released in the program and whenever the window
// becomes active (the keys may have changed elsewhere). A key that is on shows its panel as
// usual, one that is off greys it; where the platform cannot tell, the panels stay as they
// are.
void FollowLockKeys(QWidget* window, QLabel* caps, QLabel* num);

}  // namespace hx
