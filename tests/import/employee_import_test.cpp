/*
 * Drives the employee import from a sheet file to the database. A test writes or edits a file, has
 * it judged into a plan that gives each row an action, and then writes that plan, checking both
 * the outcome returned and the rows stored. Planning must come before writing, since it also keeps
 * the column descriptions that the write needs. The tests also set the import against its
 * neighbours: the window's store must write the same rows, and an export read back unedited must
 * change nothing. A fixed clock and a fixed user make the stored stamps predictable.
 */
#include "import/employee_import.h"

#include "common/table_export.h"
#include "data/database_error.h"
#include "data/gateway.h"
#include "employee/employee_store.h"
#include "import/import_store_fixture.h"
#include "record/employee_record.h"
#include "support/employee_fixture.h"
#include "support/spreadsheet_files.h"

#include <QFile>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

using namespace hx::import;
using importing::CountEmployees;
using importing::EmployeeValues;
using importing::NewHireTable;
using importing::StoredRow;
using importing::StoreEmployees;

// The position of a column in the record, which is the index used for record values and import
// columns alike. The column has to be one of the record's fields, as the result is taken without a
// check.
size_t Field(const char* column) { return *employee::FieldIndex(column); }

// A fixed clock, so that two databases written alike hold the same rows.
employee::AuditClock FixedClock() {
  return {[] { return QStringLiteral("20250102"); }, [] { return QStringLiteral("030405"); }};
}

// Column of `header` in an export table.
int ColumnOf(const ExportTable& t, const QString& header) {
  const qsizetype c = t.headers.indexOf(header);
  EXPECT_GE(c, 0) << qPrintable(header);
  return static_cast<int>(c);
}

class EmployeeImport : public ::testing::Test {
 protected:
  // No employees are added here: the tests count on an empty employee table, and each seeds what
  // it needs.
  void SetUp() override {
    LoadEmployeeFixture(install_);
    gateway_.OpenDirect(install_.connectionString());
  }

  QString path(const QString& name) const { return install_.root() + u'/' + name; }

  // Judges a file for branch 01 without writing anything. Each call replaces the columns kept from
  // the one before.
  ImportPlan plan(const QString& file, ImportOptions options = {}) {
    ImportSource source(gateway_, QStringLiteral("01"));
    // The source is gone when this method returns, so its columns are copied for the later write.
    fields_.assign(source.fields().begin(), source.fields().end());
    return source.Plan(ReadSheetFile(file), std::move(options));
  }

  // Writes a plan made by plan() as user A001, at the fixed time. A refusal comes back as text in
  // the outcome, while a database failure is thrown; the tests tell the two apart.
  ImportOutcome write(const ImportPlan& p, WriteOptions options = {}) {
    return WriteImport(gateway_, QStringLiteral("01"), QStringLiteral("A001"), fields_, p,
                       FixedClock(), options);
  }

  // Outlives the gateway declared after it, because members are destroyed in reverse order.
  TempInstall install_;
  Gateway gateway_;
  std::vector<ImportColumn> fields_;
};

// One bad value of each kind the window refuses, at every hundredth row.
struct Fault {
  const char* header;  // the cell changed
  const char* value;
  const char* label;    // the field the error names
  const char* message;  // part of what it says
};
// The label can differ from the header changed: a bad value under 性別代碼 is reported for the field
// 性別, since the code column and its description belong to one field.
const Fault kFaults[] = {
    {"出生日期", "65/13/40", "出生日期", "日期"},
    {"性別代碼", "9", "性別", "不在性別的代碼表中"},
    {"身份證/居留證", "A12345678中", "身份證/居留證", "身份證/居留證 請勿輸入中文字"},
    {"行動電話", "0912-abc", "行動電話", "請輸入數字"},
    {"姓名(中文)", "", "姓名(中文)", "不可空白"},
};

