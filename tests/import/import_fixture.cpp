/*
 * Builds the made-up employee data the import tests run on: a column table with limits, rules and
 * code lists, stored records whose values line up with it, and the sheet an export would hold for
 * those records. The order of Columns() is what ties these together: Field() turns a column name
 * into a position there, Employee() writes values at those positions, and ExportLayout() walks
 * columns and values with one index. The records follow from branch and serial alone, so repeated
 * runs give the same data.
 */
#include "import_fixture.h"

#include "common/dates.h"
#include "import/id_number.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hx::import::fixture {
namespace {

std::vector<CodeEntry> Codes(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<CodeEntry> out;
  for (const auto& [c, d] : list) out.push_back({QString::fromUtf8(c), QString::fromUtf8(d)});
  return out;
}

// The base of the other column builders, which change only what differs. One number serves as both
// the character and the byte limit, so for Chinese text the byte limit is reached first.
ImportColumn Text(const char* column, const char* label, int limit) {
  ImportColumn c;
  c.column = QString::fromUtf8(column);
  c.label = QString::fromUtf8(label);
  c.charLimit = limit;
  c.byteLimit = limit;
  return c;
}

// The message is kept per column because the wording differs from field to field; the test of the
// window's rules expects it in the issue text, followed by the first offending character.
ImportColumn NoChinese(const char* column, const char* label, int limit, const char* message) {
  ImportColumn c = Text(column, label, limit);
  c.rule = ValueRule::NoChinese;
  c.ruleMessage = QString::fromUtf8(message);
  return c;
}

// Values of this kind are stored as eight Gregorian digits such as 20240101; the ROC form appears
// only in sheets.
ImportColumn Date(const char* column, const char* label) {
  ImportColumn c = Text(column, label, 0);
  c.kind = ColumnKind::RocDate;
  return c;
}

ImportColumn Code(const char* column, const char* label, std::vector<CodeEntry> codes) {
  ImportColumn c = Text(column, label, 0);
  c.kind = ColumnKind::Code;
  c.codes = std::move(codes);
  return c;
}

ImportColumn MultiLine(const char* column, const char* label, int limit) {
  ImportColumn c = Text(column, label, limit);
  c.kind = ColumnKind::MultiLine;
  return c;
}

}  // namespace

