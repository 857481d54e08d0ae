#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace hx {

// What a file-open dialog is asked for, in the terms of the classic common dialog.
struct OpenFileRequest {
  QString title;        // empty: the toolkit's own title
  QString filter;       // description and pattern pairs, all separated by "|"
  int filterIndex = 1;  // the pair selected first, from 1
};

// What a file-save dialog is asked for.
struct SaveFileRequest {
  QString title;        // empty: the toolkit's own title
  QString filter;       // as for OpenFileRequest
  int filterIndex = 1;  // the pair selected first, from 1
  QString path;         // the file offered: its folder and name
};

// Every file-open dialog of the program goes through this, so tests can script the choice.
class FileDialogService {
 public:
  virtual ~FileDialogService() = default;
  // The chosen file's full path as the dialog gives it; nullopt on Cancel.
  virtual std::optional<QString> openFile(QWidget* parent, const OpenFileRequest& request) = 0;
  // The path to write to, as the dialog gives it; nullopt on Cancel. A service without a
  // save dialog chooses nothing.
  virtual std::optional<QString> saveFile(QWidget* parent, const SaveFileRequest& request);
};

// The installed service; without one, a dialog that chooses nothing (the windows install
// the Qt dialog of src/ui).
FileDialogService& FileDialogs();
// Installs `service` (not owned); nullptr removes it.
void SetFileDialogService(FileDialogService* service);

// Shows the file-open dialog through the installed service.
std::optional<QString> ChooseFileToOpen(QWidget* parent, const OpenFileRequest& request);
// Shows the file-save dialog through the installed service.
std::optional<QString> ChooseFileToSave(QWidget* parent, const SaveFileRequest& request);

// Qt name filters of a "|"-separated filter: each pair becomes "description (patterns)", the
// patterns separated by blanks. A description that already ends with its own pattern list
// in parentheses gets that list rewritten rather than a second one. "*.*" stands for every
// file, as it does in the common dialog, and becomes "*". A trailing description without
// patterns is dropped.
QStringList QtNameFilters(const QString& pipeFilter);

}  // namespace hx