TEST_F(EmployeeImport, EveryBadRowOfAFileOf5000IsToldByRowAndColumnAndNothingIsWritten) {
  ExportTable t = NewHireTable(gateway_, 1, 5000);
  struct Expected {
    int row;
    QString label, message;
  };
  std::vector<Expected> expected;
  // Fifty faults, ten of each kind in turn, at data rows 37, 137 and so on up to 4937.
  for (int i = 0; i < 50; ++i) {
    const Fault& f = kFaults[i % std::size(kFaults)];
    const int dataRow = i * 100 + 37;  // 0-based among the data rows
    t.rows[static_cast<size_t>(dataRow)][ColumnOf(t, QString::fromUtf8(f.header))] =
        QString::fromUtf8(f.value);
    if (QByteArrayView(f.header) == "出生日期") {
      // Empties the Gregorian companion, so that the birth date rests on the bad ROC cell alone
      // and the row gives just the one issue expected below.
      t.rows[static_cast<size_t>(dataRow)][ColumnOf(t, QStringLiteral("出生日期(西元)"))].clear();
    }
    // Sheet rows count from 1 and the first is the header, so data row 37 is sheet row 39.
    expected.push_back({dataRow + 2, QString::fromUtf8(f.label), QString::fromUtf8(f.message)});
  }
  WriteCsv(path("hires.csv"), t);

  const ImportPlan p = plan(path("hires.csv"));
  EXPECT_TRUE(p.fileErrors.empty());
  // The bad rows do not spoil the others, which are still judged as additions: 5000 - 50 = 4950.
  EXPECT_EQ(p.count(RowAction::Add), 4950);
  ASSERT_EQ(p.count(RowAction::Error), 50);
  size_t k = 0;
  for (const PlanRow& row : p.rows) {
    // Rows with errors are met in file order, so the k-th one must match the k-th fault planted; a
    // row missed or reported too much shifts the rest and fails.
    if (row.action != RowAction::Error) continue;
    ASSERT_LT(k, expected.size());
    const Expected& e = expected[k++];
    EXPECT_EQ(row.row, e.row);
    ASSERT_EQ(row.issues.size(), 1u) << row.row;
    const Issue& issue = row.issues[0];
    EXPECT_EQ(issue.row, e.row);
    EXPECT_EQ(issue.label, e.label);
    EXPECT_GE(issue.sheetColumn, 0);
    EXPECT_TRUE(issue.message.contains(e.message)) << qPrintable(issue.text());
    EXPECT_TRUE(issue.text().startsWith(QStringLiteral("第 %1 列「%2」（").arg(e.row).arg(e.label)))
        << qPrintable(issue.text());
  }

  // A plan with errors is refused as a whole, and the 4950 good rows are not written either.
  const ImportOutcome out = write(p);
  EXPECT_FALSE(out.refused.isEmpty());
  EXPECT_EQ(CountEmployees(install_), 0);

  // Skipping the rows with errors leaves the others writable.
  ImportOptions skip;
  // The file has to be judged again, because the option takes effect in planning: the same 50 rows
  // become Skipped instead of Error, which makes the plan writable.
  skip.skipErrorRows = true;
  const ImportPlan skipped = plan(path("hires.csv"), skip);
  EXPECT_EQ(skipped.count(RowAction::Skipped), 50);
  EXPECT_TRUE(skipped.writable());
  EXPECT_TRUE(write(skipped).refused.isEmpty());
  EXPECT_EQ(CountEmployees(install_, QStringLiteral("01")), 4950);
}

TEST_F(EmployeeImport, AFileOf5000IsWrittenInOneTransaction) {
  WriteCsv(path("hires.csv"), NewHireTable(gateway_, 1, 5000));
  const ImportPlan p = plan(path("hires.csv"));
  ASSERT_TRUE(p.writable());
  ASSERT_EQ(p.count(RowAction::Add), 5000);

  // A failure on the last row takes back every row before it.
  WriteOptions failing;
  // Called with the number of statements done so far. Throwing at 5000 fails the import at the
  // latest point, when the most has to be taken back.
  failing.afterStatement = [](int written) {
    if (written == 5000)
      throw DatabaseError(QStringLiteral("HY000"), 1, QStringLiteral("磁碟已滿"));
  };
  EXPECT_THROW(write(p, failing), DatabaseError);
  EXPECT_EQ(CountEmployees(install_), 0);
  // The connection must be left outside a transaction, because the next write uses the same
  // gateway.
  EXPECT_FALSE(gateway_.InTransaction());

  // The same plan is still good after the failure, since the database is back to what it was
  // judged against.
  const ImportOutcome out = write(p);
  ASSERT_TRUE(out.refused.isEmpty()) << qPrintable(out.refused);
  EXPECT_EQ(out.added, 5000);
  EXPECT_EQ(CountEmployees(install_, QStringLiteral("01")), 5000);
  // A number is the branch and a serial of four digits. The table was empty, so the serials run
  // from 0001 to 5000 in file order.
  EXPECT_EQ(out.addedNumbers.front(), QStringLiteral("010001"));
  EXPECT_EQ(out.addedNumbers.back(), QStringLiteral("015000"));
  // Read back whole: employee 4321 is the row of the file's serial 4321.
  const std::vector<QString> v = EmployeeValues(4321);
  // The records come in number order from index 0, so serial 4321 is at 4320.
  const auto row = ReadBranchRecords(gateway_, QStringLiteral("01"))[4320];
  EXPECT_EQ(row.storedEmpNo, QStringLiteral("014321"));
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(row.values[i], v[i]) << employee::RecordFields()[i].column;
  }
}

