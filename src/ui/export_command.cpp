/*
 * Takes an export from the choice of a file to the closing status text. The save dialog yields a
 * path, the caller's `write` fills it, and the result goes to `reportStatus` or, for a FileError,
 * to a message box. A scope guard ties the progress text to the outcome.
 */
#include "ui/export_command.h"

#include "common/file_dialog.h"
#include "common/file_error.h"
#include "common/message_service.h"
#include "ui/wait_cursor.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

namespace hx {

QString ExportFilter() {
  return QStringLiteral("Excel 活頁簿 (*.xlsx)|*.xlsx|CSV 逗號分隔 UTF-8 (*.csv)|*.csv");
}

void RunExportCommand(QWidget* window, const QString& defaultName,
                      const std::function<void(const QString&)>& reportStatus,
                      const std::function<int(const QString&)>& write) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  SaveFileRequest request;
  request.filter = ExportFilter();
  request.filterIndex = 1;
  request.path = QDir(folder).filePath(defaultName);
  const std::optional<QString> chosen = ChooseFileToSave(window, request);
  if (!chosen || chosen->isEmpty()) return;

  reportStatus(QStringLiteral("匯出中…"));
  bool written = false;
  // Clears the progress text on the FileError return and also when another exception passes
  // through to the caller.
  auto unfinished = qScopeGuard([&] {
    if (!written) reportStatus(QString());
  });
  int rows = 0;
  try {
    // Destroyed before the catch block runs, so the wait has ended when the message box opens.
    WaitCursor wait;
    rows = write(*chosen);
  } catch (const FileError& e) {
    ShowMessage(QStringLiteral("無法寫入 %1：%2").arg(e.path(), e.reason()), MessageIcon::Error,
                QStringLiteral("匯出"));
    return;
  }
  written = true;
  reportStatus(QStringLiteral("已匯出 %1 筆：%2").arg(rows).arg(QFileInfo(*chosen).fileName()));
}

}  // namespace hx
