#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

// Writing a table of texts to a file a spreadsheet program opens: CSV or XLSX.
namespace hx {

// What a column holds, for a spreadsheet to show it as such; CSV writes every cell as text.
enum class ColumnKind {
  Text,
  // Gregorian dates written YYYY/MM/DD: date cells in XLSX. A cell that is no such date
  // (empty, or a stored value that is not a real date) stays text.
  GregorianDate,
};

struct ExportTable {
  QStringList headers;
  std::vector<QStringList> rows;  // each as long as `headers`
  // The kind of each column; a column beyond its end is Text, so it may be left empty.
  std::vector<ColumnKind> kinds;

  ColumnKind kindOf(qsizetype column) const {
    return column < static_cast<qsizetype>(kinds.size()) ? kinds[static_cast<size_t>(column)]
                                                         : ColumnKind::Text;
  }
};

// The most characters (UTF-16 units) an XLSX cell holds.
constexpr qsizetype kXlsxCellLimit = 32767;

enum class ExportFormat { Csv, Xlsx };

// The format a file name asks for: ".csv" (any case) is CSV, anything else XLSX.
ExportFormat ExportFormatFor(const QString& path);

// One CSV field: quoted when it holds a comma, a quote or a line break (RFC 4180); a text
// that a spreadsheet would take for a formula (=, +, -, @, tab, CR first) gets a leading '.
QString CsvField(const QString& text);
// The same field appended to `out` in UTF-8, from the text's UTF-8.
void AppendCsvField(std::string_view utf8, std::string& out);

// A text as an XLSX file holds it: the `_` of each `_xHHHH_` escaped as `_x005F_`, since a
// spreadsheet reads `_xHHHH_` as the character HHHH.
QString XlsxEscaped(const QString& text);

// The width of a column holding these texts, in the spreadsheet's character units: wide
// (CJK) characters count two, the longest line counts, between 8 and 60.
double XlsxColumnWidth(const QStringList& texts);

// The whole file replaces `path` only once it is written, as AtomicFile does; a failure
// leaves an existing file as it was and throws FileError. In XLSX a text longer than
// kXlsxCellLimit is such a failure; `_xHHHH_` in a text is kept as written; each column is
// as wide as its contents (within bounds), a text of several lines or wider than that is
// wrapped, and a GregorianDate column holds date cells.
void WriteCsv(const QString& path, const ExportTable& table);
void WriteXlsx(const QString& path, const QString& sheetName, const ExportTable& table);
void WriteTable(const QString& path, const QString& sheetName, const ExportTable& table);

}  // namespace hx