// The window's store and the import, each on a database of its own seeded alike: the same
// numbers and the same rows, audit stamp included.
TEST_F(EmployeeImport, NewEmployeesAreNumberedAndWrittenAsTheWindowDoes) {
  // A second database for the window's store. Writing both ways into one would give the later
  // employees other numbers, and the rows could not be compared.
  TempInstall twin;
  LoadEmployeeFixture(twin);
  for (const TempInstall* db : {&install_, &twin}) {
    AddEmployee(*db, "01", "010007", "甲", "1");
    AddEmployee(*db, "01", "010012", "乙", "2");  // off the books, still numbered
    AddEmployee(*db, "02", "029999", "丙", "1");  // another branch's numbers do not count
  }
  // Holds serials 1 to 3, the same three people that the loop below gives to the store.
  WriteCsv(path("hires.csv"), NewHireTable(gateway_, 1, 3));
  const ImportPlan p = plan(path("hires.csv"));
  const ImportOutcome out = write(p);
  ASSERT_TRUE(out.refused.isEmpty()) << qPrintable(out.refused);

  Gateway g;
  g.OpenDirect(twin.connectionString());
  employee::EmployeeStore store(g, QStringLiteral("01"), QStringLiteral("A001"));
  QStringList windowNumbers;
  for (int serial = 1; serial <= 3; ++serial) {
    // Takes the same clock, and the store above the same user, as the import, so that the stamps
    // can be equal too.
    const auto n = store.Insert(FormValues(EmployeeValues(serial)), FixedClock());
    ASSERT_TRUE(n.has_value());
    windowNumbers << *n;
  }
  EXPECT_EQ(out.addedNumbers, windowNumbers);
  // One above the highest number of the branch, 010012. The gap from 010008 to 010011 is not
  // filled, so a number is not taken from between existing ones.
  EXPECT_EQ(out.addedNumbers.front(), QStringLiteral("010013"));
  for (const QString& n : windowNumbers) {
    // Compares the stored rows whole, not just the fields that the file carries.
    EXPECT_EQ(StoredRow(install_, "01", n), StoredRow(twin, "01", n)) << qPrintable(n);
  }
}

