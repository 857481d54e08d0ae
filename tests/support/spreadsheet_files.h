#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <utility>
#include <vector>

// Reading exported files back, independently of the code that writes them.
namespace hx::test {

// RFC 4180 records of a CSV text; every record ends with CRLF.
std::vector<QStringList> ParseCsv(const QString& text);

// The records of a CSV file that starts with a UTF-8 byte-order mark; fails the test when
// the mark is missing.
std::vector<QStringList> ReadCsvFile(const QString& path);

// A cell of a workbook's first sheet as a spreadsheet shows it.
struct XlsxCell {
  QString text;        // a date cell as YYYY/MM/DD
  bool date = false;   // a number cell in the format yyyy/mm/dd
  bool wraps = false;  // its format wraps text
};

struct XlsxSheet {
  std::map<std::pair<int, int>, XlsxCell> cells;  // by (row, column) from 0
  std::map<int, double> widths;                   // of the columns given one, from 0
};

// The first sheet of a workbook, read from its XML (unzip -p). Fails the test for a cell
// that holds a formula, or is neither a shared-string cell nor a date cell.
XlsxSheet ReadXlsxSheet(const QString& path);

// The texts of its cells.
std::map<std::pair<int, int>, QString> ReadXlsxCells(const QString& path);

// The same as rows of `columns` cells each, an absent cell empty.
std::vector<QStringList> ReadXlsxRows(const QString& path, int columns);

// What a spreadsheet shows of a CSV field that the writer guarded: the leading quote stays.
QString CsvGuarded(const QString& text);

}  // namespace hx::test
