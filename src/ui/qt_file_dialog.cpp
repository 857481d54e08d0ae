/*
 * Answers open and save requests with a QFileDialog that blocks until the user is done. Both
 * methods turn the request's filter text into Qt name filters, preselect one and return the first
 * chosen path, or nullopt on Cancel. Saving also keeps the default extension in step with the
 * filter.
 */
#include "ui/qt_file_dialog.h"

#include <QFileDialog>
#include <QRegularExpression>

namespace hx {
namespace {

// The extension of a name filter's first pattern: "xlsx" of "活頁簿 (*.xlsx)".
QString SuffixOf(const QString& nameFilter) {
  // Captures up to a blank, bracket or star: "(*.htm *.html)" gives "htm", while "(*.*)" does not
  // match and gives an empty suffix, so no extension is added.
  static const QRegularExpression first(QStringLiteral("\\(\\*\\.([^ )*]+)"));
  const QRegularExpressionMatch m = first.match(nameFilter);
  return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

std::optional<QString> QtFileDialogService::openFile(QWidget* parent,
                                                     const OpenFileRequest& request) {
  QFileDialog dialog(parent, request.title);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QStringList filters = QtNameFilters(request.filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // Requests count filters from 1, Qt's list from 0. Index 2 picks the second filter; 0 or a
    // number past the end falls back to the first.
    const int index = request.filterIndex - 1;
    dialog.selectNameFilter(filters.at(index >= 0 && index < filters.size() ? index : 0));
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

std::optional<QString> QtFileDialogService::saveFile(QWidget* parent,
                                                     const SaveFileRequest& request) {
  QFileDialog dialog(parent, request.title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = QtNameFilters(request.filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int index = request.filterIndex - 1;
    const QString selected = filters.at(index >= 0 && index < filters.size() ? index : 0);
    dialog.selectNameFilter(selected);
    // A name typed without an extension gets the one of the type chosen.
    dialog.setDefaultSuffix(SuffixOf(selected));
    // Without this, switching from xlsx to csv in the dialog would still add "xlsx" to a bare
    // name.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& f) { dialog.setDefaultSuffix(SuffixOf(f)); });
  }
  if (!request.path.isEmpty()) dialog.selectFile(request.path);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

}  // namespace hx
