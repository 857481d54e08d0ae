#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace hx {

// The file types an export offers, XLSX first, in the file dialog's "|" form.
QString ExportFilter();

// The 匯出… command of a window. The file is chosen through the file-dialog service, offered
// as `defaultName` in the user's documents folder; Cancel ends the command. `write` writes
// the chosen file and returns how many rows it wrote, which the status line then tells.
// A file that cannot be written is shown in a message box; a database error goes on to the
// caller's boundary. The status line never tells of a file that was not written.
void RunExportCommand(QWidget* window, const QString& defaultName,
                      const std::function<void(const QString&)>& reportStatus,
                      const std::function<int(const QString&)>& write);

}  // namespace hx
