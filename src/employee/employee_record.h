#pragma once

#include <QString>

#include <optional>
#include <span>

// The columns of an employee record (HXM01), described once: the select list, the form's
// controls, the read-back and the INSERT and UPDATE are all driven by RecordFields().
namespace hx::employee {

// The fields of the form as SaveEmployee reads them. Texts are the fields' whole texts,
// dates as shown (ROC, with or without slashes); a code is nullopt when its list has no
// selection.
struct EmployeeFields {
  QString EMP_NO;  // the shown number (without the branch); empty for a new employee
  QString NAME_CHI, NAME_ENG, ID_NO, BIRTH_DATE;
  std::optional<QString> SEX_TYPE, MARR_TYPE, BLOOD_TYPE;
  QString ARRI_DATE;
  std::optional<QString> JOB_TITLE, EMP_TYPE;
  QString OFF_DATE, CONT_ST, CONT_END, TRANS_ACNT_NO, EMP_CARD_NO;
  std::optional<QString> NATI_CODE, EDUC_GRADE;
  QString EDUC_DESC, ADDR_DOMI, ZIP_CODE_DOMI, ADDR_CONT, ZIP_CODE_CONT, TEL_CONT, TEL_CONT_1,
      MOBILE_PHONE, EMAIL, REMK, REMK_1, EMER_NAME_CHI, EMER_RELA, EMER_TEL_O, EMER_TEL_H,
      EMER_CELL, PIC_PATH, LAB_IN_DATE, LAB_OUT_DATE;
};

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
};

// One column of the record and the control that shows it.
struct RecordField {
  const char* column;  // HXM01 column
  FieldKind kind;
  const char* control;  // object name of the control
  int maxLength;        // of a text control; 0 for a code list
  int codeTable = -1;   // index into CodeTables() for a code
  unsigned flags = 0;
  // A fixed INSERT value in place of the field's (a new employee is always on the books).
  const char* insertValue = nullptr;
  // The field's member in EmployeeFields: `text` for texts and dates, `code` for codes;
  // neither for a column the form shows but never saves.
  QString EmployeeFields::*text = nullptr;
  std::optional<QString> EmployeeFields::*code = nullptr;
  // The UPDATE's spelling of the assignment's left side, when it differs from `column`.
  const char* updateColumn = nullptr;

  bool has(FieldFlag flag) const { return (flags & flag) != 0; }
};

// Every column the form shows after the stored number (EMP_NO, the key), in the order of the
// select list, the INSERT and the UPDATE.
std::span<const RecordField> RecordFields();
// The field of `column`; nullptr when the record has none.
const RecordField* FindField(const char* column);

// The look-up field list of the record: the columns joined by ";".
QString SelectList();

}  // namespace hx::employee
