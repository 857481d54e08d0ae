#include "record/code_list.h"

#include "data/gateway.h"
#include "data/query_helpers.h"

namespace hx::employee {

QString CodeList::codeOf(int index) const {
  const int slot = index + 1;
  return slot >= 0 && slot < Codes.size() ? Codes.at(slot) : QString();
}

int CodeList::firstEntryOf(const QString& code) const {
  for (int i = 1; i < Codes.size(); ++i) {
    if (Codes.at(i) == code) return i - 1;
  }
  return -1;
}

int CodeList::lastEntryOf(const QString& code) const {
  int found = -1;
  for (int i = 1; i < Codes.size(); ++i) {
    if (Codes.at(i) == code) found = i - 1;
  }
  return found;
}

const CodeTable* CodeTables() {
  static const CodeTable tables[kCodeTableCount] = {
      {"NATI_CODE", "HXC01", "NATI_DESC", "labNATI_CODE", "查詢籍貫/國籍資料", "HX57110.EXE", true},
      {"MARR_TYPE", "HXC03", "MARR_TYPE_DESC", "labMARR_TYPE", "查詢婚姻代碼", "HX57130.EXE",
       false},
      {"EDUC_GRADE", "HXC04", "EDUC_GRADE_DESC", nullptr, nullptr, nullptr, false},
      {"EMP_TYPE", "HXC06", "EMP_TYPE_DESC", "labEMP_TYPE", "查詢身份別代碼", "HX57160.EXE", true},
      {"JOB_TITLE", "HXC08", "JOB_TITLE_DESC", "labJOB_TITLE", "查詢職稱資料", "HX57180.EXE", true},
      {"BLOOD_TYPE", "HXC09", "BLOOD_TYPE_DESC", "labBLOOD_TYPE", "查詢血型代碼", "HX57190.EXE",
       true},
      {"SEX_TYPE", "HXC10", "SEX_TYPE_DESC", "labSEX_TYPE", "查詢性別資料", "HX57200.EXE", false},
  };
  return tables;
}

const StatusCode* StatusCodes() {
  static const StatusCode codes[kStatusCodeCount] = {
      {"1", "在籍"}, {"2", "未在籍"}, {"3", "留職停薪"}};
  return codes;
}

QString CodeListSql(const QString& codeColumn, const QString& descColumn, const QString& table) {
  return QString() + QStringLiteral(" Select ") + codeColumn + u',' + descColumn + u' ' +
         QStringLiteral(" From ") + table + u' ' + QStringLiteral(" Where 1 =1 ") +
         QStringLiteral(" Order By ") + codeColumn;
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
    list.Codes << (code ? TrimValue(*code) : QString());
    list.Descriptions << (desc ? TrimValue(*desc) : QString());
  }
  return list;
}

}  // namespace hx::employee
