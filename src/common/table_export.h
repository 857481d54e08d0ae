#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Writing a table of texts to a file a spreadsheet program opens: CSV or XLSX.
namespace hx {

struct ExportTable {
  QStringList headers;
  std::vector<QStringList> rows;  // each as long as `headers`
};

enum class ExportFormat { Csv, Xlsx };

// The format a file name asks for: ".csv" (any case) is CSV, anything else XLSX.
ExportFormat ExportFormatFor(const QString& path);

// One CSV field: quoted when it holds a comma, a quote or a line break (RFC 4180); a text
// that a spreadsheet would take for a formula (=, +, -, @, tab, CR first) gets a leading '.
QString CsvField(const QString& text);

// The whole file replaces `path` only once it is written; a failure leaves an existing file
// as it was and throws FileError.
void WriteCsv(const QString& path, const ExportTable& table);
void WriteXlsx(const QString& path, const QString& sheetName, const ExportTable& table);
void WriteTable(const QString& path, const QString& sheetName, const ExportTable& table);

}  // namespace hx