// Positions in this list index StoredRecord::values, and tests use them for PlanRow::values and
// FieldChange::field as well. The order also fixes the export's columns, so inserting a field
// shifts the column letters that tests expect in messages.
std::vector<ImportColumn> Columns() {
  std::vector<ImportColumn> c;
  ImportColumn name = Text("NAME_CHI", "姓名(中文)", 50);
  name.required = true;
  c.push_back(name);
  c.push_back(Text("NAME_ENG", "姓名(英文)", 50));
  ImportColumn id = NoChinese("ID_NO", "身份證/居留證", 30, "身份證/居留證 請勿輸入中文字");
  id.required = true;
  id.uniqueId = true;
  c.push_back(id);
  c.push_back(Date("BIRTH_DATE", "出生日期"));
  c.push_back(Code("SEX_TYPE", "性別", Codes({{"1", "男"}, {"2", "女"}})));
  c.push_back(Code("MARR_TYPE", "婚姻", Codes({{"1", "未婚"}, {"2", "已婚"}})));
  c.push_back(Code("BLOOD_TYPE", "血型", Codes({{"A", "A型"}, {"B", "B型"}, {"O", "O型"}})));
  c.push_back(Date("ARRI_DATE", "到職日期"));
  c.push_back(Code("JOB_TITLE", "職稱", Codes({{"01", "經理"}, {"02", "專員"}, {"03", "助理"}})));
  c.push_back(Code("EMP_TYPE", "正/兼職", Codes({{"1", "正職"}, {"2", "兼職"}})));
  ImportColumn off = Date("OFF_DATE", "離職日期");
  // The leaving date and, further down, the employee status cannot be changed through a sheet.
  // Tests expect an edit of either to be refused and a new employee to get the insert value: empty
  // here, 1 for the status.
  off.updatable = false;
  off.insertValue = QString();
  c.push_back(off);
  c.push_back(Date("CONT_ST", "合約起日"));
  c.push_back(Date("CONT_END", "合約迄日"));
  ImportColumn status =
      Code("STATUS_CODE", "員工狀態", Codes({{"1", "在籍"}, {"2", "未在籍"}, {"3", "留職停薪"}}));
  status.updatable = false;
  status.insertValue = QStringLiteral("1");
  c.push_back(status);
  c.push_back(NoChinese("TRANS_ACNT_NO", "帳號", 50, "帳號請勿輸入中文字"));
  c.push_back(Text("EMP_CARD_NO", "員工卡號", 10));
  c.push_back(Code("NATI_CODE", "籍貫/國籍", Codes({{"TW", "中華民國"}, {"JP", "日本"}})));
  c.push_back(Code("EDUC_GRADE", "最高學歷", Codes({{"1", "高中"}, {"2", "大學"}, {"3", "碩士"}})));
  c.push_back(Text("EDUC_DESC", "學歷說明", 250));
  c.push_back(Text("ADDR_DOMI", "戶籍地址", 255));
  c.push_back(Text("ZIP_CODE_DOMI", "戶籍郵遞區號", 10));
  c.push_back(Text("ADDR_CONT", "通訊地址", 255));
  c.push_back(Text("ZIP_CODE_CONT", "通訊郵遞區號", 10));
  c.push_back(NoChinese("TEL_CONT", "電話", 30, "電話 請勿輸入中文字"));
  c.push_back(NoChinese("TEL_CONT_1", "電話(二)", 30, "電話 請勿輸入中文字"));
  ImportColumn mobile = Text("MOBILE_PHONE", "行動電話", 30);
  // Stricter than the other phone fields: 0912-345-678 is refused here but passes as the emergency
  // mobile number.
  mobile.rule = ValueRule::Numeric;
  mobile.ruleMessage = QStringLiteral("請輸入數字");
  c.push_back(mobile);
  c.push_back(NoChinese("EMAIL", "電子郵件", 200, "電子郵件 請勿輸入中文字"));
  c.push_back(MultiLine("REMK", "備註", 70));
  c.push_back(MultiLine("REMK_1", "學經歷/專長", 99));
  c.push_back(Text("EMER_NAME_CHI", "緊急聯絡人姓名", 50));
  c.push_back(Text("EMER_RELA", "緊急聯絡人與員工關係", 20));
  c.push_back(NoChinese("EMER_TEL_O", "緊急聯絡人電話(公)", 30, "電話(公) 請勿輸入中文字"));
  c.push_back(NoChinese("EMER_TEL_H", "緊急聯絡人電話(家)", 30, "電話(家) 請勿輸入中文字"));
  c.push_back(NoChinese("EMER_CELL", "緊急聯絡人行動電話", 30, "行動電話 請勿輸入中文字"));
  // ExportLayout() leaves this field out by comparing the name, once for the headers and once for
  // the rows.
  c.push_back(Text("PIC_PATH", "相片路徑", 0));
  c.push_back(Date("LAB_IN_DATE", "勞健保加保日期"));
  c.push_back(Date("LAB_OUT_DATE", "勞健保退保日期"));
  return c;
}

// Searches a copy of the columns built on the first call. An unknown name is printed and aborts
// the run, because whatever index came back instead would touch the wrong value.
size_t Field(const char* column) {
  static const std::vector<ImportColumn> columns = Columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].column == QLatin1String(column)) return i;
  }
  std::fprintf(stderr, "no field %s\n", column);
  std::abort();
}

// Pads the serial to seven digits behind letter and sex, then appends the check digit computed
// over those nine characters. 'A', 1 and 2345678 give A12345678 with check digit 9, so A123456789.
// A serial above 9999999 would make the text longer than that.
QString NationalId(char letter, int sex, int serial) {
  const QString nine =
      QStringLiteral("%1%2%3").arg(QChar(letter)).arg(sex).arg(serial, 7, 10, QLatin1Char('0'));
  return nine + QString::number(IdCheckDigit(nine, IdKind::NationalId));
}

