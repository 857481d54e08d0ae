#pragma once

#include "employee/employee_logic.h"
#include "export/employee_export.h"
#include "import/import_plan.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <vector>

namespace hx {
class Gateway;
}

// The import of employees on the database: the record table and the stored records made
// into what the dry run judges (no widgets), and the writer that carries a plan out.
namespace hx::import {

// One ImportColumn per RecordFields() entry, in that order, so that a plan's values line up
// with the record: labels and column names as the export writes them, the window's
// character limits (a multi-line text counted with CR LF), its leaving rules and messages,
// the code lists `lists` (and the fixed 員工狀態 list for STATUS_CODE). The window counts
// characters and no Big5 bytes, so neither does the import. The fields the UPDATE leaves as
// stored (離職日期, 員工狀態) and the photo path, which names a file on someone's own
// machine, cannot be changed by an import; a new employee is on the books.
std::vector<ImportColumn> RecordImportColumns(const employee::CodeLists& lists);

// Every employee of `branch`, in number order, values trimmed (a NULL as an empty text).
// Throws DatabaseError.
std::vector<StoredRecord> ReadBranchRecords(Gateway& gateway, const QString& branch);

// The employees of branches other than `branch` holding one of `idNos` (compared trimmed,
// letters in either case), in lists of at most kIdBatch numbers per query.
// Throws DatabaseError.
inline constexpr int kIdBatch = 500;
std::vector<IdHolder> ReadIdHolders(Gateway& gateway, const QString& branch,
                                    const QStringList& idNos);

// What a dry run reads from the database, read once: the code lists, the branch's records
// and the holders elsewhere of the numbers asked for so far. Plan may be asked again with
// other options (the clerk's choices) without reading anything twice.
class ImportSource {
 public:
  // Throws DatabaseError.
  ImportSource(Gateway& gateway, QString branch);

  // Throws DatabaseError (the look-up of identity numbers not yet asked).
  ImportPlan Plan(const Sheet& sheet, ImportOptions options);

  std::span<const ImportColumn> fields() const { return fields_; }
  const QString& branch() const { return branch_; }

 private:
  Gateway& gateway_;
  QString branch_;
  std::vector<ImportColumn> fields_;
  std::vector<StoredRecord> stored_;
  QHash<QString, std::vector<IdHolder>> holders_;  // by identity number as asked
};

// Why a plan may not be written now; empty when it may. Remote mode cannot hold the one
// transaction an import is written in: each request may run on another of the server's
// connections, and the server runs one statement per request.
QString WriteRefusal(const Gateway& gateway, const ImportPlan& plan, bool acceptWarnings);
// What refuses the plan itself, in any mode: errors, rows left to the clerk's choice,
// warnings not accepted. Empty when none.
QString PlanRefusal(const ImportPlan& plan, bool acceptWarnings);

struct WriteOptions {
  bool acceptWarnings = false;
  // Told the number of statements written so far, after each one.
  std::function<void(int written)> afterStatement;
};

struct ImportOutcome {
  QString refused;  // why nothing was written; empty when the import was written
  int added = 0, updated = 0, rehired = 0;
  QStringList addedNumbers;  // the stored numbers given, in the order of the rows
};

// Writes `plan` (judged over `fields`, one per RecordFields() entry) in one transaction:
// each 新增 row as the window inserts a new employee (the window's INSERT, under the number
// the window would give it next), each 變更 row with the window's UPDATE, each 復職 row with
// that UPDATE and then a statement of its own that puts the employee back on the books
// (STATUS_CODE "1", OFF_DATE cleared), since the UPDATE leaves those two as stored. Before
// writing, the records the plan was judged against are read again inside the transaction:
// one changed meanwhile (or an identity number taken meanwhile) refuses the whole import.
// Either every row is written or none: a failure rolls back and throws DatabaseError, a
// refusal rolls back and says why.
ImportOutcome WriteImport(Gateway& gateway, const QString& branch, const QString& userId,
                          std::span<const ImportColumn> fields, const ImportPlan& plan,
                          const employee::AuditClock& clock, const WriteOptions& options = {});

// The form's values for a stored record (one per RecordFields() entry): dates as the form
// shows them, an empty code as no selection.
employee::EmployeeFields FormValues(const std::vector<QString>& stored);

// The lines a batch import prints: the date form of each date column, then per row its
// action (with the employee and the changes old → new) and each of its issues, then the
// file's errors and a summary.
QStringList PlanLines(const ImportPlan& plan, std::span<const ImportColumn> fields);
// "新增 2 筆、變更 1 筆、復職 0 筆、不變 5 筆、錯誤 0 筆、略過 0 筆、待決定 0 筆、注意 1 項"
QString PlanSummary(const ImportPlan& plan);
// A value as the preview shows it: a date in ROC form, a code with its description.
QString ShownValue(const ImportColumn& field, const QString& stored);

}  // namespace hx::import
