/*
 * Checks the employee export at two levels: the table composed in memory from stored records and
 * code lists, and the CSV and XLSX files made from it. The fixture seeds a temporary database
 * before the gateway opens it. Tests then either look at the composed table directly or export the
 * same numbers to a file, read that back and compare it with the table. Columns are found by their
 * Chinese header, so the expected header list also serves as the index into the files read back.
 * The last test needs no database and checks the proposed file name.
 */
#include "export/employee_export.h"
#include "data/database_error.h"
#include "data/gateway.h"
#include "record/employee_record.h"
#include "support/employee_fixture.h"
#include "support/spreadsheet_files.h"

#include <QFile>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

using employee::EmployeeExportTable;
using employee::ExportEmployees;
using employee::ReadCodeLists;
using employee::ReadStoredEmployees;

// The exact header row, in order. A code column is followed by its description and a ROC date by
// its Gregorian form. The tests that read files back look up column positions here, so a column
// added to the export has to be added here at the same place.
const QStringList kHeaders = {
    "員工編號",
    "姓名(中文)",
    "姓名(英文)",
    "身份證/居留證",
    "出生日期",
    "出生日期(西元)",
    "性別代碼",
    "性別",
    "婚姻代碼",
    "婚姻",
    "血型代碼",
    "血型",
    "到職日期",
    "到職日期(西元)",
    "職稱代碼",
    "職稱",
    "正/兼職代碼",
    "正/兼職",
    "離職日期",
    "離職日期(西元)",
    "合約起日",
    "合約起日(西元)",
    "合約迄日",
    "合約迄日(西元)",
    "員工狀態代碼",
    "員工狀態",
    "帳號",
    "員工卡號",
    "籍貫/國籍代碼",
    "籍貫/國籍",
    "最高學歷代碼",
    "最高學歷",
    "學歷說明",
    "戶籍地址",
    "戶籍郵遞區號",
    "通訊地址",
    "通訊郵遞區號",
    "電話",
    "電話(二)",
    "行動電話",
    "電子郵件",
    "備註",
    "學經歷/專長",
    "緊急聯絡人姓名",
    "緊急聯絡人與員工關係",
    "緊急聯絡人電話(公)",
    "緊急聯絡人電話(家)",
    "緊急聯絡人行動電話",
    "勞健保加保日期",
    "勞健保加保日期(西元)",
    "勞健保退保日期",
    "勞健保退保日期(西元)",
};

// Branch 01 of the fixture: one employee with every column filled, one whose values test the
// file formats and the look-ups, one on unpaid leave; and one of branch 02.
class EmployeeExport : public ::testing::Test {
 protected:
  // Runs for each test on a database of its own, so a test may add rows or drop a table without
  // putting anything back.
  void SetUp() override {
    LoadEmployeeFixture(install_);
    // The English name has spaces around it to show that the export trims them, and the photo path
    // is filled so that its absence from the output proves something.
    AddEmployee(install_, "01", "010001", "王大明", "1",
                {{"NAME_ENG", "  David Wang  "},
                 {"ID_NO", "A123456789"},
                 {"BIRTH_DATE", "19760809"},
                 {"SEX_TYPE", "1"},
                 {"MARR_TYPE", "2"},
                 {"BLOOD_TYPE", "AB"},
                 {"ARRI_DATE", "20110101"},
                 {"JOB_TITLE", "01"},
                 {"EMP_TYPE", "1"},
                 {"OFF_DATE", "20200131"},
                 {"CONT_ST", "20110101"},
                 {"CONT_END", "20121231"},
                 {"TRANS_ACNT_NO", "0123-456"},
                 {"EMP_CARD_NO", "C0001"},
                 {"NATI_CODE", "1"},
                 {"EDUC_GRADE", "2"},
                 {"EDUC_DESC", "資訊工程"},
                 {"ADDR_DOMI", "臺北市中正區忠孝西路一段"},
                 {"ZIP_CODE_DOMI", "100"},
                 {"ADDR_CONT", "新北市板橋區文化路"},
                 {"ZIP_CODE_CONT", "220"},
                 {"TEL_CONT", "02-23456789"},
                 {"TEL_CONT_1", "02-87654321"},
                 {"MOBILE_PHONE", "0912345678"},
                 {"EMAIL", "david@example.com"},
                 {"REMK", "備註一"},
                 {"REMK_1", "專長：會計"},
                 {"EMER_NAME_CHI", "王太太"},
                 {"EMER_RELA", "配偶"},
                 {"EMER_TEL_O", "02-11112222"},
                 {"EMER_TEL_H", "02-33334444"},
                 {"EMER_CELL", "0987654321"},
                 {"PIC_PATH", "/home/hr/photos/0001.jpg"},
                 {"LAB_IN_DATE", "20110102"},
                 {"LAB_OUT_DATE", "20200131"}});
    // Values picked to strain the export: texts beginning with =, +, - and @, a name with a comma
    // and quotes, a remark with a line break, a job title without a description, and a hire date
    // that is only a year. Status 2 and the columns left out cover the former employee and empty
    // cells.
    AddEmployee(install_, "01", "010002", "=HYPERLINK(\"http://x\")", "2",
                {{"NAME_ENG", "Lee, \"Ann\""},
                 {"JOB_TITLE", "99"},  // in no code table
                 {"ARRI_DATE", "2011"},
                 {"TEL_CONT", "+886 2 1234 5678"},
                 {"EMAIL", "@example"},
                 {"REMK", "-5"},
                 {"REMK_1", "第一行\r\n第二行"}});
    AddEmployee(install_, "01", "010003", "陳留停", "3");
    // Belongs to the other branch, so that asking for its number under branch 01 must find
    // nothing.
    AddEmployee(install_, "02", "020001", "趙分店", "1");
    gateway_.OpenDirect(install_.connectionString());
  }

