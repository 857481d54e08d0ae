#pragma once

#include "data/result_set.h"
#include "employee/employee_logic.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace hx {
class Gateway;
}

namespace hx::employee {

// One row of the employee list: the name as listed, the job title and the stored number.
struct ListedEmployee {
  QString name, jobTitle, storedEmpNo;
};

// What refuses a save before anything is written.
enum class SaveRefusal { None, NoName, NoIdNumber, IdNumberTaken };

// The employee records of one branch, read and written through the gateway; no widgets.
// Every call may throw DatabaseError.
class EmployeeStore {
 public:
  EmployeeStore(Gateway& gateway, QString branch, QString userId);

  // A new employee's number is tried this often when another client took it meanwhile.
  static constexpr int kInsertAttempts = 10;

  // The branch's employees under the two status boxes, in number order.
  std::vector<ListedEmployee> LoadList(bool onDuty, bool offDuty);
  // The same rows as the list query returns them (name, job title, stored number, …),
  // untrimmed: the grid shows them from the result itself.
  ResultSet LoadListRows(bool onDuty, bool offDuty);
  // The stored values of one employee, one per RecordFields() entry, as read (trimmed);
  // empty texts when there is no such employee.
  std::vector<QString> LoadEmployee(const QString& storedEmpNo);

  // The checks before a save of `fields`, in the order the user meets them.
  SaveRefusal CheckBeforeSave(const EmployeeFields& fields);
  // Saves `fields`: an update of the shown number, or an insert of a new one. True when
  // the record was written.
  bool Save(const EmployeeFields& fields, const AuditClock& clock,
            const std::function<void(const QString&)>& numberTried = {});
  // Inserts a new employee under the branch's next number; when another client takes that
  // number first, the next one is tried, up to kInsertAttempts. When an insert's outcome is
  // unknown (its reply was lost), our own row (number, ID number and audit stamp) is looked
  // for before any other number is tried. When even that cannot be asked, the insert is
  // remembered and a DatabaseError of FailureKind::OutcomeUnknown thrown; the next insert of
  // the same ID number looks for that row first and, when it is there, updates it instead.
  // `numberTried` hears each stored number as it is tried (the earlier row's number too).
  // The stored number, or nullopt when nothing was written.
  std::optional<QString> Insert(const EmployeeFields& fields, const AuditClock& clock,
                                const std::function<void(const QString&)>& numberTried = {});
  bool Update(const EmployeeFields& fields, const AuditClock& clock);

  // The message that refuses deleting `storedEmpNo` (leave, transfer or salary records
  // name it); empty when it may go.
  QString DeleteRefusal(const QString& storedEmpNo);
  // True when the statement was carried out.
  bool Delete(const QString& storedEmpNo);
  // The Chinese name stored for `storedEmpNo`; empty when there is no such employee.
  QString StoredName(const QString& storedEmpNo);

  // True when `storedEmpNo` is stored for the branch.
  bool NumberTaken(const QString& storedEmpNo);
  // The branch's highest stored number by the serial's numeric order; empty when none.
  QString HighestNumber();
  // Postal code of an address: the two fixed cities, else the first HXC11 match of its
  // first five characters; empty when none.
  QString LookupZipCode(const QString& address);

  const QString& branch() const { return branch_; }

 private:
  // True when `storedEmpNo` holds the row this client wrote: its ID number, user and
  // audit stamp.
  bool OwnRowStored(const QString& storedEmpNo, const QString& idNo, const QStringList& dates,
                    const QStringList& times);

  // An insert whose outcome could not be learnt, as it was written.
  struct Unsettled {
    QString stored, idNo;
    QStringList dates, times;
  };
  // The stored number of the unsettled insert when `fields` are a new employee of its ID
  // number and its row is there; otherwise it is forgotten.
  std::optional<QString> EarlierRow(const EmployeeFields& fields);

  Gateway& gateway_;
  QString branch_;
  QString userId_;
  std::optional<Unsettled> unsettled_;
};

}  // namespace hx::employee
