/*
 * Sends open and save requests to one replaceable dialog service and rewrites "|"-separated
 * filters for Qt. The service is looked up at each call, so a newly installed one serves the very
 * next request; because only its pointer is kept, it must stay alive until replaced or removed.
 */
#include "common/file_dialog.h"

namespace hx {
namespace {

// Without a dialog installed nothing is chosen, as on Cancel.
class NoFileDialogs : public FileDialogService {
 public:
  std::optional<QString> openFile(QWidget*, const OpenFileRequest&) override {
    return std::nullopt;
  }
};

NoFileDialogs fallback;
FileDialogService* installed = nullptr;

// Empty pieces are skipped before and after trimming, so "*.doc; *.txt;" gives "*.doc *.txt".
QString QtPatterns(const QString& patterns) {
  QStringList out;
  for (const QString& p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString t = p.trimmed();
    if (t.isEmpty()) continue;
    out << (t == QLatin1String("*.*") ? QStringLiteral("*") : t);
  }
  return out.join(QLatin1Char(' '));
}

}  // namespace

std::optional<QString> FileDialogService::saveFile(QWidget*, const SaveFileRequest&) {
  return std::nullopt;
}

FileDialogService& FileDialogs() { return installed ? *installed : fallback; }

void SetFileDialogService(FileDialogService* service) { installed = service; }

std::optional<QString> ChooseFileToOpen(QWidget* parent, const OpenFileRequest& request) {
  return FileDialogs().openFile(parent, request);
}

std::optional<QString> ChooseFileToSave(QWidget* parent, const SaveFileRequest& request) {
  return FileDialogs().saveFile(parent, request);
}

QStringList QtNameFilters(const QString& pipeFilter) {
  const QStringList parts = pipeFilter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    const QString patterns = QtPatterns(parts[i + 1]);
    // Built from the patterns as written, not from their Qt form, so that it can match the
    // description's ending: "All (*.*)|*.*" loses "(*.*)" here and comes out as "All (*)".
    const QString own = QLatin1Char('(') + parts[i + 1].trimmed() + QLatin1Char(')');
    if (description.endsWith(own)) description.chop(own.size());
    description = description.trimmed();
    filters << (description.isEmpty() ? QString() : description + QLatin1Char(' ')) +
                   QLatin1Char('(') + patterns + QLatin1Char(')');
  }
  return filters;
}

}  // namespace hx
