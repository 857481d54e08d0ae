#pragma once

#include "common/table_export.h"
#include "import/import_plan.h"

#include <QString>

#include <span>
#include <vector>

// Employee fields as the record table describes them, stored employees made up for a test,
// and the sheet the employee export writes for them; no test framework, so the benchmark
// builds the same files.
namespace hx::import::fixture {

// The fields of HXM01 the maintenance window edits, with the window's limits and rules.
std::vector<ImportColumn> Columns();
// Index of `column` among Columns(); aborts when there is none.
size_t Field(const char* column);

// A valid national ID of region `letter`, sex 1 or 2 and serial (seven digits).
QString NationalId(char letter, int sex, int serial);

// Employee `serial` of `branch`: every field filled, codes from the lists, dates stored,
// a remark of two lines, a text with an _xHHHH_ in it.
StoredRecord Employee(const QString& branch, int serial);
std::vector<StoredRecord> Employees(const QString& branch, int count);

// The table the export writes: 員工編號, codes with their description beside, ROC dates with
// the Gregorian copy beside, the photo path left out. `dateCells`: the Gregorian copies as
// XLSX date cells.
ExportTable ExportLayout(std::span<const StoredRecord> employees, bool dateCells = false);

}  // namespace hx::import::fixture
