/*
 * Holds the one list that describes the columns of an employee record after its number, and gives
 * access to it whole, by column name or as a look-up text. The list is built on first use and not
 * changed afterwards, so the spans and pointers handed out stay valid while the program runs. Its
 * order is a contract: statements are composed and values are read back by position in it. A new
 * column therefore needs one entry here and a member in EmployeeFields.
 */
#include "employee/employee_record.h"

#include <cstring>
#include <vector>

namespace hx::employee {
namespace {

using F = EmployeeFields;
constexpr FieldKind kText = FieldKind::Text;
constexpr FieldKind kDate = FieldKind::RocDate;
constexpr FieldKind kCode = FieldKind::Code;
constexpr FieldKind kMulti = FieldKind::MultiLine;

// Code-table indexes as CodeTables() lists them.
enum : int { kNati = 0, kMarr = 1, kEduc = 2, kEmpType = 3, kJob = 4, kBlood = 5, kSex = 6 };

// `member` may be nullptr, as for STATUS_CODE; such a field must not be read through `text`.
// codeTable keeps its default of -1.
RecordField TextField(const char* column, FieldKind kind, const char* control, int maxLength,
                      QString F::*member, unsigned flags = 0) {
  RecordField f{column, kind, control, maxLength};
  f.text = member;
  f.flags = flags;
  return f;
}

// Sets `code` and leaves `text` null, the reverse of TextField, so users have to look at `kind`
// before following either pointer.
RecordField CodeField(const char* column, const char* control, int table,
                      std::optional<QString> F::*member) {
  RecordField f{column, kCode, control, 0, table};
  f.code = member;
  return f;
}

const std::vector<RecordField>& Fields() {
  // A local static is initialised once, at the first call, even when several threads arrive
  // together.
  static const std::vector<RecordField> fields = [] {
    std::vector<RecordField> v = {
        TextField("NAME_CHI", kText, "txtNAME_CHI", 50, &F::NAME_CHI),
        TextField("NAME_ENG", kText, "txtNAME_ENG", 50, &F::NAME_ENG),
        TextField("ID_NO", kText, "txtID_NO", 30, &F::ID_NO),
        TextField("BIRTH_DATE", kDate, "txtBIRTH_DATE", 10, &F::BIRTH_DATE),
        CodeField("SEX_TYPE", "cboSEX_TYPE", kSex, &F::SEX_TYPE),
        CodeField("MARR_TYPE", "cboMARR_TYPE", kMarr, &F::MARR_TYPE),
        CodeField("BLOOD_TYPE", "cboBLOOD_TYPE", kBlood, &F::BLOOD_TYPE),
        TextField("ARRI_DATE", kDate, "txtARRI_DATE", 10, &F::ARRI_DATE),
        CodeField("JOB_TITLE", "cboJOB_TITLE", kJob, &F::JOB_TITLE),
        CodeField("EMP_TYPE", "cboEMP_TYPE", kEmpType, &F::EMP_TYPE),
        // Not this screen's to change once the employee exists.
        TextField("OFF_DATE", kDate, "txtOFF_DATE", 10, &F::OFF_DATE, kNotUpdated | kNoChangeMark),
        TextField("CONT_ST", kDate, "txtCONT_ST", 10, &F::CONT_ST),
        TextField("CONT_END", kDate, "txtCONT_END", 10, &F::CONT_END),
        TextField("STATUS_CODE", kText, "txtSTATUS_CODE", 10, nullptr, kNotUpdated | kNoChangeMark),
        TextField("TRANS_ACNT_NO", kText, "txtTRANS_ACNT_NO", 50, &F::TRANS_ACNT_NO),
        TextField("EMP_CARD_NO", kText, "txtEMP_CARD_NO", 10, &F::EMP_CARD_NO, kNoChangeMark),
        CodeField("NATI_CODE", "cboNATI_CODE", kNati, &F::NATI_CODE),
        CodeField("EDUC_GRADE", "cboEDUC_GRADE", kEduc, &F::EDUC_GRADE),
        TextField("EDUC_DESC", kText, "txtEDUC_DESC", 250, &F::EDUC_DESC),
        TextField("ADDR_DOMI", kText, "txtADDR_DOMI", 255, &F::ADDR_DOMI),
        TextField("ZIP_CODE_DOMI", kText, "txtZIP_CODE_DOMI", 10, &F::ZIP_CODE_DOMI,
                  kKeepsStatusOnEntry),
        TextField("ADDR_CONT", kText, "txtADDR_CONT", 255, &F::ADDR_CONT),
        TextField("ZIP_CODE_CONT", kText, "txtZIP_CODE_CONT", 10, &F::ZIP_CODE_CONT,
                  kKeepsStatusOnEntry),
        TextField("TEL_CONT", kText, "txtTEL_CONT", 30, &F::TEL_CONT),
        TextField("TEL_CONT_1", kText, "txtTEL_CONT_1", 30, &F::TEL_CONT_1),
        TextField("MOBILE_PHONE", kText, "txtMOBILE_PHONE", 30, &F::MOBILE_PHONE),
        TextField("EMAIL", kText, "txtEMAIL", 200, &F::EMAIL),
        TextField("REMK", kMulti, "txtREMK", 70, &F::REMK),
        TextField("REMK_1", kMulti, "txtREMK_1", 99, &F::REMK_1),
        TextField("EMER_NAME_CHI", kText, "txtEMER_NAME_CHI", 50, &F::EMER_NAME_CHI),
        TextField("EMER_RELA", kText, "txtEMER_RELA", 20, &F::EMER_RELA),
        TextField("EMER_TEL_O", kText, "txtEMER_TEL_O", 30, &F::EMER_TEL_O),
        TextField("EMER_TEL_H", kText, "txtEMER_TEL_H", 30, &F::EMER_TEL_H),
        TextField("EMER_CELL", kText, "txtEMER_CELL", 30, &F::EMER_CELL),
        // The path lives with the record; choosing a photo is no change of its own.
        TextField("PIC_PATH", kText, "txtPIC_PATH", 32767, &F::PIC_PATH,
                  kShortInsertEnding | kNoChangeMark),
        TextField("LAB_IN_DATE", kDate, "txtLAB_IN_DATE", 10, &F::LAB_IN_DATE),
        TextField("LAB_OUT_DATE", kDate, "txtLAB_OUT_DATE", 10, &F::LAB_OUT_DATE),
    };
    // The two rare settings are added afterwards, by name, because the builder functions above
    // have no parameter for them.
    for (RecordField& f : v) {
      // The form has no member for the status, so the INSERT takes this constant; the UPDATE
      // leaves the column alone.
      if (std::strcmp(f.column, "STATUS_CODE") == 0) f.insertValue = "1";
      // The trailing blank only changes the spacing of the UPDATE text. The field is still found,
      // selected and inserted under its `column` name.
      if (std::strcmp(f.column, "ZIP_CODE_CONT") == 0) f.updateColumn = "ZIP_CODE_CONT ";
    }
    return v;
  }();
  return fields;
}

}  // namespace

// A view of the static list, not a copy; taking it repeatedly costs nothing.
std::span<const RecordField> RecordFields() { return Fields(); }

// The comparison is exact in case and blanks, and `column` must not be null. EMP_NO is not found,
// since the key is no entry of the list.
const RecordField* FindField(const char* column) {
  for (const RecordField& f : Fields()) {
    if (std::strcmp(f.column, column) == 0) return &f;
  }
  return nullptr;
}

// Gives "NAME_CHI;NAME_ENG;ID_NO" and so on. EMP_NO is absent because EmployeeStore::LoadEmployee
// already has it as the search key, and relies on this order to match values to fields.
QString SelectList() {
  QString list;
  for (const RecordField& f : Fields()) {
    if (!list.isEmpty()) list += QLatin1Char(';');
    list += QLatin1String(f.column);
  }
  return list;
}

}  // namespace hx::employee