  // Builds the table without writing a file, always for branch 01. Rows come in the order of the
  // numbers given, which lets tests address them by position.
  ExportTable composed(const QStringList& numbers) {
    return EmployeeExportTable(ReadStoredEmployees(gateway_, "01", numbers),
                               ReadCodeLists(gateway_));
  }
  QString cell(const ExportTable& t, size_t row, const char* header) {
    // A header that is not found fails the test but does not end it, so the index is checked again
    // before use and an empty text is returned.
    const qsizetype c = t.headers.indexOf(QString::fromUtf8(header));
    EXPECT_GE(c, 0) << header;
    return c < 0 ? QString() : t.rows.at(row).at(c);
  }

  // Declared before the gateway and so destroyed after it: the connection goes away before the
  // database it was opened on.
  TempInstall install_;
  Gateway gateway_;
};

TEST_F(EmployeeExport, EveryFieldBesideItsDescriptionAndBothDateForms) {
  const ExportTable t = composed({"010001"});
  EXPECT_EQ(t.headers, kHeaders);
  ASSERT_EQ(t.rows.size(), 1u);
  // ROC years are Gregorian years less 1911: the stored 19760809 gives 65/08/09 beside 1976/08/09,
  // and 20110101 gives 100/01/01, where the year has three digits.
  const QStringList expected = {
      "010001",
      "王大明",
      "David Wang",
      "A123456789",
      "65/08/09",
      "1976/08/09",
      "1",
      "男",
      "2",
      "已婚",
      "AB",
      "AB型",
      "100/01/01",
      "2011/01/01",
      "01",
      "經理",
      "1",
      "正職",
      "109/01/31",
      "2020/01/31",
      "100/01/01",
      "2011/01/01",
      "101/12/31",
      "2012/12/31",
      "1",
      "在籍",
      "0123-456",
      "C0001",
      "1",
      "中華民國",
      "2",
      "碩士",
      "資訊工程",
      "臺北市中正區忠孝西路一段",
      "100",
      "新北市板橋區文化路",
      "220",
      "02-23456789",
      "02-87654321",
      "0912345678",
      "david@example.com",
      "備註一",
      "專長：會計",
      "王太太",
      "配偶",
      "02-11112222",
      "02-33334444",
      "0987654321",
      "100/01/02",
      "2011/01/02",
      "109/01/31",
      "2020/01/31",
  };
  EXPECT_EQ(t.rows[0], expected);
  // Looks for a piece of the stored photo path in each cell, so the path would be noticed under
  // whatever header it appeared.
  for (const QString& c : t.rows[0]) EXPECT_FALSE(c.contains(QStringLiteral("photos")));
}

