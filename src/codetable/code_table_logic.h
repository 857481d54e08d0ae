#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace hx {
class Gateway;
}

// The code-table editor without its window: which table, the checks and the statements.
namespace hx::codetable {

struct CodeTableDef {
  const char* program;     // "HX57180"
  const char* table;       // "HXC08"
  const char* column;      // code column, also the HXM01 column that stores the code
  const char* descColumn;  // "JOB_TITLE_DESC"
  const char* title;       // window title, e.g. "職稱資料維護"
  int codeWidth;           // Big5 bytes the code column holds
  int descWidth;           // characters the description column holds
};

// The six tables, in the order of their program codes.
const std::vector<CodeTableDef>& CodeTableDefs();

// The table for a program code ("HX57180") or a table name ("HXC08", any case); nullptr
// when none.
const CodeTableDef* FindCodeTable(const QString& programOrTable);

// One row as read: trimmed as the maintenance window shows it, and as stored, so that a
// change or a delete applies only to the row as it was read.
struct CodeRow {
  QString code;
  QString desc;
  QString storedCode;
  std::optional<QString> storedDesc;  // nullopt: NULL
};

// The table's rows by code. Throws DatabaseError.
std::vector<CodeRow> ReadCodes(Gateway& gateway, const CodeTableDef& def);
// The row of `code` (trimmed); nullopt when there is none. Throws DatabaseError.
std::optional<CodeRow> ReadCode(Gateway& gateway, const CodeTableDef& def, const QString& code);

// Employees of any branch whose record holds `code`. Throws DatabaseError.
int EmployeesUsing(Gateway& gateway, const CodeTableDef& def, const QString& code);

// Which field a refusal is about, so the window can put the focus there.
enum class Field { None, Code, Description };

// Why a command was not carried out; `title` is "注意" for missing input, "檢查" otherwise.
struct Refusal {
  QString text;
  QString title;
  Field field = Field::None;
  // The row is no longer as it was read: another user changed or deleted it meanwhile.
  bool stale = false;
};

// Checks on the typed texts alone (trimmed): required, and within the columns' widths.
std::optional<Refusal> CheckEntry(const CodeTableDef& def, const QString& code,
                                  const QString& desc);

// The commands. Each checks first and changes nothing when it refuses; a database error
// throws DatabaseError. `done` is false when the statement did not go through (remote mode
// has then shown why) or was refused: then `refusal` says why, unless remote mode showed it.
struct Outcome {
  bool done = false;
  std::optional<Refusal> refusal;
};
Outcome AddCode(Gateway& gateway, const CodeTableDef& def, const QString& code,
                const QString& desc);
// Changes the row `read` to `code` and `desc`; a code in use keeps its code. Refused with
// "此代碼已被其他使用者變更，請重新整理" when the row is no longer as read.
Outcome ChangeCode(Gateway& gateway, const CodeTableDef& def, const CodeRow& read,
                   const QString& code, const QString& desc);
// Deletes the row `read`, unless an employee uses its code; refused as ChangeCode when the
// row is no longer as read.
Outcome DeleteCode(Gateway& gateway, const CodeTableDef& def, const CodeRow& read);

}  // namespace hx::codetable
