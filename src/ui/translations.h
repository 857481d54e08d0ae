#pragma once

class QCoreApplication;

namespace hx {

// Qt's own texts (standard buttons, edit menus) in Traditional Chinese, from the Qt
// translations installed on the system. Returns false when they are not installed.
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace hx
