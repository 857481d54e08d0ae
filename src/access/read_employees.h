#pragma once

#include "data/result_set.h"

#include <QString>

#include <vector>

// Which employees a query read, as the application server tells it for the access log of
// the statements it runs for a user; no database and no widgets.
namespace hx::access {

struct EmployeeRead {
  QString branch;       // empty when the statement does not tell
  QString storedEmpNo;  // branch code and serial, as stored
  bool operator==(const EmployeeRead&) const = default;
};

struct ReadEmployees {
  // Each employee once, in the order the result first names them.
  std::vector<EmployeeRead> employees;
  // The result holds personal columns of HXM01 rows it does not name (no EMP_NO column and
  // no EMP_NO condition): the server logs one row for the branch with EMP_NO "*".
  bool unidentified = false;
};

// The employees whose HXM01 rows `sql` read, judged from the statement and its `result`:
// - a statement that does not name HXM01 reads none;
// - a result with an EMP_NO column: those of its rows (with its BRANCH column, else the
//   statement's BRANCH='…' condition);
// - else, when the result has rows, the numbers of the statement's EMP_NO = '…' and
//   EMP_NO IN ('…', …) conditions;
// - else a result with rows and a personal column of the record table is unidentified;
//   counts and maxima read no one's data.
ReadEmployees EmployeesRead(const QString& sql, const ResultSet& result);

}  // namespace hx::access