TEST_F(EmployeeExport, EveryColumnIsHeadedInChinese) {
  // A field added to the record without a caption would be headed by its column name.
  const ExportTable t = composed({});
  // An empty list of numbers means no employees, not the whole branch; the headers are still
  // complete, and they are what this test needs.
  EXPECT_TRUE(t.rows.empty());
  for (const QString& h : t.headers) {
    // A column name is plain ASCII, so one character above 0x7f is enough to tell a caption from
    // it.
    EXPECT_TRUE(std::any_of(h.begin(), h.end(), [](QChar c) { return c.unicode() > 0x7f; }))
        << h.toStdString();
  }
  // removeDuplicates changes the list and returns how many entries it took out, hence the copy and
  // the 0. Headers must be distinct because columns are looked up by them, and a second one of the
  // same name could not be reached.
  EXPECT_EQ(QStringList(t.headers).removeDuplicates(), 0);
  // Each field but the photo path, a description beside each code and the status, and a
  // Gregorian column beside each date.
  int codes = 0, dates = 0;
  for (const employee::RecordField& f : employee::RecordFields()) {
    // The comparison adds 1 when true and 0 when false.
    codes += f.kind == employee::FieldKind::Code;
    dates += f.kind == employee::FieldKind::RocDate;
  }
  // The leading 1 is the employee number, which is not among the record's fields. With the 7 codes
  // and 7 dates of the expected headers this is 1 + 36 + 7 + 1 + 7 = 52 columns. The status is
  // added by itself because it is not counted as a Code field.
  EXPECT_EQ(t.headers.size(), 1 + (employee::RecordFields().size() - 1) + codes + 1 + dates);
}

TEST_F(EmployeeExport, UnknownCodesBadDatesAndStatuses) {
  // Row 0 is 010002, with the awkward values; row 1 is 010003, on unpaid leave.
  const ExportTable t = composed({"010002", "010003"});
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(cell(t, 0, "職稱代碼"), "99");
  EXPECT_EQ(cell(t, 0, "職稱"), "");  // a code missing from its table has no description
  EXPECT_EQ(cell(t, 0, "性別代碼"), "");
  EXPECT_EQ(cell(t, 0, "性別"), "");
  // The year alone cannot be converted, and the export passes it through instead of leaving the
  // cell blank, so the user still sees what is stored. An empty date, as the birth date below,
  // stays empty in both forms.
  EXPECT_EQ(cell(t, 0, "到職日期(西元)"), "2011");  // not a date: as stored
  EXPECT_EQ(cell(t, 0, "出生日期"), "");
  EXPECT_EQ(cell(t, 0, "出生日期(西元)"), "");
  EXPECT_EQ(cell(t, 0, "員工狀態"), "未在籍");
  EXPECT_EQ(cell(t, 1, "員工狀態代碼"), "3");
  EXPECT_EQ(cell(t, 1, "員工狀態"), "留職停薪");
}

TEST_F(EmployeeExport, OnlyTheListedEmployeesOfTheBranchInListOrder) {
  // The list is deliberately out of number order, and two entries must drop out without an error:
  // 019999 does not exist and 020001 is in branch 02.
  const auto stored = ReadStoredEmployees(gateway_, "01", {"010003", "010001", "019999", "020001"});
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].storedEmpNo, "010003");
  EXPECT_EQ(stored[1].storedEmpNo, "010001");
  // Values are held by field position, one for each record field, empty or not; the index on the
  // next line relies on that.
  ASSERT_EQ(stored[1].values.size(), employee::RecordFields().size());
  EXPECT_EQ(stored[1].values[1], "David Wang");  // trimmed as the form shows it
  // A branch code is spliced with its quotes doubled.
  EXPECT_TRUE(ReadStoredEmployees(gateway_, "0'", {"010001"}).empty());
}

