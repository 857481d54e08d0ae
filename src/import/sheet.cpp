/*
 * Chooses the reader by file suffix and names columns the spreadsheet way.
 */
#include "import/sheet.h"

#include "import/csv_reader.h"
#include "import/xlsx_reader.h"

namespace hx::import {

Sheet ReadSheetFile(const QString& path) {
  if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) return ReadCsvFile(path);
  return ReadXlsxFile(path);
}

QString ColumnLetters(size_t column) {
  QString name;
  // Column 27 starts as n = 28: B, then n = 1: A, giving "AB".
  for (size_t n = column + 1; n > 0; n = (n - 1) / 26) {
    name.prepend(QChar(u'A' + static_cast<char16_t>((n - 1) % 26)));
  }
  return name;
}

}  // namespace hx::import