TEST_F(EmployeeImport, AnUneditedExportChangesNothingAndAnEditedOneExactlyItsEditedCells) {
  StoreEmployees(install_, "01", 1, 30);
  // The 31st employee has left. An export lists former employees too, and reading it back must not
  // touch their status or leaving date.
  AddEmployee(install_, "01", "019001", "離職員工", "2",
              {{"OFF_DATE", "20200131"}, {"ID_NO", "A100000001"}});
  QStringList numbers;
  // Asked for in number order, so serial n stands in sheet row n + 1 and the rows below can be
  // addressed by position.
  for (const StoredRecord& r : ReadBranchRecords(gateway_, QStringLiteral("01")))
    numbers << r.storedEmpNo;
  for (const char* name : {"export.csv", "export.xlsx"}) {
    ASSERT_EQ(employee::ExportEmployees(gateway_, QStringLiteral("01"), numbers, path(name), {}),
              31);
    const ImportPlan p = plan(path(name));
    EXPECT_TRUE(p.fileErrors.empty()) << name;
    EXPECT_EQ(p.count(RowAction::Unchanged), 31) << name;
    // A row could be called unchanged and still list changes, so the list is checked as well.
    for (const PlanRow& r : p.rows) EXPECT_TRUE(r.changes.empty()) << name << " row " << r.row;
  }

  // Edited as a clerk would in a spreadsheet: one cell each, the companion left as it was.
  std::vector<QStringList> csv = ReadCsvFile(path("export.csv"));
  ExportTable t;
  t.headers = csv.front();
  t.rows.assign(csv.begin() + 1, csv.end());
  // The Gregorian column keeps the old date and now contradicts this one. The import has to see
  // which of the two differs from the record and follow it: 66 + 1911 = 1977. The edit of employee
  // 9 does the same the other way round.
  t.rows[2][ColumnOf(t, "出生日期")] = QStringLiteral("66/01/02");      // employee 3
  // The code column beside it keeps the old code; the new description is turned back into its
  // code, 01.
  t.rows[4][ColumnOf(t, "職稱")] = QStringLiteral("經理");              // employee 5, by its words
  t.rows[6][ColumnOf(t, "備註")] = QStringLiteral("新的備註\n第二行");  // employee 7
  t.rows[8][ColumnOf(t, "到職日期(西元)")] = QStringLiteral("2012/03/04");  // employee 9
  WriteCsv(path("edited.csv"), t);

  const ImportPlan p = plan(path("edited.csv"));
  ASSERT_TRUE(p.writable());
  EXPECT_EQ(p.count(RowAction::Update), 4);
  EXPECT_EQ(p.count(RowAction::Unchanged), 27);
  const struct {
    int row;
    const char* column;
    QString after;
  } edits[] = {{4, "BIRTH_DATE", "19770102"},
               {6, "JOB_TITLE", "01"},
               {8, "REMK", "新的備註\r\n第二行"},
               {10, "ARRI_DATE", "20120304"}};
  for (const auto& e : edits) {
    // The plan keeps a row for each data row in file order, unchanged ones included, so sheet row
    // 4 is index 2.
    const PlanRow& r = p.rows[static_cast<size_t>(e.row - 2)];
    EXPECT_EQ(r.action, RowAction::Update) << e.row;
    // One change and no more: the companion column left as it was must not count as a second edit.
    ASSERT_EQ(r.changes.size(), 1u) << e.row;
    EXPECT_EQ(r.changes[0].field, static_cast<int>(Field(e.column)));
    // The value after the change is in stored form: dates as eight digits, the code instead of its
    // words, and the bare line feed as CR LF.
    EXPECT_EQ(r.changes[0].after, e.after);
  }

  const ImportOutcome out = write(p);
  ASSERT_TRUE(out.refused.isEmpty()) << qPrintable(out.refused);
  EXPECT_EQ(out.updated, 4);
  EXPECT_EQ(out.added, 0);
  for (const auto& e : edits) {
    // Sheet row 4 is serial 3, padded to four digits behind the branch: 010003.
    const QString number = QStringLiteral("01%1").arg(e.row - 1, 4, 10, QLatin1Char('0'));
    // The fallback NULL keeps a value that is absent apart from one that is empty.
    EXPECT_EQ(StoredValue(install_, number, e.column).value_or("NULL"), e.after) << e.column;
    EXPECT_EQ(StoredValue(install_, number, "MODIFY_ID").value_or("NULL"), QStringLiteral("A001"));
  }
  // The former employee stays off the books: the UPDATE leaves status and leaving date.
  EXPECT_EQ(StoredValue(install_, "019001", "STATUS_CODE").value_or("NULL"), QStringLiteral("2"));

  // Exported again after the import: nothing left to change.
  ASSERT_EQ(
      employee::ExportEmployees(gateway_, QStringLiteral("01"), numbers, path("again.xlsx"), {}),
      31);
  // Through XLSX this time, and with values that the import itself wrote: they must come back in
  // the form in which they were stored.
  EXPECT_EQ(plan(path("again.xlsx")).count(RowAction::Unchanged), 31);
}

