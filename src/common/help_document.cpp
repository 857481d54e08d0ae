/*
 * Probes fixed candidates in order of preference; cleanPath folds the "..", so "/opt/app/" leads
 * to a path under "/opt/".
 */
#include "common/help_document.h"

#include <QDir>
#include <QFileInfo>

namespace hx {

QString HelpDocumentPath(const QString& appFolder) {
  for (const char* relative : {"../說明/hx40210員工基本資料說明.doc", "../說明/guide/index.html"}) {
    const QString path = QDir::cleanPath(appFolder + QString::fromUtf8(relative));
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

}  // namespace hx
