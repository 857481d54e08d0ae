#pragma once

#include "record/employee_record.h"

#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

// What the maintenance window computes without any widget: statements, numbering,
// field checks and the photo fit.
namespace hx::employee {

// Clock readings for the audit columns: "YYYYMMDD" and "HHMMSS". Each value is read when
// it is composed: date, time, date, time, in the order of the columns.
struct AuditClock {
  std::function<QString()> date;
  std::function<QString()> time;
};
AuditClock SystemClock();

// The INSERT of a new employee with the stored number `storedEmpNo`.
QString ComposeInsert(const EmployeeFields& f, const QString& branch, const QString& storedEmpNo,
                      const QString& userId, const AuditClock& clock);
// The UPDATE of the employee shown as f.EMP_NO.
QString ComposeUpdate(const EmployeeFields& f, const QString& branch, const QString& userId,
                      const AuditClock& clock);

// Stored number that follows `highest` (the branch's highest number, empty when none).
QString NextEmployeeNumber(const QString& branch, const QString& highest);

// One row: the branch's MAX(EMP_NO), then the highest of the numbers whose serial has at
// least 5, 6, 7 and 8 characters. Text order is the serial's numeric order only among
// serials of one length, and "0110000" sorts before "019999". Each maximum is read from
// the numbering index of the schemas (branch, NumberLengthClass(), number) in a few steps,
// however many employees the branch has.
QString HighestNumbersSql(const QString& branch);
// The length class of EMP_NO as the numbering index holds it: 10, 9, 8 or 7 for a number of
// at least that many characters (LIKE '__________%' …), 6 for any other.
QString NumberLengthClass();
// The branch's highest number by the serial's numeric order, from that row: the maximum of
// the longest serials there are. Empty when the branch has no employee.
QString HighestByNumericOrder(const std::vector<QString>& maxima);

// SELECT COUNT(*) of other employees holding the (trimmed) identity number.
QString IdNumberCountSql(const QString& idNo, const QString& branch, const QString& shownEmpNo);

// The employee list of the branch under the two status boxes.
QString EmployeeListSql(const QString& branch, bool onDuty, bool offDuty);

// DELETE of the stored number `storedEmpNo`.
QString DeleteEmployeeSql(const QString& storedEmpNo, const QString& branch);

// Caption of labSTATUS_CODE for a status code.
QString StatusCaption(const QString& statusCode);

// Contract length in whole months; start and end are ROC date texts.
int ContractMonths(const QString& start, const QString& end);

// 0-based position, in UTF-16 units (QChar), of the first character refused by the no-Chinese
// rule, nullopt when none. Characters are judged per code point: a double-byte Big5 character
// and a character with no Big5 form at all (a lone surrogate included) are refused.
// Every character outside the BMP is refused, so the position is also the code-point count.
std::optional<int> CheckNoChinese(const QString& text);

// True for an empty/blank text or an ordinary signed decimal number with blanks around it:
// an optional sign, ASCII digits with at most one decimal point, and at least one digit.
bool IsNumericText(const QString& text);

// Whether the leaving rule of `field` refuses `text`, the field's text as the form holds it
// (a date as typed or shown). A zip look-up never refuses, nor does a field without a rule.
bool RefusesEntry(const RecordField& field, const QString& text);
// Title of the box that tells a refusal of `rule`: "檢查" for the no-Chinese rule, else "注意".
QString RefusalTitle(EntryRule rule);
// The first field of `order` (indexes into RecordFields()) whose value its leaving rule
// refuses; nullopt when all pass. A save runs this, whichever way it started, so that no value
// reaches the database that leaving its field would have refused.
std::optional<size_t> FirstRefusedField(const EmployeeFields& values,
                                        std::span<const size_t> order);

// The fixed postal code of an address ("300", "600"), nullopt when it must be looked up.
// An empty address is not looked up at all; that is the caller's test.
std::optional<QString> FixedZipCode(const QString& address);
// The HXC11 look-up for an address, by its first five characters (code points).
QString ZipLookupSql(const QString& address);

// Where a photo of natural size (width, height) stands inside a frame, all in twips.
struct PhotoPlacement {
  double left, top, width, height;
};
PhotoPlacement FitPhoto(double frameWidth, double frameHeight, double photoWidth,
                        double photoHeight);

// The status line for a companion program or document (`what`, e.g. "列印程式") at `path`
// that is missing or could not be started; the path is shown without its "..".
enum class Companion { Missing, NotStarted };
QString CompanionStatus(Companion problem, const QString& what, const QString& path);

}  // namespace hx::employee
