#pragma once

#include <QIcon>
#include <QString>

namespace hx {

// The pictures of the toolbar buttons (by key) and of the tab pages, drawn here.
QIcon ToolbarIcon(const QString& key);
QIcon TabIcon(int page);

}  // namespace hx
