/*
 * Keeps two status panels matched to Caps Lock and Num Lock. A watcher object filters the
 * application's events and, on a lock key or when its window is activated, reads the state again
 * through a replaceable reader or the X11 one.
 */
#include "ui/lock_keys.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace hx {

// The X server's keyboard indicators; nullopt when the program does not run on X11
// (lock_keys_x11.cpp, kept apart from Qt's names, which X11's macros break).
std::optional<LockKeyState> ReadX11LockKeys();

namespace {

LockKeyReader& Reader() {
  static LockKeyReader reader;
  return reader;
}

class LockKeyWatcher : public QObject {
 public:
  LockKeyWatcher(QWidget* window, QLabel* caps, QLabel* num)
      : QObject(window), window_(window), caps_(caps), num_(num) {
    // Installed on the application, not the window, so a lock key pressed in any of its widgets or
    // windows is noticed.
    qApp->installEventFilter(this);
    refresh();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock) refresh();
        break;
      }
      case QEvent::WindowActivate:
        if (watched == window_) refresh();
        break;
      default:
        break;
    }
    // The watcher just looks on: returning true would swallow the event.
    return false;
  }

 private:
  void refresh() {
    const std::optional<LockKeyState> state = ReadLockKeys();
    if (!state) return;
    if (caps_) caps_->setEnabled(state->capsLock);
    if (num_) num_->setEnabled(state->numLock);
  }

  QWidget* window_;
  QPointer<QLabel> caps_, num_;
};

}  // namespace

std::optional<LockKeyState> ReadLockKeys() {
  if (Reader()) return Reader()();
  return ReadX11LockKeys();
}

void SetLockKeyReader(LockKeyReader reader) { Reader() = std::move(reader); }

void FollowLockKeys(QWidget* window, QLabel* caps, QLabel* num) {
  // The watcher is a child of the window, which deletes it; no other pointer to it is kept.
  new LockKeyWatcher(window, caps, num);
}

}  // namespace hx
