#pragma once

#include "import/sheet.h"

#include <QDate>
#include <QString>

#include <span>

// Dates in an imported sheet, ROC or Gregorian, per column.
//
// Shapes of a text (blanks around it are ignored; the separators are "/", "-", "." and the
// 年 月 日 of a written date):
//   ROC        y/m/d with a year of 1 to 3 digits (65/8/9, 065.08.09, 100/01/01, 65年8月9日),
//              or digits alone: YMMDD, YYMMDD, YYYMMDD (50809, 650809, 1000101, 0650809)
//   Gregorian  yyyy/m/d with a four-digit year (1976/08/09, 1976-8-9), or YYYYMMDD
//              (19760809); an XLSX date cell is a date whatever the column says
// Month and day come after the year: a year written last (09/08/1976) is refused, since
// day/month and month/day cannot be told apart. A Gregorian year is always four digits:
// a two-digit Gregorian year is never guessed into a century.
//
// Each column is read in the form the clerk names for it, or in the form found in it:
//   Roc, Gregorian  every text must have that shape.
//   Detect          the column's texts decide: all ROC-shaped → ROC; all Gregorian → Gregorian;
//                   both (a "mixed" column) → each text by its shape, except the texts that
//                   a mixed column cannot place, which are refused as readable two ways:
//                   a ROC year of one or two digits (65/08/09, 650809: ROC 65 or 1965?).
//                   In any detected column, seven digits starting 19 or 20 (2010101) are
//                   refused as well: ROC year 201 is the year 2112, and the digits read far
//                   more likely as a Gregorian date missing a digit (2010/1/01).
// A date must be a real day from 1 January 1911 (ROC year 0) to the end of ROC year 999, the
// range of the maintenance window's date fields.
namespace hx::import {

enum class DateForm { Detect, Roc, Gregorian };

// What a column turned out to hold.
enum class FoundDateForm { None, Roc, Gregorian, Mixed };

// The name shown in the preview: "民國", "西元", "民國與西元", "（無日期）".
QString FoundDateFormName(FoundDateForm form);

// The form found in a column's cells (date cells and empty texts do not count).
FoundDateForm DetectDateForm(std::span<const SheetCell* const> cells);

struct DateRead {
  QString stored;  // YYYYMMDD; empty for an empty cell or a refusal
  QString error;   // why refused (Traditional Chinese); empty when read
  bool ok() const { return error.isEmpty(); }
};

// One cell of a column read in `form` (Detect: the column's `found` form decides).
DateRead ReadDate(const SheetCell& cell, DateForm form, FoundDateForm found);

}  // namespace hx::import
