#pragma once

#include <QString>

namespace hx {

// The help document Help opens for a program in `appFolder` (ending with "/"): the site's
// "../說明/hx40210員工基本資料說明.doc" when there is one, else the installed user guide
// "../說明/guide/index.html"; empty when neither exists.
QString HelpDocumentPath(const QString& appFolder);

}  // namespace hx
