#pragma once

#include <QKeySequence>
#include <QList>

class QAction;
class QToolBar;

namespace hx {

// Gives a menu entry its shortcuts and names them in the tooltip of the toolbar button keyed
// `key`, which runs the same command: the button itself takes no shortcut, so that no key
// is claimed twice.
void SetCommandShortcuts(QAction* menuEntry, QToolBar* bar, const char* key,
                         const QList<QKeySequence>& keys);

// "<tooltip> (<key>, <key>)" in the platform's spelling of the keys.
QString ToolTipWithShortcuts(const QString& toolTip, const QList<QKeySequence>& keys);

}  // namespace hx
