#pragma once

#include "common/table_export.h"
#include "export/employee_export.h"
#include "support/test_db.h"

#include <QString>

#include <vector>

// New hires and stored employees of the employee fixture's code tables, and the files the
// real export writes for them.
namespace hx::test::importing {

// A valid national ID: region `letter`, sex 1 or 2, a seven-digit serial.
QString NationalId(char letter, int sex, int serial);

// Employee `serial` as the record holds it (one value per RecordFields() entry): every
// field the window edits filled with codes of the fixture's tables, dates stored, a remark
// of two lines with a quote and a comma.
std::vector<QString> EmployeeValues(int serial);

// Inserts employees `from` … `to` of `branch` in one statement, numbered branch + 4 digits
// of the serial, on the books.
void StoreEmployees(const TempInstall& install, const QString& branch, int from, int to);

// The export's table of new hires `from` … `to` (no stored number), as the real export
// writes it with the database's code lists.
ExportTable NewHireTable(Gateway& gateway, int from, int to);

// The whole stored row of an employee, every column in the order of SELECT *.
std::vector<std::optional<QString>> StoredRow(const TempInstall& install, const QString& branch,
                                              const QString& storedEmpNo);

int CountEmployees(const TempInstall& install, const QString& branch = QString());

}  // namespace hx::test::importing
