/*
 * Writes a table of texts to one file, as CSV or as an XLSX workbook, chosen by the ending of the
 * file name. Both writers put the new content in a temporary file and swap it in for the target as
 * their last step, so a throw before that leaves the target alone. Cells stay text in both
 * formats: the CSV path puts an apostrophe before formula-like texts, the XLSX path writes string
 * cells.
 */
#include "common/table_export.h"

#include "common/file_error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hx {

ExportFormat ExportFormatFor(const QString& path) {
  return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? ExportFormat::Csv
                                                                   : ExportFormat::Xlsx;
}

QString CsvField(const QString& text) {
  QString field = text;
  if (!field.isEmpty()) {
    const QChar first = field.front();
    if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') ||
        first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r')) {
      // Added before the quoting test, so the apostrophe ends up inside the quotes: =A1,B1 becomes
      // "'=A1,B1". Negative numbers get it too: -5 becomes '-5.
      field.prepend(QLatin1Char('\''));
    }
  }
  const bool quote = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
                     field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
  if (!quote) return field;
  // Inner quotes are doubled before the outer pair goes on, or the outer ones would be doubled as
  // well: a"b gives "a""b".
  field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + field + QLatin1Char('"');
}

namespace {

QByteArray CsvLine(const QStringList& cells) {
  QStringList fields;
  fields.reserve(cells.size());
  for (const QString& c : cells) fields << CsvField(c);
  return (fields.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}

}  // namespace

void WriteCsv(const QString& path, const ExportTable& table) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw FileError(path, file.errorString());
  // The byte-order mark makes spreadsheet programs read the file as UTF-8.
  file.write("\xEF\xBB\xBF");
  file.write(CsvLine(table.headers));
  for (const QStringList& row : table.rows) file.write(CsvLine(row));
  // QSaveFile remembers a failed write, so the unchecked writes above are caught here: commit()
  // then returns false and the target is not replaced.
  if (!file.commit()) throw FileError(path, file.errorString());
}

void WriteXlsx(const QString& path, const QString& sheetName, const ExportTable& table) {
  const QFileInfo target(path);
  // Written beside the target first, so that a failure never leaves half a workbook there.
  QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.export-XXXXXX.xlsx"));
  if (!temp.open()) throw FileError(path, temp.errorString());
  const QByteArray tempName = QFile::encodeName(temp.fileName());
  // The workbook library opens the file by name itself. `temp` must outlive the work below, as its
  // destructor deletes the file on each throw.
  temp.close();

  lxw_workbook* book = workbook_new(tempName.constData());
  if (!book) throw FileError(path, QStringLiteral("無法建立活頁簿"));
  lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName.toUtf8().constData());
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  const auto put = [&](lxw_row_t r, const QStringList& cells, lxw_format* format) {
    for (qsizetype c = 0; c < cells.size(); ++c) {
      if (cells[c].isEmpty()) continue;
      // Always a string cell: a spreadsheet never evaluates it as a formula.
      worksheet_write_string(sheet, r, static_cast<lxw_col_t>(c), cells[c].toUtf8().constData(),
                             format);
    }
  };
  put(0, table.headers, bold);
  // Sheet row 0 holds the headers, so rows[0] goes to sheet row 1.
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    put(static_cast<lxw_row_t>(r + 1), table.rows[r], nullptr);
  }
  worksheet_freeze_panes(sheet, 1, 0);
  // Closing is what writes the workbook out. It also frees it, on failure too, so `book`, `sheet`
  // and `bold` must not be used after this.
  const lxw_error error = workbook_close(book);
  if (error != LXW_NO_ERROR) {
    throw FileError(path, QString::fromUtf8(lxw_strerror(error)));
  }
  // The temporary file was made for this user alone; the export gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(tempName.constData(), 0666 & ~mask);
  // rename() replaces an existing file in one step.
  if (std::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
    throw FileError(path, QString::fromLocal8Bit(std::strerror(errno)));
  }
  // Switched off only after the rename, when the temporary name no longer exists and there is
  // nothing left to clean up.
  temp.setAutoRemove(false);
}

void WriteTable(const QString& path, const QString& sheetName, const ExportTable& table) {
  if (ExportFormatFor(path) == ExportFormat::Csv) {
    WriteCsv(path, table);
  } else {
    WriteXlsx(path, sheetName, table);
  }
}

}  // namespace hx
