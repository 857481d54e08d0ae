/*
 * Fills a test database with employees for the print tests. LoadPrintFixture adds a small, fixed
 * staff on top of the general employee fixture, and AddEmployeeAtLimits adds one person whose
 * texts are as long as their fields allow. The latter walks the program's own list of record
 * fields, so the columns and lengths follow that list instead of being repeated here.
 */
#include "print_fixture.h"

#include "record/code_list.h"
#include "record/employee_record.h"
#include "support/employee_fixture.h"

#include <cstring>

namespace hx::test {
namespace {

// `length` wide characters, a different sequence for each `seed`.
QString WideText(int seed, int length) {
  // The pool holds no quote character, so the texts can be put straight into SQL literals.
  static const QString pool = QStringLiteral(
      "國家電話地址學歷經驗專長備註緊急聯絡關係行動公司住宅戶籍通訊帳號郵件姓名職稱婚姻血型籍貫"
      "最高說明合約起迄離開員工編號狀態身份證居留出生性別到達兼正勞健保加退日期卡臺北市中正區重慶"
      "南路段新板橋山號樓巷弄鄰里村鎮鄉縣竹苗栗彰化雲林嘉義屏東宜蘭花蓮澎湖金門馬祖");
  QString out;
  // The index grows with the square of i, so neighbouring seeds soon drift apart: seed 0 starts at
  // places 0, 10 and 34 of the pool, seed 1 at 13, 24 and 49. The same arguments give the same
  // text on each run.
  for (int i = 0; i < length; ++i)
    out += pool[(i * i * 7 + i * (seed + 3) + seed * 13) % pool.size()];
  return out;
}

}  // namespace

void LoadPrintFixture(const TempInstall& install) {
  LoadEmployeeFixture(install);
  // Grants group G1 the print program; without such a grant the program turns the user away.
  install.sql(QStringLiteral("INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'HX40210_2')"));
  // Employee numbers carry the branch in front: 010001 is number 0001 of branch 01.
  AddEmployee(install, "01", "010001", "王大明", "1",
              {{"NAME_ENG", "David Wang"},
               {"ID_NO", "A123456789"},
               {"BIRTH_DATE", "19800215"},
               {"SEX_TYPE", "1"},
               {"MARR_TYPE", "2"},
               {"BLOOD_TYPE", "AB"},
               {"ARRI_DATE", "20150701"},
               {"JOB_TITLE", "01"},
               {"EMP_TYPE", "1"},
               {"CONT_ST", "20150701"},
               {"CONT_END", "20251231"},
               {"TRANS_ACNT_NO", "00123456789012"},
               {"EMP_CARD_NO", "C0001"},
               {"NATI_CODE", "1"},
               {"EDUC_GRADE", "2"},
               {"EDUC_DESC", "國立臺灣大學資訊工程碩士"},
               {"ADDR_DOMI", "臺北市中正區重慶南路一段122號"},
               {"ZIP_CODE_DOMI", "100"},
               {"ADDR_CONT", "新北市板橋區中山路一段161號"},
               {"ZIP_CODE_CONT", "220"},
               {"TEL_CONT", "02-2345-6789"},
               {"TEL_CONT_1", "02-2345-0000"},
               {"MOBILE_PHONE", "0912-345-678"},
               {"EMAIL", "david.wang@example.com"},
               {"REMK", "年資十年"},
               {"REMK_1", "可出差"},
               {"EMER_NAME_CHI", "王美麗"},
               {"EMER_RELA", "配偶"},
               {"EMER_TEL_O", "02-8765-4321"},
               {"EMER_TEL_H", "02-2222-3333"},
               {"EMER_CELL", "0987-654-321"},
               {"LAB_IN_DATE", "20150701"}});
  AddEmployee(install, "01", "010002", "李小華", "3",
              {{"JOB_TITLE", "02"}, {"ARRI_DATE", "20200301"}, {"MOBILE_PHONE", "0912-000-111"}});
  AddEmployee(install, "01", "010003", "張志強", "2",
              {{"JOB_TITLE", "99"},
               {"ARRI_DATE", "20100105"},
               {"OFF_DATE", "20221130"},
               {"TEL_CONT", "03-555-1212"}});
  AddEmployee(install, "01", "010004", "周杰", "1",
              {{"JOB_TITLE", "03"}, {"ARRI_DATE", "20230815"}, {"TEL_CONT", "02-1111-2222"}});
  // Tests of branch 01's reports look for this name to prove that other branches stay out.
  AddEmployee(install, "02", "020001", "陳小春", "1",
              {{"JOB_TITLE", "01"}, {"ARRI_DATE", "20190101"}, {"TEL_CONT", "04-2222-3333"}});
}

void AddEmployeeAtLimits(const TempInstall& install, const QString& empNo) {
  // Seed 99 keeps the branch name apart from the employee's name, seed 0, and from the fields,
  // which count up from 1; this holds while fewer than 99 of them take a text.
  install.sql(
      QStringLiteral("UPDATE HXM00 SET BRANCH_NAME='%1' WHERE BRANCH='01'").arg(WideText(99, 50)));
  std::vector<std::pair<QString, QString>> columns;
  int seed = 0;
  for (const employee::RecordField& f : employee::RecordFields()) {
    const QString column = QString::fromLatin1(f.column);
    // The name and the status are passed to AddEmployee on their own below, so listing them here
    // would set them twice. The picture path is left unset.
    if (column == QLatin1String("NAME_CHI") || column == QLatin1String("STATUS_CODE") ||
        column == QLatin1String("PIC_PATH"))
      continue;
    // There is no default: a field kind without a case here would leave its column unset.
    switch (f.kind) {
      case employee::FieldKind::RocDate:
        columns.emplace_back(column, QStringLiteral("20241231"));
        break;
      case employee::FieldKind::Code: {
        const employee::CodeTable& t = employee::CodeTables()[f.codeTable];
        // The code needs a row in its own table for the report to find a description, so 'L' is
        // added there with a 50-character text. The values go in by column order.
        install.sql(QStringLiteral("INSERT INTO %1 VALUES ('L', '%2')")
                        .arg(QLatin1String(t.table), WideText(++seed, 50)));
        columns.emplace_back(column, QStringLiteral("L"));
        break;
      }
      case employee::FieldKind::MultiLine: {
        QString text = WideText(++seed, f.maxLength);
        // The line break replaces a character instead of being inserted, so the text keeps its
        // full length; with a limit of 90 it stands at index 30.
        text[f.maxLength / 3] = QLatin1Char('\n');
        columns.emplace_back(column, text);
        break;
      }
      case employee::FieldKind::Text:
        columns.emplace_back(column, WideText(++seed, f.maxLength));
        break;
    }
  }
  // `empNo` comes without the branch: "0009" is stored as 010009.
  AddEmployee(install, "01", "01" + empNo, WideText(0, 50), "1", columns);
}

}  // namespace hx::test