TEST_F(EmployeeImport, AFormerEmployeeOfAnotherBranchIsRehiredNotDuplicated) {
  const QString id = importing::NationalId('F', 2, 77);
  // Status 2 with a leaving date: no longer on the books, but still the holder of this identity
  // number in branch 02.
  AddEmployee(install_, "02", "020005", "林舊人", "2",
              {{"ID_NO", id}, {"OFF_DATE", "20210630"}, {"ARRI_DATE", "20150101"}});
  ExportTable t = NewHireTable(gateway_, 1, 2);
  t.rows[1][ColumnOf(t, "身份證/居留證")] = id.toLower();  // the case does not matter
  t.rows[1][ColumnOf(t, "姓名(中文)")] = QStringLiteral("林舊人");
  t.rows[1][ColumnOf(t, "到職日期")] = QStringLiteral("114/02/01");
  t.rows[1][ColumnOf(t, "到職日期(西元)")] = QStringLiteral("2025/02/01");
  WriteCsv(path("hires.csv"), t);

  // Planned without an answer first. The number alone does not decide whether this is a rehire, so
  // the row waits for a choice and holds up the whole file.
  const ImportPlan asked = plan(path("hires.csv"));
  EXPECT_FALSE(asked.writable());
  const PlanRow& row = asked.rows[1];
  EXPECT_EQ(row.action, RowAction::Choose);
  ASSERT_EQ(row.holders.size(), 1u);
  EXPECT_EQ(row.holders[0].branch, QStringLiteral("02"));
  EXPECT_EQ(row.holders[0].storedEmpNo, QStringLiteral("020005"));
  EXPECT_FALSE(row.holders[0].onBooks);
  EXPECT_FALSE(write(asked).refused.isEmpty());

  ImportOptions o;
  // The answer goes by identity number and names the record to take back by its branch and
  // employee number.
  o.resolutions[id.toLower()] = Resolution{Choice::Rehire, "02", "020005"};
  const ImportPlan p = plan(path("hires.csv"), o);
  ASSERT_TRUE(p.writable());
  EXPECT_EQ(p.rows[1].action, RowAction::Rehire);
  const ImportOutcome out = write(p);
  ASSERT_TRUE(out.refused.isEmpty()) << qPrintable(out.refused);
  EXPECT_EQ(out.added, 1);
  EXPECT_EQ(out.rehired, 1);
  // Two records, not three: one new employee, and the former one taken back on the old record.
  EXPECT_EQ(CountEmployees(install_), 2);
  // The record keeps its number and stays in branch 02, although the file was imported for 01. Its
  // status returns to 1, the leaving date is emptied, and the hire date is the file's: 114 + 1911
  // = 2025.
  EXPECT_EQ(StoredValue(install_, "020005", "STATUS_CODE", "02").value_or("NULL"),
            QStringLiteral("1"));
  EXPECT_EQ(StoredValue(install_, "020005", "OFF_DATE", "02").value_or("NULL"), QString());
  EXPECT_EQ(StoredValue(install_, "020005", "ARRI_DATE", "02").value_or("NULL"),
            QStringLiteral("20250201"));
}

TEST_F(EmployeeImport, ARecordChangedAfterThePreviewRefusesTheWholeImport) {
  StoreEmployees(install_, "01", 1, 3);
  ASSERT_EQ(employee::ExportEmployees(gateway_, QStringLiteral("01"),
                                      {"010001", "010002", "010003"}, path("e.csv"), {}),
            3);
  std::vector<QStringList> csv = ReadCsvFile(path("e.csv"));
  ExportTable t;
  t.headers = csv.front();
  t.rows.assign(csv.begin() + 1, csv.end());
  // Changes employees 1 and 3, in sheet rows 2 and 4, and adds a new one in row 5, so that the
  // refused row has one before it and one after it.
  t.rows[0][ColumnOf(t, "電話")] = QStringLiteral("02-1111-2222");
  t.rows[2][ColumnOf(t, "電話")] = QStringLiteral("02-3333-4444");
  t.rows.push_back(NewHireTable(gateway_, 9, 9).rows[0]);
  WriteCsv(path("e.csv"), t);
  const ImportPlan p = plan(path("e.csv"));
  ASSERT_TRUE(p.writable());

  // Someone else saves employee 3 meanwhile.
  install_.sql("UPDATE HXM01 SET EMAIL='x@example.com' WHERE EMP_NO='010003'");
  // The e-mail address changed above is a field that the import does not touch. Employee 3 is
  // refused all the same, because the record as a whole is compared with what the plan was made
  // from.
  const ImportOutcome out = write(p);
  EXPECT_TRUE(out.refused.contains(QStringLiteral("第 4 列"))) << qPrintable(out.refused);
  // Employee 1 comes before the refused row and was not changed by anyone else, yet must keep the
  // old number: all or nothing.
  EXPECT_EQ(StoredValue(install_, "010001", "TEL_CONT").value_or("NULL"),
            EmployeeValues(1)[Field("TEL_CONT")]);
  EXPECT_EQ(CountEmployees(install_), 3);

  // So does a new hire's identity number, taken meanwhile.
  install_.sql("UPDATE HXM01 SET EMAIL='e3@example.com.tw' WHERE EMP_NO='010003'");
  AddEmployee(install_, "02", "020001", "別人", "1",
              {{"ID_NO", EmployeeValues(9)[Field("ID_NO")]}});
  // With employee 3's e-mail set again, the plan gets past row 4, and the refusal must now name
  // the new hire in row 5, whose identity number has an owner since.
  EXPECT_TRUE(write(p).refused.contains(QStringLiteral("第 5 列")));
  // The three employees and the one just added in branch 02; the import itself has added none.
  EXPECT_EQ(CountEmployees(install_), 4);
}

