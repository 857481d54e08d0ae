#pragma once

#include "access/access_log.h"
#include "access/masking.h"
#include "common/table_export.h"
#include "record/code_list.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <span>
#include <vector>

namespace hx {
class Gateway;
}

// The list of employees as a table for a spreadsheet: every field of the record, codes with
// their descriptions, dates in ROC form with a Gregorian column beside each; no widgets.
namespace hx::employee {

// One employee as stored: the number and one value per RecordFields() entry, trimmed, a
// NULL as an empty text.
struct StoredEmployee {
  QString storedEmpNo;
  std::vector<QString> values;
};

// The code lists whose descriptions go beside the codes, by CodeTables() index.
using CodeLists = std::array<CodeList, kCodeTableCount>;

// The table of `employees`, in their order, under a header row of the fields' labels; the
// fields the record table keeps out of exports (the photo path) are left out, and the masked
// fields are as `viewer` sees them.
ExportTable EmployeeExportTable(std::span<const StoredEmployee> employees, const CodeLists& lists,
                                const access::Viewer& viewer = {});

// The stored records of the branch's employees `storedEmpNos`, in that order; a number that
// is no longer stored is left out. Throws DatabaseError.
std::vector<StoredEmployee> ReadStoredEmployees(Gateway& gateway, const QString& branch,
                                                const QStringList& storedEmpNos);

// The seven code lists as the database holds them now. Throws DatabaseError.
CodeLists ReadCodeLists(Gateway& gateway);

// Who exports: how they see the masked fields, and for whom the access rows are written.
struct Exporter {
  access::Viewer viewer;
  access::AccessContext context;
};

// Writes the employees `storedEmpNos` of the branch to `path` (".csv": CSV, else XLSX) and
// returns the number of employees written. One access row per employee in the file is
// written first, so that no file leaves without its record. Throws DatabaseError, or
// FileError when the file cannot be written (an existing file then stays as it was).
int ExportEmployees(Gateway& gateway, const QString& branch, const QStringList& storedEmpNos,
                    const QString& path, const Exporter& exporter);

// The file name an export offers: 員工基本資料_<branch>_<ROC date YYYMMDD>.xlsx.
QString DefaultExportName(const QString& branch, const QDate& day);

// The sheet of an XLSX export.
QString ExportSheetName();

}  // namespace hx::employee
