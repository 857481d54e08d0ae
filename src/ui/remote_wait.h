#pragma once

#include "data/gateway.h"
#include "ui/form_parts.h"

#include <QLabel>
#include <QPointer>
#include <QString>

#include <functional>

namespace hx {

inline const QString kWaitingForServer = QStringLiteral("等待應用程式伺服器回應…");

// While a window lives, its status line says so at once whenever a remote request waits for
// the application server, and gets its own text back when the answer is in. The notice
// that was there before (another window's) returns when this one goes.
class RemoteWaitLine {
 public:
  RemoteWaitLine(Gateway& gateway, QLabel* panel)
      : gateway_(gateway), previous_(gateway.RemoteWaitNotice()) {
    gateway_.SetRemoteWaitNotice([this, panel = QPointer<QLabel>(panel)](bool waiting) {
      if (!panel) return;
      if (waiting) {
        before_ = panel->text();
        WriteStatusLine(panel, kWaitingForServer);
      } else {
        WriteStatusLine(panel, before_);
      }
    });
  }
  ~RemoteWaitLine() { gateway_.SetRemoteWaitNotice(previous_); }
  RemoteWaitLine(const RemoteWaitLine&) = delete;
  RemoteWaitLine& operator=(const RemoteWaitLine&) = delete;

 private:
  Gateway& gateway_;
  std::function<void(bool)> previous_;
  QString before_;
};

}  // namespace hx
