#pragma once

#include <QString>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The columns of an employee record (HXM01), described once, one row per field: the select
// list, the INSERT and the UPDATE, the form's controls, captions and entry checks, the export
// and the printed card are all driven by RecordFields(). No widgets.
namespace hx::employee {

enum class FieldKind {
  Text,       // a single-line text
  RocDate,    // stored Gregorian ("YYYYMMDD"), shown and typed as an ROC date
  Code,       // a code of a code table, chosen from its list
  MultiLine,  // a multi-line text
};

enum FieldFlag : unsigned {
  kNotUpdated = 1u << 0,          // the UPDATE leaves the column as stored
  kShortInsertEnding = 1u << 1,   // its INSERT value ends with one blank, not two
  kNoChangeMark = 1u << 2,        // typing in its control does not mark the record changed
  kKeepsStatusOnEntry = 1u << 3,  // entering its control keeps the status line
  kClearsStatusPerKey = 1u << 4,  // every character typed in its list clears the status line
  kNotExported = 1u << 5,         // left out of the export
  // Shown masked to users without the reveal permit. Of the personal fields, those that on
  // their own identify a person or reach their money; masking every personal field would
  // leave HR unable to phone or write to anyone.
  kMasked = 1u << 6,
};

// What the form checks as the user leaves a field.
enum class EntryRule {
  None,
  RocDate,    // empty or an ROC date, else `message`
  NoChinese,  // no double-byte character, else `message`
  Numeric,    // empty or a number, else `message`
  ZipLookup,  // an address: its postal code goes into `zipColumn`; never refuses
};

// One column of the record: what it is, how it is shown and checked.
struct RecordField {
  const char* column;  // HXM01 column
  // The field's name in Chinese: the export's header, the card's label, the name a screen
  // reader hears; the form's caption is the label and "：".
  const char* label;
  FieldKind kind;
  int maxLength;       // of a text control; 0 for a code list
  int codeTable = -1;  // index into CodeTables() for a code
  unsigned flags = 0;
  EntryRule rule = EntryRule::None;
  const char* message = nullptr;    // what a refusal of `rule` says
  const char* zipColumn = nullptr;  // an address's postal-code column
  // Data the next screens mask. What identifies, locates or reaches a person or tells of
  // their health or family: identity number, birth date, marriage, blood type, bank account,
  // addresses with their postal codes, phones, e-mail, the photo and the emergency contact.
  // The name, the employment facts and the codes of job, type, schooling and nationality are
  // what a staff list shows, and stay plain.
  bool personal = false;
  // Where the form says it otherwise: its caption, and the screen-reader name.
  const char* caption = nullptr;
  const char* accessibleName = nullptr;
  const char* printLabel = nullptr;  // the card's label when it differs
  // A fixed INSERT value in place of the field's (a new employee is always on the books).
  const char* insertValue = nullptr;
  // The UPDATE's spelling of the assignment's left side, when it differs from `column`.
  const char* updateColumn = nullptr;

  bool has(FieldFlag flag) const { return (flags & flag) != 0; }
  QString Label() const { return QString::fromUtf8(label); }
  QString Caption() const;
  QString AccessibleName() const;
  QString PrintLabel() const;
  // Object name of its control: "cbo" for a code list, else "txt", and the column.
  QString ControlName() const;
};

// Every column the form shows after the stored number (EMP_NO, the key), in the order of the
// select list, the INSERT and the UPDATE.
std::span<const RecordField> RecordFields();
// Index of the field of `column` in RecordFields(); nullopt when the record has none.
std::optional<size_t> FieldIndex(std::string_view column);
// The field of `column`; nullptr when the record has none.
const RecordField* FindField(std::string_view column);

// The key's label, "員工編號", wherever the key is shown with the fields.
QString KeyLabel();

// The look-up field list of the record: the columns joined by ";".
QString SelectList();

// The values of the form's fields as SaveEmployee reads them, one slot per RecordFields()
// entry. Texts are the fields' whole texts, dates as shown (ROC, with or without slashes); a
// code is nullopt when its list has no selection.
class EmployeeFields {
 public:
  EmployeeFields();

  QString EMP_NO;  // the shown number (without the branch); empty for a new employee

  // The value of the field of `column`; a text never set is empty.
  QString text(std::string_view column) const;
  const std::optional<QString>& value(size_t field) const { return values_.at(field); }
  void set(std::string_view column, std::optional<QString> value);
  void set(size_t field, std::optional<QString> value) { values_.at(field) = std::move(value); }

 private:
  std::vector<std::optional<QString>> values_;
};

}  // namespace hx::employee
