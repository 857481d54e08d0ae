#pragma once

#include <QString>

#include <string>
#include <string_view>

// Widget-free part of the employee query window: the statement and the cell texts.
namespace hx::query {

// Header format of the result grid; each header's width, trailing blanks included, sets its
// column's initial width.
QString ResultFormat();
constexpr int kResultColumns = 10;
// Result grid columns.
enum ResultColumn : int {
  kColRowNumber = 0,
  kColMark = 1,
  kColBranch = 2,
  kColBranchName = 3,
  kColEmpNo = 4,
  kColName = 5,
  kColJobTitle = 6,
  kColArriDate = 7,
  kColOffDate = 8,
  kColStatus = 9,
};

struct QueryCriteria {
  QString branch;   // of the signed-in user
  QString empNo;    // number box, as typed
  QString nameChi;  // name box, as typed
  bool onDuty = true;
  bool offDuty = false;
};

// True when the branch, the number and the name are all empty: there is nothing to search by.
bool NoCriteria(const QueryCriteria& c);

// The sequence number written after the branch code: the number that leads `text` (blanks
// skipped; a text that does not begin with a number reads as 0), rounded to a whole number
// and written with at least four digits. "12" gives "0012", "A12" "0000", "12345" "12345".
QString NumberPart(const QString& text);

// The query statement for the criteria.
QString EmployeeQuerySql(const QueryCriteria& c);

// The status column as shown: "1", "2" and "3" with their captions, anything else as read.
QString StatusText(const QString& cell);
// The same for a UTF-8 cell, appended to `out`.
void AppendStatusText(std::string_view cell, std::string& out);

}  // namespace hx::query
