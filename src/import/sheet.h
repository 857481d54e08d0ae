#pragma once

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

// A sheet of cells as read from a CSV or XLSX file, before any meaning is given to it.
namespace hx::import {

struct SheetCell {
  QString text;               // as the file holds it; a date cell as YYYY/MM/DD
  std::optional<QDate> date;  // an XLSX number cell in a date format
};

struct SheetRow {
  int number = 0;  // the row as a spreadsheet numbers it, the header being row 1
  std::vector<SheetCell> cells;

  const SheetCell* cell(size_t column) const {
    return column < cells.size() ? &cells[column] : nullptr;
  }
};

enum class SourceFormat { Csv, Xlsx };

struct Sheet {
  SourceFormat format = SourceFormat::Csv;
  QString encoding;            // "UTF-8" or "Big5" for CSV; empty for XLSX
  std::vector<SheetRow> rows;  // the header row first; rows with no text at all are left out
};

// Reads `path` as CSV when it ends in ".csv" (any case), else as XLSX. Throws FileError
// (reason in Traditional Chinese) when the file cannot be read or is no such file.
Sheet ReadSheetFile(const QString& path);

// "A", "B", … "Z", "AA": the column as a spreadsheet names it, from 0.
QString ColumnLetters(size_t column);

}  // namespace hx::import
