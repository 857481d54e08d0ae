/*
 * Translates between positions in a drop-down list and the codes behind them, and fills such a
 * list from the database. A CodeTable entry supplies the table and column names for the query, and
 * ReadCodeList appends its rows behind the empty slot 0 that the lookups rely on.
 */
#include "employee/code_list.h"

#include "data/gateway.h"
#include "data/query_helpers.h"
#include "employee/employee_logic.h"

namespace hx::employee {

QString CodeList::codeOf(int index) const {
  const int slot = index + 1;
  // With slots "", "A", "B", index 1 reads slot 2, "B"; an index below -1 or past the last entry
  // gives a null QString.
  return slot >= 0 && slot < Codes.size() ? Codes.at(slot) : QString();
}

int CodeList::firstEntryOf(const QString& code) const {
  // Starting at slot 1 keeps an empty `code` from matching the placeholder, though it still
  // matches a row whose code is empty.
  for (int i = 1; i < Codes.size(); ++i) {
    if (Codes.at(i) == code) return i - 1;
  }
  return -1;
}

int CodeList::lastEntryOf(const QString& code) const {
  // Duplicates make the difference: for "", "A", "B", "A", code "A" gives 2 here and 0 from
  // firstEntryOf.
  int found = -1;
  for (int i = 1; i < Codes.size(); ++i) {
    if (Codes.at(i) == code) found = i - 1;
  }
  return found;
}

const CodeTable* CodeTables() {
  static const CodeTable tables[kCodeTableCount] = {
      {"cboNATI_CODE", "NATI_CODE", "HXC01", "NATI_DESC", "labNATI_CODE", "☆籍貫/國籍：",
       "查詢籍貫/國籍資料", "HX57110.EXE", true},
      {"cboMARR_TYPE", "MARR_TYPE", "HXC03", "MARR_TYPE_DESC", "labMARR_TYPE", "婚姻：",
       "查詢婚姻代碼", "HX57130.EXE", false},
      {"cboEDUC_GRADE", "EDUC_GRADE", "HXC04", "EDUC_GRADE_DESC", nullptr, "最高學歷：", nullptr,
       nullptr, false},
      {"cboEMP_TYPE", "EMP_TYPE", "HXC06", "EMP_TYPE_DESC", "labEMP_TYPE", "☆正/兼職：",
       "查詢身份別代碼", "HX57160.EXE", true},
      {"cboJOB_TITLE", "JOB_TITLE", "HXC08", "JOB_TITLE_DESC", "labJOB_TITLE", "☆職稱：",
       "查詢職稱資料", "HX57180.EXE", true},
      {"cboBLOOD_TYPE", "BLOOD_TYPE", "HXC09", "BLOOD_TYPE_DESC", "labBLOOD_TYPE", "血型：",
       "查詢血型代碼", "HX57190.EXE", true},
      {"cboSEX_TYPE", "SEX_TYPE", "HXC10", "SEX_TYPE_DESC", "labSEX_TYPE", "性別：", "查詢性別資料",
       "HX57200.EXE", false},
  };
  return tables;
}

CodeList ReadCodeList(Gateway& gateway, const CodeTable& table) {
  const ResultLease lease(gateway);
  gateway.OpenQuery(CodeListSql(QString::fromUtf8(table.column),
                                QString::fromUtf8(table.descColumn),
                                QString::fromUtf8(table.table)));
  ResultSet& rs = gateway.SharedResult();
  CodeList list;
  for (; !rs.eof(); rs.moveNext()) {
    const auto& code = rs.value(0);
    const auto& desc = rs.value(1);
    // A NULL becomes empty text instead of being skipped, so both lists stay the same length.
    list.Codes << (code ? TrimValue(*code) : QString());
    list.Descriptions << (desc ? TrimValue(*desc) : QString());
  }
  return list;
}

}  // namespace hx::employee
