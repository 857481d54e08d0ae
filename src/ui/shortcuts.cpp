/*
 * Assigns key sequences to a menu entry and names them in the tooltips of the toolbar buttons
 * whose data matches the key.
 */
#include "ui/shortcuts.h"

#include <QAction>
#include <QStringList>
#include <QToolBar>

namespace hx {

QString ToolTipWithShortcuts(const QString& toolTip, const QList<QKeySequence>& keys) {
  QStringList names;
  for (const QKeySequence& k : keys) names << k.toString(QKeySequence::NativeText);
  // Without keys there are no empty brackets; with Ctrl+S, "Save" becomes "Save (Ctrl+S)".
  if (names.isEmpty()) return toolTip;
  return toolTip + QStringLiteral(" (") + names.join(QStringLiteral(", ")) + u')';
}

void SetCommandShortcuts(QAction* menuEntry, QToolBar* bar, const char* key,
                         const QList<QKeySequence>& keys) {
  menuEntry->setShortcuts(keys);
  if (!bar) return;
  const QString k = QString::fromLatin1(key);
  for (QAction* button : bar->actions()) {
    if (button->data().toString() == k) {
      // Extends the current tooltip, so the plain one must be set before.
      button->setToolTip(ToolTipWithShortcuts(button->toolTip(), keys));
    }
  }
}

}  // namespace hx
