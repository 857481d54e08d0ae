#pragma once

#include "import/import_dates.h"
#include "import/sheet.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

// The dry run of an import: a sheet of employees judged whole against the branch's stored
// records, by every rule the maintenance window applies on leaving a field and on saving,
// before anything is written. Its result, the plan, says per row what a writer will do and
// holds each row's whole record as the writer is to store it.
//
// The header row names each column by its Chinese label or its column name (any case);
// "員工編號" / "EMP_NO" is the stored employee number. The export's own layout is read as
// well: "<label>代碼" beside "<label>" is a code and its description, "<label>" beside
// "<label>(西元)" an ROC date and its Gregorian copy. A companion column (description,
// Gregorian copy) is read and must agree with its main column; when one of the two still
// holds the stored value and the other does not, the edited one wins; an empty description
// says nothing. A column no employee field answers to is an error, as is a column named twice
// or a header left empty above data.
//
// Cell values are taken without the blanks around them. A cell that holds exactly what the
// export writes for the stored value is that value, unjudged: a stored value that the window
// would refuse today is not the file's doing. Every other value of a row is judged.
namespace hx::import {

enum class ColumnKind { Text, MultiLine, RocDate, Code };
enum class ValueRule { None, NoChinese, Numeric };

struct CodeEntry {
  QString code, description;
};

// One field of the employee record as the import knows it; the caller builds these from the
// record table.
struct ImportColumn {
  QString column;  // HXM01 column, e.g. "BIRTH_DATE"
  QString label;   // the Chinese header the export writes, e.g. "出生日期"
  ColumnKind kind = ColumnKind::Text;
  int byteLimit = 0;  // most Big5 bytes of the value; 0: no limit
  int charLimit = 0;  // most characters (UTF-16 units, line breaks as CR LF); 0: no limit
  std::vector<CodeEntry> codes;  // a code column's list, in list order
  ValueRule rule = ValueRule::None;
  QString ruleMessage;    // the window's message for a value `rule` refuses
  bool required = false;  // refused empty with "<label> 不可空白"
  bool uniqueId = false;  // the identity number: one employee per number over all branches
  bool updatable = true;  // the UPDATE writes it; else only the INSERT does
  std::optional<QString> insertValue;  // what the INSERT writes in place of any file value
};

// The header of the stored employee number.
QString EmployeeNumberLabel();  // "員工編號"

enum class Severity { Error, Warning };

struct Issue {
  Severity severity = Severity::Error;
  int row = 0;           // the sheet's row number (1: the header)
  int sheetColumn = -1;  // from 0; -1 when the field has no column in the file
  QString label;         // the field's Chinese label (or the header as written)
  QString message;       // Traditional Chinese
  // "第 12 列「出生日期」（D 欄）：日期格式錯誤"
  QString text() const;
};

// Where each field stands in the sheet.
enum class ColumnRole { EmployeeNumber, Value, Description, GregorianCopy };
struct MappedColumn {
  int sheetColumn = 0;
  int field = -1;  // index of the ImportColumn; -1 for the employee number
  ColumnRole role = ColumnRole::Value;
  bool codeOnly = false;  // a code column read only as codes (not by description)
};
struct Mapping {
  std::vector<MappedColumn> columns;  // in sheet order
  int employeeNumber = -1;            // sheet column, -1 when absent
  std::vector<int> value;             // per field: sheet column of its value, -1
  std::vector<int> companion;         // per field: of its description / Gregorian copy, -1
};

// The header row mapped onto `fields`; file errors go to `errors`.
Mapping MapHeader(const SheetRow& header, std::span<const ImportColumn> fields,
                  std::vector<Issue>& errors);

// A stored employee: the values as read back (trimmed, dates YYYYMMDD, codes), per field.
struct StoredRecord {
  QString storedEmpNo;
  bool onBooks = true;  // STATUS_CODE "1"
  std::vector<QString> values;
};

// An employee of any branch that holds an identity number.
struct IdHolder {
  QString branch;
  StoredRecord record;
};

// Every employee of any branch holding one of `idNos` (trimmed). Holders in the importing
// branch are taken from the stored records passed to the dry run instead.
using IdLookup = std::function<std::vector<IdHolder>(const QStringList& idNos)>;

// The clerk's answer for a row whose identity number someone else already holds.
enum class Choice { Update, Rehire, Skip };
struct Resolution {
  Choice choice = Choice::Update;
  QString branch, storedEmpNo;  // the holder meant (Update, Rehire)
};

struct ImportOptions {
  QString branch;
  std::map<QString, DateForm> dateForms;      // by column name; Detect when absent
  bool skipErrorRows = false;                 // rows with errors become Skipped
  std::map<QString, Resolution> resolutions;  // by trimmed identity number
};

enum class RowAction {
  Add,        // 新增: INSERT with a new number
  Update,     // 變更: UPDATE of `target`
  Unchanged,  // 不變
  Rehire,     // 復職: UPDATE of a former employee `target`, back on the books
  Choose,     // 待決定: the identity number is held by `holders`; the clerk must choose
  Error,      // 錯誤
  Skipped,    // 略過: had errors, and the clerk chose to skip such rows
};
QString ActionName(RowAction action);

struct EmployeeRef {
  QString branch, storedEmpNo, name;
  bool onBooks = true;
};

struct FieldChange {
  int field = 0;
  QString before, after;  // stored forms
};

struct PlanRow {
  int row = 0;  // sheet row number
  RowAction action = RowAction::Error;
  std::optional<EmployeeRef> target;  // Update, Unchanged, Rehire
  // Add, Update, Rehire: the whole record to write, per field, in stored form (texts
  // trimmed, dates YYYYMMDD, codes; empty = none). A field absent from the file keeps its
  // stored value, or for Add its insertValue or the empty text.
  std::vector<QString> values;
  std::vector<FieldChange> changes;  // Update, Rehire: old → new per changed field
  std::vector<Issue> issues;         // errors and warnings of the row
  std::vector<EmployeeRef> holders;  // Choose (and Error): who holds the identity number
  QString idNo;                      // trimmed
};

struct DateColumn {
  int field = 0;
  DateForm form = DateForm::Detect;
  FoundDateForm found = FoundDateForm::None;
};

struct ImportPlan {
  std::vector<Issue> fileErrors;  // the file cannot be judged row by row
  Mapping mapping;
  std::vector<DateColumn> dates;  // per date field in the file: the form read
  std::vector<PlanRow> rows;

  int count(RowAction action) const;
  int warningCount() const;
  // Nothing blocks a writer: no file error, no row in Error or Choose. Warnings are the
  // clerk's to accept before writing.
  bool writable() const;
  // Every error and warning, file errors first, then by row.
  std::vector<Issue> issues() const;
};

ImportPlan DryRun(const Sheet& sheet, std::span<const ImportColumn> fields,
                  std::span<const StoredRecord> branchEmployees, const IdLookup& lookup,
                  const ImportOptions& options);

// The forms an export writes for a stored value: an ROC date as shown (65/08/09) and its
// Gregorian copy (1976/08/09).
QString ExportRocText(const QString& stored);
QString ExportGregorianText(const QString& stored);

}  // namespace hx::import
