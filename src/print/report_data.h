#pragma once

#include "access/masking.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace hx {
class Gateway;
}

// What the print program reads for its two reports, without any painting.
namespace hx::print {

// Status boxes as in the maintenance window: both or neither admit every status.
struct StatusFilter {
  bool onDuty = true;
  bool offDuty = false;
};
// "在籍", "未在籍" or "全部".
QString FilterCaption(const StatusFilter& filter);
// "在籍" (1), "未在籍" (2), "留職停薪" (3); another code as it is.
QString StatusText(const QString& statusCode);
// A stored YYYYMMDD date as ROC YYY/MM/DD; empty stays empty.
QString RocDate(const QString& stored);

struct RosterRow {
  QString storedEmpNo;  // branch and serial
  QString empNo;        // as the screens show it, from the third character
  QString name;
  QString jobTitle;  // description of the job-title code
  QString arrival;   // ROC date
  QString status;    // StatusText
  QString tel;       // TEL_CONT, or the mobile number when that is empty
};

// The branch's employees under the filter, by number. Throws DatabaseError.
std::vector<RosterRow> ReadRoster(Gateway& gateway, const QString& branch,
                                  const StatusFilter& filter);

struct CardField {
  QString label;
  QString value;
  bool wide = false;  // takes the card's whole width
};

struct EmployeeCard {
  QString storedEmpNo;
  QString empNo;  // shown form
  QString name;
  std::vector<CardField> fields;
  QString photoPath;
};

// The query of ReadCards: per card line its column, a code's description, an address's
// postal code, and the photo path last.
QString CardsSql(const QString& branch, const StatusFilter& filter,
                 const std::optional<QString>& storedEmpNo);

// Every field of the branch's employees under the filter, code descriptions and ROC dates,
// the masked fields as `viewer` sees them; only `storedEmpNo` when given. Throws
// DatabaseError.
std::vector<EmployeeCard> ReadCards(Gateway& gateway, const QString& branch,
                                    const StatusFilter& filter,
                                    const std::optional<QString>& storedEmpNo = std::nullopt,
                                    const access::Viewer& viewer = {});

// "01 台北總公司"; the code alone when the branch has no name. Throws DatabaseError.
QString BranchCaption(Gateway& gateway, const QString& branch);

}  // namespace hx::print
