#pragma once

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace hx {
class Gateway;
}

// Personnel actions (人事異動) without a window: leaving, unpaid leave, return, transfer and
// promotion, each one HXT02 row and its change to HXM01, recorded, applied on their date and
// cancelled. Every change goes as one Gateway AtomicBatch, whose statements compare the
// employee as read: of two clerks acting on one employee at once, one is refused.
namespace hx::actions {

inline constexpr char kProgramCode[] = "HX30210";

enum class Kind { Promotion, Transfer, Leave, UnpaidLeave, Return };

// HXT02.CHG_TYPE: "1" 升遷 and "2" 調職 as the rows recorded before this program, then
// "3" 離職, "4" 留職停薪, "5" 復職.
QString KindCode(Kind kind);
std::optional<Kind> KindOfCode(const QString& code);
QString KindCaption(Kind kind);

// The columns of HXM01 that personnel actions change, as stored (nullopt: NULL).
struct PersonnelState {
  std::optional<QString> status;
  std::optional<QString> offDate;
  std::optional<QString> offType;
  std::optional<QString> jobTitle;
  std::optional<QString> empType;
  bool operator==(const PersonnelState&) const = default;
};

struct Employee {
  QString empNo;
  QString branch;
  QString name;
  PersonnelState state;
  qint64 chgSeq = 0;  // HXM01.CHG_SEQ as read
};

// One HXT02 row. A column of the pairs is changed by the action when its new value is not
// NULL; the old values of a pending action are filled in when it is applied.
struct Action {
  QString branch;  // the branch that recorded it
  QString empNo;
  QString chgDate;  // YYYYMMDD
  QString chgType;
  std::optional<Kind> kind;   // nullopt: a code this program does not know
  std::optional<qint64> seq;  // nullopt: recorded before this program
  bool applied = true;
  QString appliedDate;
  QString endDate;
  QString remark;
  PersonnelState before;
  PersonnelState after;
};

// What a clerk asks for. Dates are YYYYMMDD; empty texts are not given.
struct Request {
  Kind kind = Kind::Leave;
  QString date;
  QString endDate;   // unpaid leave: the expected end
  QString offType;   // leaving: the reason, a code of HXC13
  QString jobTitle;  // transfer, promotion: the new title (HXC08)
  QString empType;   // transfer, promotion: the new employment type (HXC06), optional
  QString remark;
};

// Who records: the audit columns and HXT02.BRANCH.
struct Clerk {
  QString userId;
  QString branch;
};

struct Refusal {
  QString text;
  QString title;  // "注意" for missing input, "檢查" otherwise
  // The employee is no longer as read: another user acted meanwhile.
  bool stale = false;
};

struct Outcome {
  bool done = false;
  bool inEffect = false;           // done and already applied (dated today or earlier)
  std::optional<Refusal> refusal;  // why not done, unless remote mode has shown it
};

// A typed ROC date (YYMMDD, YYYMMDD, slashes allowed) or a Gregorian YYYYMMDD as
// YYYYMMDD; nullopt when it is no date.
std::optional<QString> ParseDate(const QString& typed);
// YYYYMMDD as the screens show it (YYY/MM/DD).
QString ShownDate(const QString& stored);
QString StoredDate(const QDate& date);

// The employee by full number; nullopt when there is none. Throws DatabaseError.
std::optional<Employee> ReadEmployee(Gateway& gateway, const QString& empNo);
// The employee's actions by date and order of recording. Throws DatabaseError.
std::vector<Action> ReadActions(Gateway& gateway, const QString& empNo);

// The state `request` gives from `from`, or why it cannot apply there.
struct Effect {
  std::optional<PersonnelState> after;
  std::optional<Refusal> refusal;
};
Effect EffectOf(const PersonnelState& from, const Action& action);
// The action a request makes, before it is stored.
Action ActionOf(const Request& request);
// The state once the pending actions of `actions` are applied to `current`.
PersonnelState Projected(const PersonnelState& current, const std::vector<Action>& actions);

// Records `request` for `empNo`: applied at once when dated `today` or earlier, else kept
// until its date. Due actions of the employee are applied first. Throws DatabaseError.
Outcome Record(Gateway& gateway, const QString& empNo, const Request& request, const QDate& today,
               const Clerk& clerk);

// Cancels the employee's action recorded as `seq`: a pending one, or the latest one,
// restoring what it changed. Throws DatabaseError.
Outcome Cancel(Gateway& gateway, const QString& empNo, qint64 seq);
// The action `Cancel` takes for the date `date` (YYYYMMDD): the latest recorded that day.
std::optional<qint64> ActionOnDate(const std::vector<Action>& actions, const QString& date);

struct DueReport {
  int applied = 0;
  QStringList problems;  // actions that could not take effect, and why
};
// Applies every pending action dated `asOf` or earlier, of the employees of `branch` (empty:
// every branch), each exactly once, also when several runners start at once. Throws
// DatabaseError.
DueReport ApplyDue(Gateway& gateway, const QDate& asOf, const QString& branch = QString());
// ApplyDue for the client's start-up: nothing is shown or thrown, a failure leaves the
// actions for the next runner. Returns how many took effect.
int ApplyDueQuietly(Gateway& gateway, const QDate& asOf, const QString& branch);
// The same for one employee.
DueReport ApplyDueFor(Gateway& gateway, const QString& empNo, const QDate& asOf);

// "在籍", "未在籍", "留職停薪" for a STATUS_CODE; the code itself otherwise.
QString StatusCaption(const std::optional<QString>& status);
// "職稱 06 → 04" and the like: what the action changed (or will change).
QString ChangeText(const Action& action, const PersonnelState& before);

}  // namespace hx::actions