TEST_F(EmployeeExport, BothFormatsReadBackCellForCell) {
  const QStringList numbers = {"010001", "010002", "010003"};
  const ExportTable t = composed(numbers);
  for (const char* name : {"list.csv", "list.xlsx"}) {
    SCOPED_TRACE(name);
    const QString path = install_.root() + "/" + name;
    // The format follows from the ending of the path, the one thing that differs between the two
    // rounds. The result is the number of employees written, without the header row.
    EXPECT_EQ(ExportEmployees(gateway_, "01", numbers, path, {}), 3);
    const bool csv = QString::fromLatin1(name).endsWith(".csv");
    // The XLSX reader is told the number of columns, so that its rows can be compared with the
    // table's at full width.
    const std::vector<QStringList> back =
        csv ? ReadCsvFile(path) : ReadXlsxRows(path, static_cast<int>(t.headers.size()));
    // One more than the table, for the header: employee row r is found at back[r + 1], which makes
    // back[2] employee 010002.
    ASSERT_EQ(back.size(), t.rows.size() + 1);
    EXPECT_EQ(back[0], kHeaders);
    for (size_t r = 0; r < t.rows.size(); ++r) {
      QStringList expected = t.rows[r];
      if (csv) {
        // In CSV a text that a spreadsheet would run as a formula gets an apostrophe in front, so
        // the expected cell is guarded the same way. XLSX cells are typed as text and keep their
        // content unchanged.
        for (QString& c : expected) c = CsvGuarded(c);
      }
      EXPECT_EQ(back[r + 1], expected) << "row " << r;
    }
    // The cells a spreadsheet would take for formulas, and the ones that need quoting.
    const qsizetype chineseName = kHeaders.indexOf("姓名(中文)");
    EXPECT_EQ(back[2][chineseName], csv ? "'=HYPERLINK(\"http://x\")" : "=HYPERLINK(\"http://x\")");
    EXPECT_EQ(back[2][kHeaders.indexOf("姓名(英文)")], "Lee, \"Ann\"");
    EXPECT_EQ(back[2][kHeaders.indexOf("學經歷/專長")], "第一行\r\n第二行");
    // A minus sign counts as the start of a formula too, so even -5 is guarded in CSV.
    EXPECT_EQ(back[2][kHeaders.indexOf("備註")], csv ? "'-5" : "-5");
  }
}

// In XLSX the Gregorian form of each date is a date cell, where it is a real date; every
// other column, the ROC form and the codes included, stays text.
TEST_F(EmployeeExport, GregorianDatesAreDateCellsInXlsx) {
  const QStringList numbers = {"010001", "010002"};
  const ExportTable t = composed(numbers);
  // There is one kind for each header, at the same position.
  ASSERT_EQ(t.kinds.size(), static_cast<size_t>(t.headers.size()));
  const QString path = install_.root() + "/dates.xlsx";
  ASSERT_EQ(ExportEmployees(gateway_, "01", numbers, path, {}), 2);
  const XlsxSheet sheet = ReadXlsxSheet(path);
  // Finds a cell by sheet row and header. Row 0 holds the headers, so row 1 is 010001 and row 2 is
  // 010002. A cell missing from the sheet comes back as a default one.
  const auto at = [&](int row, const char* header) {
    const qsizetype c = kHeaders.indexOf(QString::fromUtf8(header));
    EXPECT_GE(c, 0) << header;
    const auto it = sheet.cells.find({row, static_cast<int>(c)});
    return it == sheet.cells.end() ? XlsxCell{} : it->second;
  };
  for (const char* header : {"出生日期(西元)", "到職日期(西元)", "離職日期(西元)", "合約起日(西元)",
                             "合約迄日(西元)", "勞健保加保日期(西元)", "勞健保退保日期(西元)"}) {
    SCOPED_TRACE(header);
    EXPECT_TRUE(at(1, header).date);
    // The kind of a column applies to its data only; a header made a date cell would lose its
    // caption.
    EXPECT_FALSE(at(0, header).date);  // the header row
  }
  EXPECT_EQ(at(1, "出生日期(西元)").text, "1976/08/09");
  EXPECT_EQ(at(1, "勞健保退保日期(西元)").text, "2020/01/31");
  for (const char* header : {"員工編號", "出生日期", "到職日期", "性別代碼", "性別", "帳號", "電話",
                             "戶籍郵遞區號", "員工狀態代碼"}) {
    SCOPED_TRACE(header);
    EXPECT_FALSE(at(1, header).date);
  }
  // As a number cell this would read 10001 and no longer match the stored employee number.
  EXPECT_EQ(at(1, "員工編號").text, "010001");  // its leading zero kept as text
  EXPECT_EQ(at(1, "出生日期").text, "65/08/09");
  // A stored value that is no date stays text in a date column.
  EXPECT_FALSE(at(2, "到職日期(西元)").date);
  // The cell type is decided value by value, not by column alone, so 2011 is neither turned into a
  // day nor dropped.
  EXPECT_EQ(at(2, "到職日期(西元)").text, "2011");
}

