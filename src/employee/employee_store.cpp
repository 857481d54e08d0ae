#include "employee/employee_store.h"

#include "data/database_error.h"
#include "data/error_text.h"
#include "data/gateway.h"
#include "data/query_helpers.h"
#include "record/employee_record.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <utility>

namespace hx::employee {

namespace {

// Two clients that lost a number to each other look the next one up at once and may collide
// again in step; a short random pause, longer with each try, breaks the step.
void BackOff(int attempt) {
  thread_local std::minstd_rand random{std::random_device{}()};
  // Doubling with each try, to at most 400 ms: a client slowed by its machine's load gets
  // its turn beside one saving without pause.
  std::uniform_int_distribution<int> ms(0, std::min(400, 25 << std::min(attempt - 1, 4)));
  std::this_thread::sleep_for(std::chrono::milliseconds(ms(random)));
}

}  // namespace

EmployeeStore::EmployeeStore(Gateway& gateway, QString branch, QString userId)
    : gateway_(gateway), branch_(std::move(branch)), userId_(std::move(userId)) {}

ResultSet EmployeeStore::LoadListRows(bool onDuty, bool offDuty) {
  const ResultLease lease(gateway_);
  gateway_.OpenQuery(EmployeeListSql(branch_, onDuty, offDuty));
  // Moved out while the lease is still held, so the caller walks a result of its own that later
  // queries do not disturb.
  return std::move(gateway_.SharedResult());
}

std::vector<ListedEmployee> EmployeeStore::LoadList(bool onDuty, bool offDuty) {
  ResultSet rs = LoadListRows(onDuty, offDuty);
  std::vector<ListedEmployee> list;
  list.reserve(static_cast<size_t>(rs.recordCount()));
  auto text = [&rs](int k) {
    const auto& v = rs.value(k);
    return v ? TrimValue(*v) : QString();
  };
  // Name, title description and stored number, by their position in EmployeeListSql; its remaining
  // columns are not read here.
  for (; !rs.eof(); rs.moveNext()) list.push_back({text(0), text(1), text(2)});
  return list;
}

std::vector<QString> EmployeeStore::LoadEmployee(const QString& storedEmpNo) {
  LookupGrid values;
  // The criteria end in the bare column EMP_NO, and the number to compare it with goes in as an
  // argument of its own.
  LookupRows(gateway_, SelectList(), QStringLiteral("HXM01"), values,
             QStringLiteral("BRANCH='") + DoubledQuotes(branch_) + QStringLiteral("' AND EMP_NO"),
             storedEmpNo);
  const size_t count = RecordFields().size();
  // Sized in advance, so that entry k belongs to field k even if the grid is shorter; fields it
  // does not reach stay empty.
  std::vector<QString> out(count);
  // Row 0 of each field; index 0 of the grid is never filled.
  for (size_t k = 0; k < count && k + 1 < values.size(); ++k) out[k] = values[k + 1].at(0);
  return out;
}

SaveRefusal EmployeeStore::CheckBeforeSave(const EmployeeFields& fields) {
  if (TrimValue(fields.text("NAME_CHI")).isEmpty()) return SaveRefusal::NoName;
  if (TrimValue(fields.text("ID_NO")).isEmpty()) return SaveRefusal::NoIdNumber;
  // Our own earlier row, should an insert of unknown outcome have stored it, is no other
  // employee.
  QString shown = fields.EMP_NO;
  if (const auto earlier = EarlierRow(fields)) shown = earlier->mid(branch_.size());
  const QString count =
      QueryValue(gateway_, IdNumberCountSql(fields.text("ID_NO"), branch_, shown));
  if (NumberValue(count) > 0) return SaveRefusal::IdNumberTaken;
  return SaveRefusal::None;
}

bool EmployeeStore::Save(const EmployeeFields& fields, const AuditClock& clock,
                         const std::function<void(const QString&)>& numberTried) {
  // A shown number marks an existing employee. For a new one the number given is not returned; on
  // success it is the last one passed to numberTried.
  if (!fields.EMP_NO.isEmpty()) return Update(fields, clock);
  return Insert(fields, clock, numberTried).has_value();
}

QString EmployeeStore::HighestNumber() {
  const ResultLease lease(gateway_);
  gateway_.OpenQuery(HighestNumbersSql(branch_));
  ResultSet& rs = gateway_.SharedResult();
  std::vector<QString> maxima;
  // MAX without grouping returns one row even for a branch without employees. Its NULLs become
  // empty texts, and numbering then starts at 0001.
  if (!rs.eof()) {
    for (int k = 0; k < rs.columnCount(); ++k) {
      const auto& v = rs.value(k);
      maxima.push_back(v ? TrimValue(*v) : QString());
    }
  }
  return HighestByNumericOrder(maxima);
}

std::optional<QString> EmployeeStore::Insert(
    const EmployeeFields& fields, const AuditClock& clock,
    const std::function<void(const QString&)>& numberTried) {
  if (const auto earlier = EarlierRow(fields)) {
    // An earlier save of this person was stored after all: this one updates it.
    if (numberTried) numberTried(*earlier);
    EmployeeFields existing = fields;
    existing.EMP_NO = earlier->mid(branch_.size());
    if (!Update(existing, clock)) return std::nullopt;
    unsettled_.reset();
    return earlier;
  }
  unsettled_.reset();
  for (int attempt = 1; attempt <= kInsertAttempts; ++attempt) {
    const QString stored = NextEmployeeNumber(branch_, HighestNumber());
    if (numberTried) numberTried(stored);
    // The audit stamp as written, so that our own row can be told from another client's.
    QStringList dates, times;
    const AuditClock recording{[&] { return dates.emplace_back(clock.date()); },
                               [&] { return times.emplace_back(clock.time()); }};
    const QString sql = ComposeInsert(fields, branch_, stored, userId_, recording);
    auto remember = [&] { unsettled_ = Unsettled{stored, fields.text("ID_NO"), dates, times}; };
    // When the insert's outcome is unknown and this cannot be asked either, the insert is
    // remembered for the next save.
    auto ours = [&](bool outcomeUnknown) {
      try {
        return OwnRowStored(stored, fields.text("ID_NO"), dates, times);
      } catch (const DatabaseError& e) {
        if (!outcomeUnknown) throw;
        remember();
        throw OutcomeUnknownError(e);
      }
    };
    const bool last = attempt == kInsertAttempts;
    bool inserted = false;
    try {
      const bool quietRemote = gateway_.DataMode() == kDataModeRemote && !last;
      inserted = quietRemote ? gateway_.RemoteExecute(sql, false) : gateway_.ExecuteStatement(sql);
    } catch (const DatabaseError& e) {
      // A lost reply leaves the outcome unknown: the row may be stored already (or still be
      // on its way).
      const bool unknown = KindOf(e) == FailureKind::OutcomeUnknown;
      if (ours(unknown)) return stored;
      // Another client may take the number between the look-up and the insert: the key
      // then refuses ours, and the next number is tried without troubling the user.
      if (!last && NumberTaken(stored)) {
        BackOff(attempt);
        continue;
      }
      if (unknown) remember();
      throw;
    }
    if (inserted || ours(true)) return stored;
    if (last) return std::nullopt;
    if (NumberTaken(stored)) {
      BackOff(attempt);
      continue;
    }
    // A remote failure of another kind, and our row is not there: run it once more with
    // its messages shown.
    if (gateway_.ExecuteStatement(sql) || ours(true)) return stored;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<QString> EmployeeStore::EarlierRow(const EmployeeFields& fields) {
  if (!unsettled_) return std::nullopt;
  if (!fields.EMP_NO.isEmpty() || TrimValue(fields.text("ID_NO")) != TrimValue(unsettled_->idNo)) {
    unsettled_.reset();
    return std::nullopt;
  }
  const Unsettled& u = *unsettled_;
  // A failure here keeps it for the save after.
  if (OwnRowStored(u.stored, u.idNo, u.dates, u.times)) return u.stored;
  unsettled_.reset();
  return std::nullopt;
}

// Number and user alone could match a row the same user stored from another client, so identity
// number and stamps are compared as well. idNo is used untrimmed because the INSERT writes it that
// way.
bool EmployeeStore::OwnRowStored(const QString& storedEmpNo, const QString& idNo,
                                 const QStringList& dates, const QStringList& times) {
  QString sql = QStringLiteral("SELECT COUNT(*) FROM HXM01 WHERE BRANCH=") + SqlLiteral(branch_) +
                QStringLiteral(" AND EMP_NO=") + SqlLiteral(storedEmpNo) +
                QStringLiteral(" AND ID_NO='") + DoubledQuotes(idNo) +
                QStringLiteral("' AND ENTRY_ID='") + DoubledQuotes(userId_) + u'\'';
  const char* dateColumns[] = {"ENTRY_DATE", "MODIFY_DATE"};
  const char* timeColumns[] = {"ENTRY_TIME", "MODIFY_TIME"};
  // Reading 0 belongs to the ENTRY columns and reading 1 to the MODIFY columns, the order in which
  // ComposeInsert asks the clock. A reading that was not taken adds no condition.
  for (qsizetype i = 0; i < 2; ++i) {
    if (i < dates.size()) {
      sql += QStringLiteral(" AND %1='%2'")
                 .arg(QLatin1String(dateColumns[i]), DoubledQuotes(dates.at(i)));
    }
    if (i < times.size()) {
      sql += QStringLiteral(" AND %1='%2'")
                 .arg(QLatin1String(timeColumns[i]), DoubledQuotes(times.at(i)));
    }
  }
  return NumberValue(QueryValue(gateway_, sql)) > 0;
}

bool EmployeeStore::Update(const EmployeeFields& fields, const AuditClock& clock) {
  return gateway_.ExecuteStatement(ComposeUpdate(fields, branch_, userId_, clock));
}

QString EmployeeStore::DeleteRefusal(const QString& storedEmpNo) {
  const QString byBranch =
      QStringLiteral("BRANCH='") + DoubledQuotes(branch_) + QStringLiteral("' AND EMP_NO");
  // HXT02 is searched by number alone; stored numbers begin with the branch code. With records in
  // several tables, the first in this order supplies the message.
  const struct {
    const char* table;
    QString criteria;
    const char* message;
  } guards[] = {
      {"HXT01", byBranch, "此員工已有請假資料，不可以修改或刪除!!"},
      {"HXT02", QStringLiteral("EMP_NO"), "此員工已有異動資料，不可以修改或刪除!!"},
      {"HXT03", byBranch, "此員工已有薪資資料，不可以修改或刪除!!"},
  };
  for (const auto& g : guards) {
    const QString count = LookupValues(gateway_, QStringLiteral("COUNT(*)"),
                                       QString::fromLatin1(g.table), g.criteria, storedEmpNo);
    if (NumberValue(count) > 0) return QString::fromUtf8(g.message);
  }
  // An empty text means that none of the tables holds the employee back.
  return {};
}

bool EmployeeStore::Delete(const QString& storedEmpNo) {
  return gateway_.ExecuteStatement(DeleteEmployeeSql(storedEmpNo, branch_));
}

QString EmployeeStore::StoredName(const QString& storedEmpNo) {
  return LookupValues(
      gateway_, QStringLiteral("NAME_CHI"), QStringLiteral("HXM01"),
      QStringLiteral("BRANCH='") + DoubledQuotes(branch_) + QStringLiteral("' AND EMP_NO"),
      storedEmpNo);
}

// Counts a row under this number whoever wrote it, which is why Insert asks OwnRowStored first;
// otherwise its own row would pass for another client's.
bool EmployeeStore::NumberTaken(const QString& storedEmpNo) {
  const QString sql = QStringLiteral("SELECT COUNT(*) FROM HXM01 WHERE BRANCH=") +
                      SqlLiteral(branch_) + QStringLiteral(" AND EMP_NO=") +
                      SqlLiteral(storedEmpNo);
  return NumberValue(QueryValue(gateway_, sql)) > 0;
}

QString EmployeeStore::LookupZipCode(const QString& address) {
  // Without this test an empty address would search for LIKE '%' and match any description.
  if (address.isEmpty()) return {};
  if (const auto fixed = FixedZipCode(address)) return *fixed;
  return QueryValue(gateway_, ZipLookupSql(address));
}

}  // namespace hx::employee
