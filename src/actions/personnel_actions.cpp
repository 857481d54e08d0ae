/*
 * Records, applies and cancels dated changes to an employee's status, leaving data, title and
 * employment type, each kept as an HXT02 row beside the current values in HXM01. Record, Cancel
 * and ApplyDueFor share one path: read the employee and the history, decide in memory with
 * EffectOf, then send one atomic batch whose Where clauses repeat what was read. HXM01.CHG_SEQ
 * numbers the actions and moves on with each recording and cancelling, so a batch built on an
 * older reading no longer matches. Carried then tells whether the batch took hold. ApplyDue picks
 * the employees with due rows and hands each to ApplyDueFor, which Record also runs first.
 */
#include "actions/personnel_actions.h"

#include "common/dates.h"
#include "common/message_service.h"
#include "data/database_error.h"
#include "data/gateway.h"
#include "data/query_helpers.h"

#include <QDateTime>
#include <QScopeGuard>

#include <algorithm>
#include <functional>

namespace hx::actions {
namespace {

const QString kNotice = QStringLiteral("注意");
const QString kCheck = QStringLiteral("檢查");

// Text values enter the statements through here, quotes included, so a caller must not add its
// own.
QString Q(const QString& text) {
  return QLatin1Char('\'') + DoubledQuotes(text) + QLatin1Char('\'');
}
QString Opt(const std::optional<QString>& v) { return v ? Q(*v) : QStringLiteral("NULL"); }
// In SQL a comparison with NULL by "=" is never true. Without the Is Null form, an employee whose
// column is NULL would never match the values read and each change would be refused as stale.
QString Is(const QString& column, const std::optional<QString>& v) {
  return v ? column + QLatin1Char('=') + Q(*v) : column + QStringLiteral(" Is Null");
}

// The HXM01 columns of PersonnelState, with their HXT02 pairs.
struct Column {
  const char* master;
  const char* oldColumn;
  const char* newColumn;
  // The member pointer lets one loop reach the same column in an employee's state and in an
  // action's before and after.
  std::optional<QString> PersonnelState::*member;
  const char* caption;
};
// The order here is the order of the SET lists and of the parts in ChangeText. ReadEmployee and
// ReadActions fill the same members by position, so a column added here must be added to their
// Select lists too.
const Column kColumns[] = {
    {"STATUS_CODE", "STATUS_OLD", "STATUS_NEW", &PersonnelState::status, "狀態"},
    {"OFF_DATE", "OFF_DATE_OLD", "OFF_DATE_NEW", &PersonnelState::offDate, "離職日期"},
    {"OFF_TYPE", "OFF_TYPE_OLD", "OFF_TYPE_NEW", &PersonnelState::offType, "離職原因"},
    {"JOB_TITLE", "JOB_TITLE_OLD", "JOB_TITLE_NEW", &PersonnelState::jobTitle, "職稱"},
    {"EMP_TYPE", "EMP_TYPE_OLD", "EMP_TYPE_NEW", &PersonnelState::empType, "身份別"},
};

QString Col(const char* name) { return QString::fromLatin1(name); }

// Having a value is what counts, not the text: an empty text is a change to empty, while nullopt
// leaves the column alone. An action therefore cannot set a column to NULL.
bool Touches(const Action& a, const Column& c) { return (a.after.*c.member).has_value(); }

Refusal Changed() {
  return {QStringLiteral("此員工的資料已被其他使用者變更，請重新整理"), kCheck, true};
}

Outcome Refused(Refusal r) { return Outcome{false, false, std::move(r)}; }

qint64 SeqOf(const QString& text) { return static_cast<qint64>(NumberValue(text)); }

// The four columns are compared as ReadActions stored them, untrimmed. Callers add the APPLIED
// test, which keeps the statement off a row whose state has changed since.
QString KeyClause(const Action& a) {
  return QStringLiteral(" Where BRANCH=") + Q(a.branch) + QStringLiteral(" And EMP_NO=") +
         Q(a.empNo) + QStringLiteral(" And CHG_DATE=") + Q(a.chgDate) +
         QStringLiteral(" And CHG_TYPE=") + Q(a.chgType);
}

// CHG_SEQ must still be the number read. If two clerks both read 7, the first moves it to 8 and
// the second's clause, still asking for 7, matches no row.
QString EmployeeClause(const Employee& e) {
  return QStringLiteral(" Where EMP_NO=") + Q(e.empNo) + QStringLiteral(" And CHG_SEQ=") +
         QString::number(e.chgSeq);
}

// Whether the batch just run was carried out: its count, or where none was told what the
// database now holds.
bool Carried(const Gateway& gateway, const std::function<bool()>& readBack) {
  const qint64 rows = gateway.LastRowCount();
  // A count of zero already means not carried out; readBack, which costs another query, runs only
  // for a negative count.
  return rows < 0 ? readBack() : rows > 0;
}

// Table and column go into the SQL unquoted, so they must be fixed names from the code, never
// input.
bool Exists(Gateway& gateway, const QString& table, const QString& column, const QString& code) {
  return NumberValue(QueryValue(gateway, QStringLiteral("Select COUNT(*) From ") + table +
                                             QStringLiteral(" Where ") + column + QLatin1Char('=') +
                                             Q(code))) > 0;
}

QString NowDate() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd")); }
QString NowTime() { return QDateTime::currentDateTime().toString(QStringLiteral("HHmmss")); }

// Later in the employee's history: by date, then by order of recording (rows recorded
// before this program first).
bool Before(const Action& a, const Action& b) {
  // Text order equals date order because the dates are eight digits with the year first: 20240131
  // sorts before 20240201. The other date comparisons here rest on the same form.
  if (a.chgDate != b.chgDate) return a.chgDate < b.chgDate;
  return a.seq.value_or(-1) < b.seq.value_or(-1);
}

}  // namespace

QString KindCode(Kind kind) {
  switch (kind) {
    case Kind::Promotion:
      return QStringLiteral("1");
    case Kind::Transfer:
      return QStringLiteral("2");
    case Kind::Leave:
      return QStringLiteral("3");
    case Kind::UnpaidLeave:
      return QStringLiteral("4");
    case Kind::Return:
      return QStringLiteral("5");
  }
  return {};
}

// Tries KindCode on each kind, so the codes are written down once. A new kind must be added to
// this list, or its stored rows come back as unknown. The code is trimmed first; an empty one
// matches no kind.
std::optional<Kind> KindOfCode(const QString& code) {
  for (Kind k : {Kind::Promotion, Kind::Transfer, Kind::Leave, Kind::UnpaidLeave, Kind::Return})
    if (KindCode(k) == TrimValue(code)) return k;
  return std::nullopt;
}

QString KindCaption(Kind kind) {
  switch (kind) {
    case Kind::Promotion:
      return QStringLiteral("升遷");
    case Kind::Transfer:
      return QStringLiteral("調職");
    case Kind::Leave:
      return QStringLiteral("離職");
    case Kind::UnpaidLeave:
      return QStringLiteral("留職停薪");
    case Kind::Return:
      return QStringLiteral("復職");
  }
  return {};
}

// After the slashes are gone the length decides: eight characters are read as Gregorian, anything
// else as an ROC date. 2024/02/30 becomes 20240230 and is rejected by the calendar check;
// 113/02/29 becomes 1130229, seven characters, and is converted to 20240229.
std::optional<QString> ParseDate(const QString& typed) {
  const QString t = StripSlashes(TrimValue(typed));
  if (t.size() == 8) {
    const QDate d = QDate::fromString(t, QStringLiteral("yyyyMMdd"));
    if (!d.isValid()) return std::nullopt;
    return t;
  }
  if (!CheckRocDate(t)) return std::nullopt;
  return ToGregorianDate(t);
}

QString ShownDate(const QString& stored) { return FormatRocDate(ToRocDate(stored)); }

QString StoredDate(const QDate& date) { return date.toString(QStringLiteral("yyyyMMdd")); }

// NULL and blank both give an empty caption.
QString StatusCaption(const std::optional<QString>& status) {
  const QString s = TrimValue(status.value_or(QString()));
  if (s == QLatin1String("1")) return QStringLiteral("在籍");
  if (s == QLatin1String("2")) return QStringLiteral("未在籍");
  if (s == QLatin1String("3")) return QStringLiteral("留職停薪");
  return s;
}

std::optional<Employee> ReadEmployee(Gateway& gateway, const QString& empNo) {
  // Set up before the query so that the shared result is released on each way out, the early
  // return and an exception included.
  auto release = qScopeGuard([&] { gateway.ReleaseResult(); });
  gateway.OpenQuery(
      QStringLiteral("Select EMP_NO,BRANCH,NAME_CHI,STATUS_CODE,OFF_DATE,OFF_TYPE,JOB_TITLE,"
                     "EMP_TYPE,CHG_SEQ From HXM01 Where EMP_NO=") +
      Q(empNo));
  ResultSet& rs = gateway.SharedResult();
  if (rs.eof()) return std::nullopt;
  Employee e;
  e.empNo = rs.value(0).value_or(QString());
  e.branch = TrimValue(rs.value(1).value_or(QString()));
  e.name = TrimValue(rs.value(2).value_or(QString()));
  // Kept exactly as stored, NULL included, because AsRead compares these values with the columns
  // again. The positions follow the member order of PersonnelState.
  e.state = {rs.value(3), rs.value(4), rs.value(5), rs.value(6), rs.value(7)};
  e.chgSeq = SeqOf(rs.value(8).value_or(QStringLiteral("0")));
  return e;
}

std::vector<Action> ReadActions(Gateway& gateway, const QString& empNo) {
  auto release = qScopeGuard([&] { gateway.ReleaseResult(); });
  gateway.OpenQuery(
      QStringLiteral("Select BRANCH,EMP_NO,CHG_DATE,CHG_TYPE,CHG_SEQ,APPLIED,APPLIED_DATE,"
                     "END_DATE,REMK,STATUS_OLD,STATUS_NEW,OFF_DATE_OLD,OFF_DATE_NEW,OFF_TYPE_OLD,"
                     "OFF_TYPE_NEW,JOB_TITLE_OLD,JOB_TITLE_NEW,EMP_TYPE_OLD,EMP_TYPE_NEW From "
                     "HXT02 Where EMP_NO=") +
      Q(empNo));
  ResultSet& rs = gateway.SharedResult();
  std::vector<Action> out;
  for (; !rs.eof(); rs.moveNext()) {
    Action a;
    // The key columns stay untrimmed because KeyClause uses them to find this same row again.
    a.branch = rs.value(0).value_or(QString());
    a.empNo = rs.value(1).value_or(QString());
    a.chgDate = rs.value(2).value_or(QString());
    a.chgType = rs.value(3).value_or(QString());
    a.kind = KindOfCode(a.chgType);
    if (const auto seq = rs.value(4)) a.seq = SeqOf(*seq);
    // A NULL in APPLIED counts as applied, so a row that never had the flag is not taken for a
    // pending one and applied again.
    a.applied = TrimValue(rs.value(5).value_or(QStringLiteral("1"))) != QLatin1String("0");
    a.appliedDate = rs.value(6).value_or(QString());
    a.endDate = rs.value(7).value_or(QString());
    a.remark = TrimValue(rs.value(8).value_or(QString()));
    // The Select lists old and new values in pairs, so the old ones sit at the odd positions from
    // 9 and the new ones at the even positions from 10.
    a.before = {rs.value(9), rs.value(11), rs.value(13), rs.value(15), rs.value(17)};
    a.after = {rs.value(10), rs.value(12), rs.value(14), rs.value(16), rs.value(18)};
    out.push_back(std::move(a));
  }
  // Cancel takes the last element as the latest action, and ApplyDueFor the first pending one as
  // the next due, so both depend on this order. Rows of one date without a number compare equal
  // and stay as the database returned them.
  std::stable_sort(out.begin(), out.end(), Before);
  return out;
}

// Branch, employee number and sequence are left unset; Record fills the first two and passes the
// number to InsertAction. The applied flag keeps its default and says nothing yet, as InsertAction
// is told separately.
Action ActionOf(const Request& r) {
  Action a;
  a.kind = r.kind;
  a.chgType = KindCode(r.kind);
  a.chgDate = r.date;
  a.remark = TrimValue(r.remark);
  switch (r.kind) {
    case Kind::Leave:
      a.after.status = QStringLiteral("2");
      a.after.offDate = r.date;
      a.after.offType = TrimValue(r.offType);
      break;
    case Kind::UnpaidLeave:
      a.after.status = QStringLiteral("3");
      // The end date is only recorded and shown. The status changes back through a separate Return
      // action.
      a.endDate = r.endDate;
      break;
    case Kind::Return:
      a.after.status = QStringLiteral("1");
      // Empty text, not nullopt: with nullopt these columns would count as untouched and the
      // employee would come back still carrying the old leaving date and reason.
      a.after.offDate = QString();
      a.after.offType = QString();
      break;
    case Kind::Transfer:
    case Kind::Promotion:
      a.after.jobTitle = TrimValue(r.jobTitle);
      if (!TrimValue(r.empType).isEmpty()) a.after.empType = TrimValue(r.empType);
      break;
  }
  return a;
}

// Works in memory only and returns either a state or a refusal, never both. Record, Cancel,
// Projected and ApplyDueFor all judge by it, so a rule changed here holds for recording and for
// applying alike.
Effect EffectOf(const PersonnelState& from, const Action& action) {
  if (!action.kind)
    return {std::nullopt, Refusal{QStringLiteral("不明的異動類別 %1").arg(action.chgType), kCheck}};
  // A NULL or blank status becomes empty text, which none of the cases below allows.
  const QString status = TrimValue(from.status.value_or(QString()));
  bool allowed = false;
  switch (*action.kind) {
    case Kind::Leave:
    case Kind::Transfer:
    case Kind::Promotion:
      allowed = status == QLatin1String("1") || status == QLatin1String("3");
      break;
    case Kind::UnpaidLeave:
      allowed = status == QLatin1String("1");
      break;
    case Kind::Return:
      allowed = status == QLatin1String("2") || status == QLatin1String("3");
      break;
  }
  if (!allowed) {
    return {std::nullopt, Refusal{QStringLiteral("此員工%1時為「%2」，不能辦理%3！")
                                      .arg(ShownDate(action.chgDate), StatusCaption(from.status),
                                           KindCaption(*action.kind)),
                                  kCheck}};
  }
  // Columns the action does not touch carry over. A transfer to title 04 from status 1 and title
  // 06 gives status 1 and title 04.
  PersonnelState after = from;
  for (const Column& c : kColumns)
    if (Touches(action, c)) after.*c.member = action.after.*c.member;
  return {after, std::nullopt};
}

// Runs the pending actions in list order. With status 1 now and an unpaid leave pending, the
// result has status 3, so a later Return can be accepted today. A pending action that cannot take
// effect is passed over and the state goes on unchanged.
PersonnelState Projected(const PersonnelState& current, const std::vector<Action>& actions) {
  PersonnelState s = current;
  for (const Action& a : actions) {
    if (a.applied) continue;
    if (const Effect e = EffectOf(s, a); e.after) s = *e.after;
  }
  return s;
}

std::optional<qint64> ActionOnDate(const std::vector<Action>& actions, const QString& date) {
  std::optional<qint64> found;
  for (const Action& a : actions)
    if (a.chgDate == date && a.seq) found = a.seq;
  return found;
}

namespace {

// Covers what the request and the code tables can show by themselves and returns the first problem
// found. Whether the employee's status allows the action is left to EffectOf.
std::optional<Refusal> CheckRequest(Gateway& gateway, const Request& r) {
  if (r.date.isEmpty()) return Refusal{QStringLiteral("請輸入生效日期！"), kNotice};
  switch (r.kind) {
    case Kind::Leave:
      if (TrimValue(r.offType).isEmpty())
        return Refusal{QStringLiteral("請選擇離職原因！"), kNotice};
      if (!Exists(gateway, QStringLiteral("HXC13"), QStringLiteral("OFF_TYPE"),
                  TrimValue(r.offType)))
        return Refusal{QStringLiteral("離職原因「%1」不存在！").arg(TrimValue(r.offType)), kCheck};
      break;
    case Kind::UnpaidLeave:
      if (r.endDate.isEmpty()) return Refusal{QStringLiteral("請輸入預定復職日期！"), kNotice};
      if (r.endDate <= r.date)
        return Refusal{QStringLiteral("預定復職日期必須晚於留職停薪開始日期！"), kCheck};
      break;
    case Kind::Return:
      break;
    case Kind::Transfer:
    case Kind::Promotion:
      if (TrimValue(r.jobTitle).isEmpty())
        return Refusal{QStringLiteral("請選擇新職稱！"), kNotice};
      if (!Exists(gateway, QStringLiteral("HXC08"), QStringLiteral("JOB_TITLE"),
                  TrimValue(r.jobTitle)))
        return Refusal{QStringLiteral("職稱「%1」不存在！").arg(TrimValue(r.jobTitle)), kCheck};
      if (!TrimValue(r.empType).isEmpty() &&
          !Exists(gateway, QStringLiteral("HXC06"), QStringLiteral("EMP_TYPE"),
                  TrimValue(r.empType)))
        return Refusal{QStringLiteral("身份別「%1」不存在！").arg(TrimValue(r.empType)), kCheck};
      break;
  }
  // The limit is in bytes, not characters: 35 Chinese characters at two bytes each fill it exactly
  // and still pass.
  if (AnsiByteLength(TrimValue(r.remark)) > 70)
    return Refusal{QStringLiteral("備註最長 70 個字元（中文字算 2 個）！"), kCheck};
  return std::nullopt;
}

// SET list of the columns `a` changes, to the values `pick` gives.
QString SetList(const Action& a, const std::function<std::optional<QString>(const Column&)>& pick,
                const std::function<const char*(const Column&)>& name) {
  // Callers choose the values and the column names separately, so the same loop writes new values
  // to HXM01, puts old ones back, or fills the old-value columns of HXT02. It needs at least one
  // touched column, which every action from ActionOf has.
  QString set;
  for (const Column& c : kColumns) {
    if (!Touches(a, c)) continue;
    if (!set.isEmpty()) set += QLatin1Char(',');
    set += Col(name(c)) + QLatin1Char('=') + Opt(pick(c));
  }
  return set;
}

// " And" clauses: the changed columns of HXM01 hold `state`'s values; the status always,
// since whether an action may apply depends on it.
QString AsRead(const Action& a, const PersonnelState& state, const std::optional<QString>& status) {
  QString where = QStringLiteral(" And ") + Is(QStringLiteral("STATUS_CODE"), status);
  for (const Column& c : kColumns) {
    // Status was added above. Only touched columns are compared, so another user's edit to a
    // different column does not block the action. For a transfer away from title 06 at status 1
    // the clauses ask for STATUS_CODE='1' and JOB_TITLE='06'.
    if (!Touches(a, c) || c.member == &PersonnelState::status) continue;
    where += QStringLiteral(" And ") + Is(Col(c.master), state.*c.member);
  }
  return where;
}

// The change `a` makes to the employee as read; `seq` moves HXM01.CHG_SEQ on when given.
QString ApplyToMaster(const Employee& e, const Action& a, std::optional<qint64> seq = {}) {
  // Record passes a number because it is taking a new one. ApplyDueFor passes none, since the
  // action got its number when it was recorded.
  return QStringLiteral("Update HXM01 Set ") +
         SetList(
             a, [&](const Column& c) { return a.after.*c.member; },
             [](const Column& c) { return c.master; }) +
         (seq ? QStringLiteral(",CHG_SEQ=") + QString::number(*seq) : QString()) +
         EmployeeClause(e) + AsRead(a, e.state, e.state.status);
}

QString InsertAction(const Employee& e, const Action& a, qint64 seq, bool applied,
                     const QString& appliedDate, const Clerk& clerk) {
  // Columns and values are built as two parallel texts, so an entry added to one needs its partner
  // at the same place in the other.
  QString columns = QStringLiteral(
      "Insert Into HXT02 (BRANCH,EMP_NO,CHG_DATE,CHG_TYPE,REMK,ENTRY_ID,ENTRY_DATE,ENTRY_TIME,"
      "CHG_SEQ,APPLIED,APPLIED_DATE,END_DATE");
  QString values = QStringLiteral(") Values (") + Q(clerk.branch) + QLatin1Char(',') + Q(e.empNo) +
                   QLatin1Char(',') + Q(a.chgDate) + QLatin1Char(',') + Q(a.chgType) +
                   QLatin1Char(',') + Q(a.remark) + QLatin1Char(',') + Q(clerk.userId) +
                   QLatin1Char(',') + Q(NowDate()) + QLatin1Char(',') + Q(NowTime()) +
                   QLatin1Char(',') + QString::number(seq) + QLatin1Char(',') +
                   Q(applied ? QStringLiteral("1") : QStringLiteral("0")) + QLatin1Char(',') +
                   (applied ? Q(appliedDate) : QStringLiteral("NULL")) + QLatin1Char(',') +
                   (a.endDate.isEmpty() ? QStringLiteral("NULL") : Q(a.endDate));
  for (const Column& c : kColumns) {
    if (!Touches(a, c)) continue;
    columns += QLatin1Char(',') + Col(c.oldColumn) + QLatin1Char(',') + Col(c.newColumn);
    // For a pending action the old values stay NULL, because the employee may change before its
    // date; ApplyDueFor writes them when it applies the row.
    values += QLatin1Char(',') + (applied ? Opt(e.state.*c.member) : QStringLiteral("NULL")) +
              QLatin1Char(',') + Opt(a.after.*c.member);
  }
  return columns + values + QLatin1Char(')');
}

bool HasSeq(Gateway& gateway, const QString& empNo, qint64 seq) {
  return NumberValue(QueryValue(
             gateway, QStringLiteral("Select COUNT(*) From HXT02 Where EMP_NO=") + Q(empNo) +
                          QStringLiteral(" And CHG_SEQ=") + QString::number(seq))) > 0;
}

}  // namespace

Outcome Record(Gateway& gateway, const QString& empNo, const Request& request, const QDate& today,
               const Clerk& clerk) {
  if (auto r = CheckRequest(gateway, request)) return Refused(*r);
  // Must run before the employee is read, because it can change both HXM01 and the APPLIED flags
  // that the checks below rely on.
  ApplyDueFor(gateway, empNo, today);
  const std::optional<Employee> e = ReadEmployee(gateway, empNo);
  if (!e) return Refused({QStringLiteral("查無員工 %1！").arg(empNo.mid(2)), kCheck});
  const std::vector<Action> actions = ReadActions(gateway, empNo);
  Action a = ActionOf(request);
  a.branch = clerk.branch;
  a.empNo = e->empNo;
  for (const Action& other : actions) {
    // Keeps dates from running backwards, so the new action becomes the last of the history and
    // cannot slip in before one already accepted. The same date is allowed.
    if (other.chgDate > a.chgDate) {
      return Refused({QStringLiteral("生效日期不可早於此員工最近一筆異動的日期 %1！")
                          .arg(ShownDate(other.chgDate)),
                      kCheck});
    }
    // These columns, with the employee number, are what KeyClause searches by; a second such row
    // would make it match two.
    if (other.chgDate == a.chgDate && other.chgType == a.chgType && other.branch == a.branch) {
      return Refused({QStringLiteral("此員工 %1 已有一筆「%2」異動！")
                          .arg(ShownDate(a.chgDate), KindCaption(request.kind)),
                      kCheck});
    }
  }
  // The request is judged on the state after the pending actions, not on today's, since it will
  // take effect after them.
  const PersonnelState before = Projected(e->state, actions);
  const Effect effect = EffectOf(before, a);
  if (effect.refusal) return Refused(*effect.refusal);
  // Only a transfer or promotion can arrive here unchanged. The other kinds set a status that
  // EffectOf does not accept as their starting point, so they always alter something.
  if (*effect.after == before) return Refused({QStringLiteral("職稱與身份別都沒有改變！"), kCheck});

  const bool now = a.chgDate <= StoredDate(today);
  const qint64 seq = e->chgSeq + 1;
  QStringList statements;
  if (now) {
    statements << ApplyToMaster(*e, a, seq);
  } else {
    // A future action leaves the employee's values alone, but the number is still taken under the
    // CHG_SEQ condition, so two clerks cannot both record on the same reading.
    statements << QStringLiteral("Update HXM01 Set CHG_SEQ=") + QString::number(seq) +
                      EmployeeClause(*e);
  }
  // The Insert has no condition of its own; the check against the reading lies in the HXM01 update
  // placed before it in the same batch.
  statements << InsertAction(*e, a, seq, now, StoredDate(today), clerk);
  if (!gateway.ExecuteStatement(AtomicBatch(statements))) return {};
  if (!Carried(gateway, [&] { return HasSeq(gateway, empNo, seq); })) return Refused(Changed());
  return Outcome{true, now, std::nullopt};
}

Outcome Cancel(Gateway& gateway, const QString& empNo, qint64 seq) {
  const std::optional<Employee> e = ReadEmployee(gateway, empNo);
  if (!e) return Refused({QStringLiteral("查無員工 %1！").arg(empNo.mid(2)), kCheck});
  const std::vector<Action> actions = ReadActions(gateway, empNo);
  // An action without a number never equals `seq`, so rows recorded without one cannot be
  // cancelled.
  const auto it =
      std::find_if(actions.begin(), actions.end(), [&](const Action& a) { return a.seq == seq; });
  if (it == actions.end()) return Refused(Changed());
  const Action& a = *it;
  if (!a.kind) return Refused({QStringLiteral("此筆異動的類別不明，不可以撤銷！"), kCheck});
  const qint64 next = e->chgSeq + 1;
  QStringList statements;
  if (!a.applied) {
    // The pending actions after it must still be able to take effect without it.
    PersonnelState s = e->state;
    for (const Action& p : actions) {
      if (p.applied || p.seq == seq) continue;
      // With an unpaid leave and a Return both pending at status 1, taking out the leave would
      // have the Return start from status 1, which is refused. The Return has to be cancelled
      // first.
      const Effect effect = EffectOf(s, p);
      if (effect.refusal) {
        return Refused({QStringLiteral("撤銷後，%1 的「%2」將無法生效，請先撤銷該筆異動！")
                            .arg(ShownDate(p.chgDate), KindCaption(*p.kind)),
                        kCheck});
      }
      s = *effect.after;
    }
    // ApplyDueFor does not move HXM01.CHG_SEQ, so the employee clause would not notice a runner
    // that applied this action after it was read. The APPLIED='0' test does.
    statements << QStringLiteral("Delete From HXT02") + KeyClause(a) +
                      QStringLiteral(" And APPLIED='0' And CHG_SEQ=") + QString::number(seq);
    // Cancelling takes a number as well, so none is handed out twice: after action 8 is cancelled
    // HXM01 holds 9 and the next action gets 10.
    statements << QStringLiteral("Update HXM01 Set CHG_SEQ=") + QString::number(next) +
                      EmployeeClause(*e);
  } else {
    // Compares addresses, which works because `a` refers into `actions`. Putting back the old
    // values of an earlier action would overwrite what later ones did, so even a pending action
    // after it has to be cancelled first.
    if (&a != &actions.back()) {
      return Refused({QStringLiteral("只能撤銷尚未生效的異動，或最近一筆異動！"), kCheck});
    }
    for (const Column& c : kColumns) {
      // HXM01 must still hold what the action wrote. If it set title 04 and the employee now has
      // 05, restoring 06 would lose that later edit.
      if (Touches(a, c) && e->state.*c.member != a.after.*c.member) {
        return Refused({QStringLiteral("此員工的%1在這筆異動之後已經修改，不可以撤銷！")
                            .arg(QString::fromUtf8(c.caption)),
                        kCheck});
      }
    }
    statements << QStringLiteral("Delete From HXT02") + KeyClause(a) +
                      QStringLiteral(" And APPLIED='1' And CHG_SEQ=") + QString::number(seq);
    // Writes the old values back, a NULL again as NULL, provided HXM01 still holds the action's
    // new ones. An action that did not touch the status, such as a transfer, has none to compare,
    // so the status just read is used.
    statements << QStringLiteral("Update HXM01 Set ") +
                      SetList(
                          a, [&](const Column& c) { return a.before.*c.member; },
                          [](const Column& c) { return c.master; }) +
                      QStringLiteral(",CHG_SEQ=") + QString::number(next) + EmployeeClause(*e) +
                      AsRead(a, a.after, a.after.status ? a.after.status : e->state.status);
  }
  if (!gateway.ExecuteStatement(AtomicBatch(statements))) return {};
  // Here success means the row is gone, hence the negated check.
  if (!Carried(gateway, [&] { return !HasSeq(gateway, empNo, seq); })) return Refused(Changed());
  return Outcome{true, a.applied, std::nullopt};
}

DueReport ApplyDueFor(Gateway& gateway, const QString& empNo, const QDate& asOf) {
  DueReport report;
  const QString date = StoredDate(asOf);
  // Each round applies one action or finds another runner did; a bound keeps a record that
  // changes under every attempt from holding the runner.
  for (int round = 0; round < 64; ++round) {
    // Read afresh in each round, because the next action must be judged on the state the last one
    // left. Each round applies at most one action, so any beyond the bound wait for the next run.
    const std::optional<Employee> e = ReadEmployee(gateway, empNo);
    if (!e) return report;
    const std::vector<Action> actions = ReadActions(gateway, empNo);
    // The list is sorted, so this is the earliest pending action; when it is not yet due, none
    // after it is.
    const auto it =
        std::find_if(actions.begin(), actions.end(), [](const Action& a) { return !a.applied; });
    if (it == actions.end() || it->chgDate > date) return report;
    const Action& a = *it;
    const Effect effect = EffectOf(e->state, a);
    // Stops here instead of going on to later actions, which were accepted on the assumption that
    // this one comes first. The row stays pending and is tried again on the next run.
    if (effect.refusal) {
      report.problems << QStringLiteral("員工 %1 %2 的「%3」未生效：%4")
                             .arg(empNo.mid(2), ShownDate(a.chgDate),
                                  a.kind ? KindCaption(*a.kind) : a.chgType, effect.refusal->text);
      return report;
    }
    // Marks the row as applied and stores the employee's present values as its old ones, which
    // Cancel later restores. APPLIED='0' lets only one of several runners through.
    const QString claim = QStringLiteral("Update HXT02 Set APPLIED='1',APPLIED_DATE=") + Q(date) +
                          QLatin1Char(',') +
                          SetList(
                              a, [&](const Column& c) { return e->state.*c.member; },
                              [](const Column& c) { return c.oldColumn; }) +
                          KeyClause(a) + QStringLiteral(" And APPLIED='0'");
    if (!gateway.ExecuteStatement(AtomicBatch({claim, ApplyToMaster(*e, a)}))) {
      report.problems
          << QStringLiteral("員工 %1 %2 的異動未生效").arg(empNo.mid(2), ShownDate(a.chgDate));
      return report;
    }
    const bool applied = Carried(gateway, [&] {
      const std::vector<Action> now = ReadActions(gateway, empNo);
      return std::any_of(now.begin(), now.end(),
                         [&](const Action& x) { return x.seq == a.seq && x.applied; });
    });
    // Not carried out: another runner applied it, or the record changed meanwhile; the next
    // round reads again.
    if (applied) ++report.applied;
  }
  return report;
}

DueReport ApplyDue(Gateway& gateway, const QDate& asOf, const QString& branch) {
  QString sql = QStringLiteral(
                    "Select Distinct HXT02.EMP_NO From HXT02, HXM01 Where HXT02.APPLIED='0' "
                    "And HXT02.CHG_DATE<=") +
                Q(StoredDate(asOf)) + QStringLiteral(" And HXM01.EMP_NO=HXT02.EMP_NO");
  // The branch is the one the employee belongs to in HXM01, not the one that recorded the action.
  if (!branch.isEmpty()) sql += QStringLiteral(" And HXM01.BRANCH=") + Q(branch);
  sql += QStringLiteral(" Order By HXT02.EMP_NO");
  QStringList employees;
  {
    // The block ends before any action is applied: ApplyDueFor opens its own queries on the shared
    // result, so the numbers are copied out and the result released first.
    auto release = qScopeGuard([&] { gateway.ReleaseResult(); });
    gateway.OpenQuery(sql);
    for (ResultSet& rs = gateway.SharedResult(); !rs.eof(); rs.moveNext())
      employees << rs.value(0).value_or(QString());
  }
  DueReport report;
  for (const QString& empNo : employees) {
    // A refused action ends the work for its own employee only; its problem is collected and the
    // next employee follows. A DatabaseError ends the whole run.
    const DueReport one = ApplyDueFor(gateway, empNo, asOf);
    report.applied += one.applied;
    report.problems << one.problems;
  }
  return report;
}

namespace {

// Remote mode's failure boxes, kept from the user while the start-up applies what is due.
class Silent : public MessageService {
 public:
  MessageAnswer show(const QString&, const QString&, MessageIcon, MessageButtons buttons,
                     MessageAnswer) override {
    // A box with more than an Ok button is answered Cancel, so no question is agreed to on the
    // user's behalf.
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
  }
};

}  // namespace

int ApplyDueQuietly(Gateway& gateway, const QDate& asOf, const QString& branch) {
  Silent silent;
  MessageService* shown = &Messages();
  SetMessageService(&silent);
  // Declared after `silent` and so run before it is destroyed, on an exception too. Otherwise the
  // program would keep pointing at a message service that no longer exists.
  const auto restore = qScopeGuard([&] { SetMessageService(shown); });
  try {
    return ApplyDue(gateway, asOf, branch).applied;
  } catch (const DatabaseError&) {
    // The error may have left a result open on the gateway, which the rest of the start-up shares.
    gateway.ReleaseResult();
    return 0;
  }
}

// The earlier state comes from the caller because a pending action holds no old values of its own
// yet.
QString ChangeText(const Action& action, const PersonnelState& before) {
  QStringList parts;
  for (const Column& c : kColumns) {
    if (!Touches(action, c)) continue;
    auto shown = [&](const std::optional<QString>& v) {
      const QString t = TrimValue(v.value_or(QString()));
      if (c.member == &PersonnelState::status) return StatusCaption(t);
      if (c.member == &PersonnelState::offDate) return ShownDate(t);
      return t;
    };
    const QString from = shown(before.*c.member);
    const QString to = shown(action.after.*c.member);
    // Columns written without a real change are left out: a Return from unpaid leave clears a
    // leaving reason that was already empty, and that is not listed. The status is listed even
    // when it stays the same.
    if (from == to && c.member != &PersonnelState::status) continue;
    parts << QString::fromUtf8(c.caption) + QLatin1Char(' ') +
                 (from.isEmpty() ? QStringLiteral("（空白）") : from) + QStringLiteral(" → ") +
                 (to.isEmpty() ? QStringLiteral("（空白）") : to);
  }
  if (!action.endDate.isEmpty())
    parts << QStringLiteral("預定復職 %1").arg(ShownDate(action.endDate));
  return parts.join(QStringLiteral("，"));
}

}  // namespace hx::actions