// The CSV file is written straight from the stored bytes: it must be, byte for byte, the
// table above written by WriteCsv, whatever the cells hold.
TEST_F(EmployeeExport, TheCsvFileIsTheTableWrittenAsCsv) {
  // Within the columns' widths, which PostgreSQL holds to.
  AddEmployee(install_, "01", "010004", " 陳 ", "2",
              {{"SEX_TYPE", " 1 "},
               {"MARR_TYPE", "2"},
               {"BIRTH_DATE", " 1910010"},
               {"ARRI_DATE", "2011/1/1"},
               {"OFF_DATE", "201101 "},
               {"CONT_ST", "１９７６0809"},
               {"REMK", "\t tab first"},
               {"REMK_1", "a\"b,c\nd"},
               {"EMAIL", "  "}});
  // The number itself begins with a space, and the name ends with a byte-order mark behind its
  // trailing space, so that the space is not the last character. Both writers have to trim such
  // values alike.
  AddEmployee(install_, "01", " 010005", "前有空白", "1", {{"NAME_ENG", " a \xEF\xBB\xBF"}});
  // A byte-order mark first, which a QString drops.
  install_.sql(QStringLiteral("UPDATE HXM01 SET NAME_ENG = %1(65279) || 'BOM first', EMP_CARD_NO "
                              "= ' ' || %1(65279) || 'x' WHERE EMP_NO = '010004'")
                   .arg(OnPostgreSql() ? "chr" : "char"));
  // PostgreSQL refuses invalid UTF-8, so these rows can be made on SQLite only. The composed table
  // goes through QString and the direct writer does not, which is where the two could differ.
  if (!OnPostgreSql()) {  // text that is no UTF-8, which only SQLite stores
    install_.sql(
        "UPDATE HXM01 SET NAME_CHI = CAST(X'41C0FF42' AS TEXT), REMK = CAST(X'EFBBBF20C3' AS "
        "TEXT) WHERE EMP_NO = '010003'");
  }
  // Besides being out of order, the list names 010001 twice, an unknown number, one of another
  // branch, and half a surrogate pair, which has no valid UTF-8 form. The two ways must agree on
  // which rows these give and in what order.
  const QStringList numbers = {"010004", "010001", "019999",
                               "010003", "010005", "010001",
                               "010002", "020001", QString(QChar(0xD800))};
  const QString fast = install_.root() + "/fast.csv";
  const QString table = install_.root() + "/table.csv";
  const ExportTable t = composed(numbers);
  // The count returned must also match the composed table, whatever became of the repeated and
  // unknown numbers.
  EXPECT_EQ(ExportEmployees(gateway_, "01", numbers, fast, {}), static_cast<int>(t.rows.size()));
  WriteCsv(table, t);
  QFile a(fast), b(table);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  // Comparing bytes instead of parsed cells also covers the encoding, the quoting and the line
  // ends.
  EXPECT_EQ(a.readAll(), b.readAll());
}

TEST_F(EmployeeExport, ADatabaseErrorWritesNoFile) {
  // The employees' own table HXM01 stays, so the export fails although the employees could be
  // read.
  install_.sql("DROP TABLE HXC10;");
  for (const char* name : {"/list.xlsx", "/list.csv"}) {
    const QString path = install_.root() + name;
    EXPECT_THROW(ExportEmployees(gateway_, "01", {"010001"}, path, {}), DatabaseError);
    // Not even an empty or half-written file may stay behind, since a user could take it for a
    // finished export.
    EXPECT_FALSE(QFile::exists(path));
  }
}

// The date part is the ROC year without padding, then two digits each for month and day: 2026 -
// 1911 = 115 gives 1151222, while 2010 gives the shorter 990105. The slash in the branch a/
// becomes an underscore, as it would otherwise split the name into a directory and a file.
TEST(EmployeeExportName, BranchAndRocDate) {
  const struct {
    const char* branch;
    QDate day;
    const char* name;
  } cases[] = {
      {"01", QDate(2026, 12, 22), "員工基本資料_01_1151222.xlsx"},
      {"B1", QDate(2010, 1, 5), "員工基本資料_B1_990105.xlsx"},
      {"a/", QDate(2024, 2, 29), "員工基本資料_a__1130229.xlsx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(employee::DefaultExportName(c.branch, c.day), QString::fromUtf8(c.name));
  }
}

}  // namespace
}  // namespace hx::test
