/*
 * Reads from the database what an import sheet is judged against, and writes the resulting plan
 * back in one transaction. ImportSource loads the columns and the branch's records once, and its
 * Plan hands them to DryRun with a look-up of identity numbers in other branches. WriteImport
 * takes such a plan, refuses it while errors or choices are open, and checks inside the
 * transaction that the records are still those the plan was judged against before it writes.
 * Values are kept as stored, one per RecordFields() entry, so a field index means the same in
 * records, columns and plan rows. The last functions put a plan into words.
 */
#include "import/employee_import.h"

#include "common/dates.h"
#include "data/database_error.h"
#include "data/gateway.h"
#include "data/query_helpers.h"
#include "employee/employee_store.h"
#include "record/code_list.h"
#include "record/employee_record.h"

#include <QSet>

#include <cstring>
#include <utility>

namespace hx::import {
namespace {

using employee::EntryRule;
using employee::FieldKind;
using employee::RecordField;
using employee::RecordFields;

// The form in which identity numbers are compared and used as keys: " a123 " and "A123" are one.
// ReadIdHolders folds the stored column the same way in SQL, so the two must change together.
QString IdKey(const QString& id) { return id.trimmed().toUpper(); }

// EMP_NO, then every field of the record.
QString RecordColumns() {
  // ReadRecords reads by position, so this order is fixed: the number first, then the fields as
  // RecordFields() lists them.
  QString columns = QStringLiteral("EMP_NO");
  for (const RecordField& f : RecordFields()) columns += u',' + QLatin1String(f.column);
  return columns;
}

std::optional<size_t> FieldOf(const char* column) { return employee::FieldIndex(column); }

// The rows of `sql`: the first `leading` columns apart, then one value per field.
template <typename Row>
void ReadRecords(Gateway& gateway, const QString& sql, int leading, Row&& row) {
  // `row` runs while the shared result is still being walked, so it must not open another query on
  // the gateway. `lead` is reused from row to row; a callback copies what it wants to keep.
  const ResultLease lease(gateway);
  gateway.OpenQuery(sql);
  ResultSet& rs = gateway.SharedResult();
  const size_t count = RecordFields().size();
  std::vector<QString> lead(static_cast<size_t>(leading));
  for (; !rs.eof(); rs.moveNext()) {
    const auto text = [&rs](int k) {
      const auto& v = rs.value(k);
      return v ? TrimValue(*v) : QString();
    };
    for (int k = 0; k < leading; ++k) lead[static_cast<size_t>(k)] = text(k);
    StoredRecord r;
    r.storedEmpNo = text(leading);
    r.values.reserve(count);
    // With one leading column, BRANCH is column 0, EMP_NO column 1 and the first field column 2.
    for (size_t k = 0; k < count; ++k) r.values.push_back(text(leading + 1 + static_cast<int>(k)));
    // Looked up once, on the first row read; the record table must have a STATUS_CODE column.
    static const size_t status = *FieldOf("STATUS_CODE");
    r.onBooks = r.values[status] == u"1";
    row(lead, std::move(r));
  }
}

QString EmployeeText(const EmployeeRef& e) {
  return QStringLiteral("%1 分公司 %2 %3").arg(e.branch, e.storedEmpNo, e.name);
}

}  // namespace

// Gives one column per record field and skips none, not even those a file cannot update, so that
// an index into the result is also an index into a record's values. WriteImport compares the two
// sizes for this reason.
std::vector<ImportColumn> RecordImportColumns(const employee::CodeLists& lists) {
  std::vector<ImportColumn> out;
  for (const RecordField& f : RecordFields()) {
    ImportColumn c;
    c.column = QLatin1String(f.column);
    c.label = f.Label();
    switch (f.kind) {
      case FieldKind::Text:
        c.kind = ColumnKind::Text;
        break;
      case FieldKind::MultiLine:
        c.kind = ColumnKind::MultiLine;
        break;
      case FieldKind::RocDate:
        c.kind = ColumnKind::RocDate;
        break;
      case FieldKind::Code:
        c.kind = ColumnKind::Code;
        break;
    }
    if (c.kind == ColumnKind::Text || c.kind == ColumnKind::MultiLine) c.charLimit = f.maxLength;
    if (f.kind == FieldKind::Code && f.codeTable >= 0) {
      const employee::CodeList& list = lists[static_cast<size_t>(f.codeTable)];
      // Slot 0 is passed over, as in the export's descriptions, and so are empty codes. A code
      // listed twice gives two entries, of which ShownValue uses the first.
      for (int i = 1; i < list.Codes.size(); ++i) {
        if (list.Codes.at(i).isEmpty()) continue;
        c.codes.push_back(CodeEntry{list.Codes.at(i), list.Descriptions.value(i)});
      }
    }
    if (f.rule == EntryRule::NoChinese) {
      c.rule = ValueRule::NoChinese;
      c.ruleMessage = QString::fromUtf8(f.message);
    } else if (f.rule == EntryRule::Numeric) {
      c.rule = ValueRule::Numeric;
      c.ruleMessage = QString::fromUtf8(f.message);
    }
    const bool status = std::strcmp(f.column, "STATUS_CODE") == 0;
    // The status is no code list of its own, so the switch and the limit above treated it by its
    // field kind; both are overridden here and the codes come from StatusCodes().
    if (status) {
      // Exported as a code with its words beside, as a code list is.
      c.kind = ColumnKind::Code;
      c.charLimit = 0;
      for (int i = 0; i < employee::kStatusCodeCount; ++i) {
        c.codes.push_back(CodeEntry{QLatin1String(employee::StatusCodes()[i].code),
                                    QString::fromUtf8(employee::StatusCodes()[i].description)});
      }
    }
    c.required = std::strcmp(f.column, "NAME_CHI") == 0 || std::strcmp(f.column, "ID_NO") == 0;
    c.uniqueId = std::strcmp(f.column, "ID_NO") == 0;
    // Either flag is enough to close the column to updates; what a new record gets there is the
    // table's insert value, or an empty text when it has none.
    if (f.has(employee::kNotUpdated) || f.has(employee::kNotExported)) {
      c.updatable = false;
      c.insertValue = f.insertValue ? QString::fromUtf8(f.insertValue) : QString();
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Serves both the plan and the later check in StaleRecords, which compares values field by field.
// Both readings must therefore trim and treat NULL alike.
std::vector<StoredRecord> ReadBranchRecords(Gateway& gateway, const QString& branch) {
  std::vector<StoredRecord> out;
  const QString sql = QStringLiteral("SELECT ") + RecordColumns() +
                      QStringLiteral(" FROM HXM01 WHERE BRANCH=") + SqlLiteral(branch) +
                      QStringLiteral(" ORDER BY EMP_NO");
  ReadRecords(gateway, sql, 0,
              [&](const std::vector<QString>&, StoredRecord&& r) { out.push_back(std::move(r)); });
  return out;
}

// Finds the holders in the other branches only; the branch itself is covered by ReadBranchRecords.
// Blank and repeated numbers are dropped first, and without any left no query runs, so the IN list
// is never empty. The order by branch and number holds within a batch, not across batches.
std::vector<IdHolder> ReadIdHolders(Gateway& gateway, const QString& branch,
                                    const QStringList& idNos) {
  std::vector<IdHolder> out;
  QStringList keys;
  QSet<QString> seen;
  for (const QString& id : idNos) {
    const QString k = IdKey(id);
    if (!k.isEmpty() && !seen.contains(k)) {
      seen.insert(k);
      keys << k;
    }
  }
  // One query per kIdBatch numbers keeps the statement's length bounded; were the batch 100, 250
  // numbers would take three queries.
  for (qsizetype at = 0; at < keys.size(); at += kIdBatch) {
    QString list;
    for (const QString& k : keys.mid(at, kIdBatch)) {
      if (!list.isEmpty()) list += u',';
      list += SqlLiteral(k);
    }
    const QString sql = QStringLiteral("SELECT BRANCH,") + RecordColumns() +
                        QStringLiteral(" FROM HXM01 WHERE BRANCH<>") + SqlLiteral(branch) +
                        QStringLiteral(" AND UPPER(LTRIM(RTRIM(ID_NO))) IN (") + list +
                        QStringLiteral(") ORDER BY BRANCH,EMP_NO");
    ReadRecords(gateway, sql, 1, [&](const std::vector<QString>& lead, StoredRecord&& r) {
      out.push_back(IdHolder{lead[0], std::move(r)});
    });
  }
  return out;
}

// The records are read with branch_, since the parameter has been moved from by then; branch_ must
// stay declared before stored_.
ImportSource::ImportSource(Gateway& gateway, QString branch)
    : gateway_(gateway),
      branch_(std::move(branch)),
      fields_(RecordImportColumns(employee::ReadCodeLists(gateway))),
      stored_(ReadBranchRecords(gateway, branch_)) {}

// The options are a copy, and their branch is replaced by the one the records were read for, so a
// caller cannot plan for another branch.
ImportPlan ImportSource::Plan(const Sheet& sheet, ImportOptions options) {
  options.branch = branch_;
  // Answers are kept in holders_ across calls, so planning the same sheet again with other options
  // asks only for new numbers. Changes made in the database meanwhile do not show here;
  // StaleRecords reads afresh before writing.
  const IdLookup lookup = [this](const QStringList& ids) {
    QStringList missing;
    for (const QString& id : ids) {
      if (!holders_.contains(IdKey(id))) missing << id;
    }
    if (!missing.isEmpty()) {
      // Entered with no holders before the query, so that a number nobody holds is remembered as
      // well and not asked for again.
      for (const QString& id : missing) holders_.insert(IdKey(id), {});
      for (IdHolder& h : ReadIdHolders(gateway_, branch_, missing)) {
        static const size_t idField = *FieldOf("ID_NO");
        holders_[IdKey(h.record.values[idField])].push_back(std::move(h));
      }
    }
    std::vector<IdHolder> out;
    QSet<QString> done;
    for (const QString& id : ids) {
      const QString k = IdKey(id);
      // The same number may come twice or in two spellings; its holders are returned once.
      if (done.contains(k)) continue;
      done.insert(k);
      const auto& found = holders_[k];
      out.insert(out.end(), found.begin(), found.end());
    }
    return out;
  };
  return DryRun(sheet, fields_, stored_, lookup, options);
}

// The data mode is tested first: in remote mode no plan can be written, however clean, because a
// single transaction is not available there.
QString WriteRefusal(const Gateway& gateway, const ImportPlan& plan, bool acceptWarnings) {
  if (gateway.DataMode() == kDataModeRemote) {
    return QStringLiteral(
        "遠端模式不能匯入：匯入須在一個交易內全部寫入或全部不寫，應用程式伺服器不提供這種交易；"
        "請在直接連線資料庫的電腦上匯入");
  }
  return PlanRefusal(plan, acceptWarnings);
}

// Returns the first obstacle only: a plan with two errors and three warnings reports the errors.
// Warnings can be accepted by the caller; file errors, row errors and open choices cannot. Skipped
// rows do not hold a plan back.
QString PlanRefusal(const ImportPlan& plan, bool acceptWarnings) {
  if (!plan.fileErrors.empty()) return QStringLiteral("檔案有錯誤，未匯入");
  if (plan.count(RowAction::Error) > 0) {
    return QStringLiteral("有 %1 列錯誤，未匯入（可選擇略過有錯誤的列）")
        .arg(plan.count(RowAction::Error));
  }
  if (plan.count(RowAction::Choose) > 0) {
    return QStringLiteral("有 %1 列的身份證已屬於其他員工，須先決定如何處理")
        .arg(plan.count(RowAction::Choose));
  }
  if (plan.warningCount() > 0 && !acceptWarnings) {
    return QStringLiteral("有 %1 項注意事項（身份證檢查碼），須先接受").arg(plan.warningCount());
  }
  return {};
}

// Converts stored values to what the form would hold, since ComposeInsert and ComposeUpdate take
// form values: a stored date of 2024 becomes one of ROC year 113, and an empty code becomes no
// selection rather than an empty text.
employee::EmployeeFields FormValues(const std::vector<QString>& stored) {
  employee::EmployeeFields f;
  const auto fields = RecordFields();
  for (size_t i = 0; i < fields.size() && i < stored.size(); ++i) {
    const QString& v = stored[i];
    if (fields[i].kind == FieldKind::RocDate) {
      f.set(i, v.isEmpty() ? QString() : FormatRocDate(ToRocDate(v)));
    } else if (fields[i].kind == FieldKind::Code) {
      f.set(i, v.isEmpty() ? std::nullopt : std::optional<QString>(v));
    } else {
      f.set(i, v);
    }
  }
  return f;
}

namespace {

// The record a row was judged against: its values after the import with each change
// taken back.
std::vector<QString> JudgedAgainst(const PlanRow& row) {
  std::vector<QString> before = row.values;
  for (const FieldChange& c : row.changes) before[static_cast<size_t>(c.field)] = c.before;
  return before;
}

// WriteImport runs this after the row's ordinary update, so status 1, which ReadRecords takes as
// on the books, and the empty OFF_DATE stand whatever that update wrote.
QString RehireSql(const QString& branch, const QString& storedEmpNo) {
  return QStringLiteral("UPDATE HXM01 SET STATUS_CODE = '1', OFF_DATE = '' WHERE EMP_NO = ") +
         SqlLiteral(storedEmpNo) + QStringLiteral(" AND BRANCH = ") + SqlLiteral(branch);
}

// Why the records the plan was judged against no longer stand; empty when they do.
QString StaleRecords(Gateway& gateway, const QString& branch, const ImportPlan& plan) {
  static const size_t idField = *FieldOf("ID_NO");
  QHash<QString, StoredRecord> here;
  QHash<QString, QString> idsHere;  // identity number → stored number
  for (StoredRecord& r : ReadBranchRecords(gateway, branch)) {
    const QString id = IdKey(r.values[idField]);
    // Blank identity numbers are not entered, so they cannot count as a clash.
    if (!id.isEmpty()) idsHere.insert(id, r.storedEmpNo);
    here.insert(r.storedEmpNo, std::move(r));
  }
  QStringList asked;
  for (const PlanRow& row : plan.rows) {
    // New employees need their identity number checked in the other branches. Records to be
    // changed there are fetched by that number too, as ReadIdHolders knows no other key.
    if (row.action == RowAction::Add ||
        (row.target && row.target->branch != branch &&
         (row.action == RowAction::Update || row.action == RowAction::Rehire))) {
      asked << row.values[idField];
    }
  }
  // The separator keeps keys apart: without it, branch 1 with number 23 and branch 12 with number
  // 3 would both be 123.
  QHash<QString, StoredRecord> elsewhere;  // branch + '\x1f' + number
  QHash<QString, QString> idsElsewhere;
  for (IdHolder& h : ReadIdHolders(gateway, branch, asked)) {
    idsElsewhere.insert(IdKey(h.record.values[idField]),
                        h.branch + QStringLiteral(" 分公司 ") + h.record.storedEmpNo);
    elsewhere.insert(h.branch + u'\x1f' + h.record.storedEmpNo, std::move(h.record));
  }
  for (const PlanRow& row : plan.rows) {
    if (row.action == RowAction::Add) {
      const QString id = IdKey(row.values[idField]);
      if (idsHere.contains(id) || idsElsewhere.contains(id)) {
        return QStringLiteral("第 %1 列的身份證在預覽後已被其他員工使用（%2）")
            .arg(row.row)
            .arg(idsHere.contains(id) ? branch + QStringLiteral(" 分公司 ") + idsHere.value(id)
                                      : idsElsewhere.value(id));
      }
      continue;
    }
    // The remaining actions write nothing, so a change to their records does no harm. An update or
    // rehire must have a target, which is used below without a test.
    if (row.action != RowAction::Update && row.action != RowAction::Rehire) continue;
    const EmployeeRef& t = *row.target;
    const StoredRecord* now = nullptr;
    if (t.branch == branch) {
      const auto it = here.constFind(t.storedEmpNo);
      if (it != here.cend()) now = &*it;
    } else {
      const auto it = elsewhere.constFind(t.branch + u'\x1f' + t.storedEmpNo);
      if (it != elsewhere.cend()) now = &*it;
    }
    if (!now) {
      return QStringLiteral("第 %1 列的員工（%2）在預覽後已被刪除")
          .arg(row.row)
          .arg(EmployeeText(t));
    }
    // Every field is compared, also those the file leaves alone: the update is composed from the
    // whole row and could overwrite somebody else's change to them.
    if (now->values != JudgedAgainst(row)) {
      return QStringLiteral("第 %1 列的員工（%2）在預覽後已被變更")
          .arg(row.row)
          .arg(EmployeeText(t));
    }
  }
  return {};
}

// Reads one row, each column of it a candidate with NULL as empty text, and leaves the choice
// among them to the store's own rule. Without a row that rule gets an empty list.
QString HighestNumber(Gateway& gateway, const QString& branch) {
  const ResultLease lease(gateway);
  gateway.OpenQuery(employee::HighestNumbersSql(branch));
  ResultSet& rs = gateway.SharedResult();
  std::vector<QString> maxima;
  if (!rs.eof()) {
    for (int k = 0; k < rs.columnCount(); ++k) {
      const auto& v = rs.value(k);
      maxima.push_back(v ? TrimValue(*v) : QString());
    }
  }
  return employee::HighestByNumericOrder(maxima);
}

// Lets WriteImport tell an insert that failed over its number from one that failed for another
// reason.
bool NumberTaken(Gateway& gateway, const QString& branch, const QString& storedEmpNo) {
  return NumberValue(
             QueryValue(gateway, QStringLiteral("SELECT COUNT(*) FROM HXM01 WHERE BRANCH=") +
                                     SqlLiteral(branch) + QStringLiteral(" AND EMP_NO=") +
                                     SqlLiteral(storedEmpNo))) > 0;
}

}  // namespace

// Writes all of the plan or nothing. A refusal comes back as text in the outcome; a failure during
// the writing is thrown on after the rollback, and no outcome is returned then.
ImportOutcome WriteImport(Gateway& gateway, const QString& branch, const QString& userId,
                          std::span<const ImportColumn> fields, const ImportPlan& plan,
                          const employee::AuditClock& clock, const WriteOptions& options) {
  ImportOutcome outcome;
  outcome.refused = WriteRefusal(gateway, plan, options.acceptWarnings);
  if (!outcome.refused.isEmpty()) return outcome;
  if (fields.size() != RecordFields().size()) {
    outcome.refused = QStringLiteral("欄位與員工資料不符，未匯入");
    return outcome;
  }
  int written = 0;
  // The callback gets the running count of successful statements; a rehire counts two, so one new
  // employee and one rehire end at 3. It runs inside the transaction, and an exception from it
  // undoes the whole import.
  const auto wrote = [&] {
    ++written;
    if (options.afterStatement) options.afterStatement(written);
  };
  const auto run = [&](const QString& sql) {
    gateway.ExecuteStatement(sql);
    wrote();
  };

  gateway.BeginTransaction();
  try {
    // Comes before the first write, so a plan gone stale ends with a rollback that has nothing to
    // undo.
    outcome.refused = StaleRecords(gateway, branch, plan);
    if (!outcome.refused.isEmpty()) {
      outcome.refused += QStringLiteral("，請重新預覽；資料未變更");
      gateway.RollbackTransaction();
      return outcome;
    }
    // Read at the first new employee and carried along from there, so a plan with fifty of them
    // needs one query unless a number is taken meanwhile.
    QString highest;
    bool highestRead = false;
    for (const PlanRow& row : plan.rows) {
      if (row.action == RowAction::Add) {
        const employee::EmployeeFields f = FormValues(row.values);
        if (!highestRead) {
          highest = HighestNumber(gateway, branch);
          highestRead = true;
        }
        for (int attempt = 1;; ++attempt) {
          const QString stored = employee::NextEmployeeNumber(branch, highest);
          try {
            gateway.ExecuteStatement(employee::ComposeInsert(f, branch, stored, userId, clock));
          } catch (const DatabaseError&) {
            // Another client took the number meanwhile: the next free one, as the window
            // does. Only the failed statement was taken back.
            if (attempt >= employee::EmployeeStore::kInsertAttempts ||
                !NumberTaken(gateway, branch, stored)) {
              throw;
            }
            highest = HighestNumber(gateway, branch);
            continue;
          }
          // Moves on only after a successful insert, so the next new employee is numbered from
          // this one.
          highest = stored;
          outcome.addedNumbers << stored;
          // Called outside the inner try, so an exception from the callback is not mistaken for a
          // failed insert and retried.
          wrote();
          break;
        }
        ++outcome.added;
      } else if (row.action == RowAction::Update || row.action == RowAction::Rehire) {
        // The target's own branch is used from here on, as the employee may belong to another one
        // than the import's.
        const EmployeeRef& t = *row.target;
        employee::EmployeeFields f = FormValues(row.values);
        // Stored numbers begin with the branch and the form holds the rest: in branch 01, 0100023
        // becomes 00023. ComposeUpdate gets the branch separately.
        f.EMP_NO = t.storedEmpNo.mid(t.branch.size());
        run(employee::ComposeUpdate(f, t.branch, userId, clock));
        if (row.action == RowAction::Rehire) {
          run(RehireSql(t.branch, t.storedEmpNo));
          ++outcome.rehired;
        } else {
          ++outcome.updated;
        }
      }
    }
    gateway.CommitTransaction();
  } catch (...) {
    try {
      gateway.RollbackTransaction();
    } catch (const DatabaseError&) {
      // The first failure is the one to tell; the database ends the transaction itself.
    }
    // Passes on the exception that stopped the import, whatever its type, not one from the
    // rollback.
    throw;
  }
  return outcome;
}

QString ShownValue(const ImportColumn& field, const QString& stored) {
  // Gives an emptied field a visible value in a line such as "A → （空白）".
  if (stored.isEmpty()) return QStringLiteral("（空白）");
  if (field.kind == ColumnKind::RocDate) return ExportRocText(stored);
  if (field.kind == ColumnKind::Code) {
    for (const CodeEntry& e : field.codes) {
      // A code is followed by its description when it has one; a code missing from the list falls
      // through and is shown bare.
      if (e.code == stored) return e.description.isEmpty() ? stored : stored + u' ' + e.description;
    }
  }
  if (field.kind == ColumnKind::MultiLine) {
    QString t = stored;
    return t.replace(QStringLiteral("\r\n"), QStringLiteral("↵"));
  }
  return stored;
}

// The first seven figures count rows, the eighth counts warnings, so the figures need not add up
// to the number of rows. The calls must stay in the order of the place markers, since each arg
// fills the lowest one left.
QString PlanSummary(const ImportPlan& plan) {
  return QStringLiteral(
             "新增 %1 筆、變更 %2 筆、復職 %3 筆、不變 %4 筆、錯誤 %5 筆、略過 %6 筆、待決定 %7 "
             "筆、注意 %8 項")
      .arg(plan.count(RowAction::Add))
      .arg(plan.count(RowAction::Update))
      .arg(plan.count(RowAction::Rehire))
      .arg(plan.count(RowAction::Unchanged))
      .arg(plan.count(RowAction::Error))
      .arg(plan.count(RowAction::Skipped))
      .arg(plan.count(RowAction::Choose))
      .arg(plan.warningCount());
}

// `fields` must be the columns the plan was made with, as dates and changes refer to them by
// index.
QStringList PlanLines(const ImportPlan& plan, std::span<const ImportColumn> fields) {
  QStringList lines;
  for (const Issue& i : plan.fileErrors) lines << i.text();
  for (const DateColumn& d : plan.dates) {
    // A form the user fixed is marked 指定; otherwise the line names the form found in the column.
    lines << QStringLiteral("「%1」欄的日期：%2")
                 .arg(fields[static_cast<size_t>(d.field)].label,
                      d.form == DateForm::Roc         ? QStringLiteral("民國（指定）")
                      : d.form == DateForm::Gregorian ? QStringLiteral("西元（指定）")
                                                      : FoundDateFormName(d.found));
  }
  for (const PlanRow& row : plan.rows) {
    QString line = QStringLiteral("第 %1 列：%2").arg(row.row).arg(ActionName(row.action));
    if (row.target) line += u' ' + EmployeeText(*row.target);
    QStringList changes;
    for (const FieldChange& c : row.changes) {
      const ImportColumn& f = fields[static_cast<size_t>(c.field)];
      // All three texts go in with one arg call, so a stored value that contains something like %3
      // is not taken for a place marker.
      changes << QStringLiteral("%1 %2 → %3")
                     .arg(f.label, ShownValue(f, c.before), ShownValue(f, c.after));
    }
    if (!changes.isEmpty()) line += QStringLiteral("：") + changes.join(QStringLiteral("；"));
    // The holders are listed where the reader has to decide, and for an error that came with
    // holders; other actions leave them out.
    if (row.action == RowAction::Choose ||
        (row.action == RowAction::Error && !row.holders.empty())) {
      QStringList holders;
      for (const EmployeeRef& h : row.holders) {
        holders << EmployeeText(h) + (h.onBooks ? QString() : QStringLiteral("（未在籍）"));
      }
      line +=
          QStringLiteral("：身份證 %1 已屬於 %2").arg(row.idNo, holders.join(QStringLiteral("、")));
    }
    lines << line;
    for (const Issue& i : row.issues) lines << QStringLiteral("  ") + i.text();
  }
  lines << PlanSummary(plan);
  return lines;
}

}  // namespace hx::import