TEST_F(EmployeeImport, RemoteModeRefusesToWriteButNotToJudge) {
  ImportPlan empty;
  Gateway remote;
  remote.UseRemote(QStringLiteral("http://127.0.0.1:9/"), SigningKeys{});
  // The plan is empty and free of errors, so the refusal can come from the remote mode alone, as
  // the next check on the plan by itself shows.
  EXPECT_TRUE(WriteRefusal(remote, empty, false).startsWith(QStringLiteral("遠端模式不能匯入")));
  EXPECT_TRUE(PlanRefusal(empty, false).isEmpty());
  EXPECT_THROW(remote.BeginTransaction(), DatabaseError);
}

TEST_F(EmployeeImport, ColumnsFollowTheRecordTableAndTheWindowsLimits) {
  const std::vector<ImportColumn> c = RecordImportColumns(employee::ReadCodeLists(gateway_));
  // One column for each record field in the same order, which is why Field() can index them.
  ASSERT_EQ(c.size(), employee::RecordFields().size());
  const ImportColumn& name = c[Field("NAME_CHI")];
  EXPECT_EQ(name.charLimit, 50);
  EXPECT_EQ(name.byteLimit, 0);  // the window counts characters
  EXPECT_TRUE(name.required);
  EXPECT_TRUE(c[Field("ID_NO")].uniqueId);
  EXPECT_EQ(c[Field("ID_NO")].rule, ValueRule::NoChinese);
  EXPECT_EQ(c[Field("MOBILE_PHONE")].rule, ValueRule::Numeric);
  EXPECT_EQ(c[Field("REMK")].kind, import::ColumnKind::MultiLine);
  const ImportColumn& status = c[Field("STATUS_CODE")];
  EXPECT_EQ(status.kind, import::ColumnKind::Code);
  // An import never changes the status of an existing employee; a new one gets 1 from insertValue.
  // This is what keeps a former employee off the books when an export is read back.
  EXPECT_FALSE(status.updatable);
  EXPECT_EQ(status.insertValue.value_or("none"), QStringLiteral("1"));
  EXPECT_EQ(status.codes.size(), 3u);
  EXPECT_FALSE(c[Field("OFF_DATE")].updatable);
  EXPECT_FALSE(c[Field("PIC_PATH")].updatable);
  const std::vector<CodeEntry>& blood = c[Field("BLOOD_TYPE")].codes;
  ASSERT_EQ(blood.size(), 4u);  // in code order, as the window lists them
  EXPECT_EQ(blood[1].code, QStringLiteral("AB"));
  EXPECT_EQ(blood[1].description, QStringLiteral("AB型"));
}

// The look-up of identity numbers held elsewhere: one query per batch, quotes escaped.
TEST_F(EmployeeImport, IdentityNumbersElsewhereAreFoundInBatches) {
  // Stored in lower case with spaces around it, while it is asked for in capitals: the comparison
  // ignores both. The quote inside would break the query if it were not escaped.
  AddEmployee(install_, "02", "020001", "甲", "1", {{"ID_NO", " a123'45 "}});
  // Asked for as well, but held in the importing branch itself, so it must not be reported as held
  // elsewhere.
  AddEmployee(install_, "01", "010001", "乙", "1", {{"ID_NO", "B1"}});
  QStringList ids;
  // Numbers that nobody holds, enough to fill two batches and begin a third. The two real ones
  // follow, so a look-up that stopped after the first batch would miss them.
  for (int i = 0; i < kIdBatch * 2 + 3; ++i) ids << QStringLiteral("X%1").arg(i);
  ids << QStringLiteral("A123'45") << QStringLiteral("b1");
  const std::vector<IdHolder> found = ReadIdHolders(gateway_, QStringLiteral("01"), ids);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].branch, QStringLiteral("02"));
  EXPECT_EQ(found[0].record.storedEmpNo, QStringLiteral("020001"));
}

}  // namespace
}  // namespace hx::test
