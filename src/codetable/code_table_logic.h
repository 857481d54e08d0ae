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

struct CodeRow {
  QString code;
  QString desc;
};

// The table's rows by code, trimmed as the maintenance window reads them. Throws
// DatabaseError.
std::vector<CodeRow> ReadCodes(Gateway& gateway, const CodeTableDef& def);

// Employees of any branch whose record holds `code`. Throws DatabaseError.
int EmployeesUsing(Gateway& gateway, const CodeTableDef& def, const QString& code);

// Which field a refusal is about, so the window can put the focus there.
enum class Field { None, Code, Description };

// Why a command was not carried out; `title` is "注意" for missing input, "檢查" otherwise.
struct Refusal {
  QString text;
  QString title;
  Field field = Field::None;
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
// Changes the row of `oldCode` to `code` and `desc`; a code in use keeps its code.
Outcome ChangeCode(Gateway& gateway, const CodeTableDef& def, const QString& oldCode,
                   const QString& code, const QString& desc);
Outcome DeleteCode(Gateway& gateway, const CodeTableDef& def, const QString& code);

}  // namespace hx::codetable