// Serial 5 of branch 01 is 010005, born 19550606. Birth days come from serial % 28, so they never
// pass 28 and exist in every month. The sex digit of the ID number and SEX_TYPE both come from
// serial % 2 and therefore agree: 2 for odd serials, 1 for even ones.
StoredRecord Employee(const QString& branch, int serial) {
  static const std::vector<ImportColumn> columns = Columns();
  StoredRecord r;
  r.storedEmpNo = branch + QStringLiteral("%1").arg(serial, 4, 10, QLatin1Char('0'));
  // Fields not set below stay empty: OFF_DATE, REMK_1, EMER_TEL_O, EMER_TEL_H, PIC_PATH and
  // LAB_OUT_DATE. Tests rely on the empty leaving and LAB_OUT_DATE values.
  r.values.resize(columns.size());
  const auto set = [&](const char* column, const QString& v) { r.values[Field(column)] = v; };
  static const char* const kNames[] = {"王小明", "陳美玲", "林志豪", "張淑芬", "李建國"};
  set("NAME_CHI", QString::fromUtf8(kNames[serial % 5]) + QString::number(serial));
  set("NAME_ENG", QStringLiteral("O'Neil_x0041_ %1").arg(serial));
  set("ID_NO", NationalId("ABCDEFGHJK"[serial % 10], 1 + serial % 2, serial));
  set("BIRTH_DATE", QStringLiteral("19%1%2%3")
                        .arg(50 + serial % 50)
                        .arg(1 + serial % 12, 2, 10, QLatin1Char('0'))
                        .arg(1 + serial % 28, 2, 10, QLatin1Char('0')));
  set("SEX_TYPE", QString::number(1 + serial % 2));
  set("MARR_TYPE", serial % 3 == 0 ? QString() : QStringLiteral("2"));
  set("BLOOD_TYPE", QStringLiteral("O"));
  set("ARRI_DATE", QStringLiteral("2011%1").arg(101 + serial % 9, 4, 10, QLatin1Char('0')));
  set("JOB_TITLE", QStringLiteral("02"));
  set("EMP_TYPE", QStringLiteral("1"));
  set("CONT_ST", QStringLiteral("20240101"));
  set("CONT_END", QStringLiteral("20241231"));
  set("STATUS_CODE", QStringLiteral("1"));
  set("TRANS_ACNT_NO", QStringLiteral("0123-%1").arg(serial));
  set("NATI_CODE", QStringLiteral("TW"));
  set("EDUC_GRADE", QStringLiteral("2"));
  set("EDUC_DESC", QStringLiteral("國立大學資訊系"));
  set("ADDR_DOMI", QStringLiteral("臺北市中正區重慶南路一段%1號").arg(serial % 200));
  set("ZIP_CODE_DOMI", QStringLiteral("100"));
  set("ADDR_CONT", QStringLiteral("新竹市東區光復路%1號").arg(serial % 300));
  set("ZIP_CODE_CONT", QStringLiteral("300"));
  set("TEL_CONT", QStringLiteral("02-2345-%1").arg(serial % 10000, 4, 10, QLatin1Char('0')));
  set("TEL_CONT_1", QStringLiteral("+886-2-1234"));
  set("MOBILE_PHONE", QStringLiteral("0912%1").arg(serial % 1000000, 6, 10, QLatin1Char('0')));
  set("EMAIL", QStringLiteral("e%1@example.com.tw").arg(serial));
  set("REMK", QStringLiteral("第一行\r\n第二行, \"引號\""));
  set("EMER_NAME_CHI", QStringLiteral("王大明"));
  set("EMER_RELA", QStringLiteral("父子"));
  set("EMER_CELL", QStringLiteral("0922-000-111"));
  set("LAB_IN_DATE", QStringLiteral("20110103"));
  return r;
}

// Serials start at 1, so element i is employee i + 1.
std::vector<StoredRecord> Employees(const QString& branch, int count) {
  std::vector<StoredRecord> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) out.push_back(Employee(branch, i));
  return out;
}

ExportTable ExportLayout(std::span<const StoredRecord> employees, bool dateCells) {
  const std::vector<ImportColumn> columns = Columns();
  ExportTable t;
  t.headers << QStringLiteral("員工編號");
  for (const ImportColumn& c : columns) {
    if (c.column == u"PIC_PATH") continue;
    if (c.kind == ColumnKind::Code) {
      t.headers << c.label + QStringLiteral("代碼") << c.label;
    } else if (c.kind == ColumnKind::RocDate) {
      t.headers << c.label << c.label + QStringLiteral("(西元)");
      if (dateCells) {
        // Grows the list to the headers so far, the new ones as text, then marks the copy just
        // added. Resizing keeps earlier marks, and as the last exported column is a date copy, the
        // list ends as long as the headers.
        t.kinds.resize(static_cast<size_t>(t.headers.size()), hx::ColumnKind::Text);
        t.kinds.back() = hx::ColumnKind::GregorianDate;
      }
    } else {
      t.headers << c.label;
    }
  }
  for (const StoredRecord& e : employees) {
    QStringList row{e.storedEmpNo};
    for (size_t i = 0; i < columns.size(); ++i) {
      const ImportColumn& c = columns[i];
      const QString& v = e.values[i];
      if (c.column == u"PIC_PATH") continue;
      if (c.kind == ColumnKind::Code) {
        // Stays empty for a code outside the list, such as the blood type X that one test stores.
        QString d;
        for (const CodeEntry& entry : c.codes) {
          if (entry.code == v) {
            d = entry.description;
            break;
          }
        }
        row << v << d;
      } else if (c.kind == ColumnKind::RocDate) {
        // The copy is cut from the stored digits without a calendar check, so an impossible
        // 19760230 still goes out as 1976/02/30. A value of any other length, empty included, goes
        // out as it is.
        row << FormatRocDate(ToRocDate(v))
            << (v.size() == 8 ? v.left(4) + u'/' + v.mid(4, 2) + u'/' + v.mid(6, 2) : v);
      } else {
        row << v;
      }
    }
    t.rows.push_back(row);
  }
  return t;
}

}  // namespace hx::import::fixture
