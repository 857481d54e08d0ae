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

// The cells of the first sheet of a workbook, by (row, column) from 0, read from its XML
// (unzip -p). Fails the test for a cell that is not a shared-string cell or holds a formula.
std::map<std::pair<int, int>, QString> ReadXlsxCells(const QString& path);

// The same as rows of `columns` cells each, an absent cell empty.
std::vector<QStringList> ReadXlsxRows(const QString& path, int columns);

// What a spreadsheet shows of a CSV field that the writer guarded: the leading quote stays.
QString CsvGuarded(const QString& text);

}  // namespace hx::test
