#pragma once

#include "import/sheet.h"

#include <QString>

// The first sheet of an XLSX workbook: shared and inline strings, numbers, booleans, formula
// results and date cells (a number in a date format, or an ISO date cell). Formulas are not
// evaluated; their cached result is read.
namespace hx::import {

// A text as a workbook holds it, with each `_xHHHH_` turned into the character HHHH in one
// pass from left to right, so `_x005F_` is a plain underscore that escapes nothing after it.
QString XlsxUnescaped(const QString& text);

// Whether a number format code shows a date (a year, month-day or day part outside quoted
// text and brackets).
bool IsDateFormatCode(const QString& code);

// The date of a spreadsheet date serial (its whole days; a time of day is dropped), in the
// 1900 system with its phantom 29 February 1900, or the 1904 system.
QDate SerialDate(double serial, bool system1904);

// Throws FileError when the file cannot be read or is no workbook.
Sheet ReadXlsxFile(const QString& path);

}  // namespace hx::import
