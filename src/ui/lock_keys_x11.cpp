/*
 * Reads the lock keys from the X server's named keyboard indicators. Without HX_HAVE_X11, or on
 * another platform, the answer is nullopt.
 */
#include "ui/lock_keys.h"

#include <QGuiApplication>

#ifdef HX_HAVE_X11
#include <X11/XKBlib.h>
#endif

namespace hx {

#ifdef HX_HAVE_X11
namespace {

std::optional<bool> Indicator(Display* display, const char* name) {
  Bool on = False;
  const Atom atom = XInternAtom(display, name, False);
  // Fails when the keyboard has no indicator of that name, which differs from one that is off.
  if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return std::nullopt;
  return on == True;
}

}  // namespace
#endif

std::optional<LockKeyState> ReadX11LockKeys() {
#ifdef HX_HAVE_X11
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (Display* display = x11 ? x11->display() : nullptr) {
    const auto caps = Indicator(display, "Caps Lock");
    const auto num = Indicator(display, "Num Lock");
    // One unreadable indicator makes the whole answer unknown.
    if (caps && num) return LockKeyState{*caps, *num};
  }
#endif
  return std::nullopt;
}

}  // namespace hx
