/*
 * Checks the dry run of an employee import: the action each sheet row gets, the fields that
 * change, and the problems reported, down to their wording. A test prepares the stored employees
 * and the holders in other branches, builds a sheet from CSV text or by writing an export to disk
 * and reading it back, and hands it to DryRun() through Run(). The preparation has to be done
 * before Run(), which computes the plan from it. Row numbers follow one pattern: table row r is
 * employee r + 1 and sheet row r + 2, as the header is sheet row 1.
 */
#include "import/import_plan.h"
#include "common/table_export.h"
#include "import/csv_reader.h"
#include "import_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace hx::import {
namespace {

using fixture::Field;

const QString kBranch = QStringLiteral("01");

// GoogleTest builds a new object for each test, so a test may alter the stored employees, the
// other branches or the files without affecting the next one.
class ImportPlanTest : public ::testing::Test {
 protected:
  std::vector<ImportColumn> fields = fixture::Columns();
  std::vector<StoredRecord> stored = fixture::Employees(kBranch, 20);
  std::vector<IdHolder> elsewhere;  // employees of other branches
  QTemporaryDir dir;

  // Plays the part of the search by ID number. The lambda reads both lists when it is called, so
  // changes made before Run() count, and it must not outlive the test object. Numbers are compared
  // exactly, letter case included.
  IdLookup Lookup() {
    return [this](const QStringList& ids) {
      std::vector<IdHolder> out;
      for (const IdHolder& h : elsewhere) {
        if (ids.contains(h.record.values[Field("ID_NO")])) out.push_back(h);
      }
      // Holders of the importing branch may come back too; the dry run ignores them.
      for (const StoredRecord& r : stored) {
        if (ids.contains(r.values[Field("ID_NO")])) out.push_back(IdHolder{kBranch, r});
      }
      return out;
    };
  }

  ImportPlan Run(const Sheet& sheet, ImportOptions options = {}) {
    // Overwrites whatever the caller passed, so the importing branch is the one the stored
    // employees were made for.
    options.branch = kBranch;
    return DryRun(sheet, fields, stored, Lookup(), options);
  }

  // Takes the table through a real file, so writer and reader are tested together. The suffix in
  // the name is all that tells the two which format is meant.
  Sheet Written(const ExportTable& table, const char* name) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    WriteTable(path, QStringLiteral("員工基本資料"), table);
    return ReadSheetFile(path);
  }

  static Sheet Csv(const QString& text) { return ReadCsv(text.toUtf8()); }

  // Serves as failure text: a wrong count then shows the issues behind it.
  static std::string Describe(const ImportPlan& plan) {
    std::string out;
    for (const Issue& i : plan.issues()) out += i.text().toStdString() + "\n";
    return out;
  }
};

// The column of `header` in an export table.
qsizetype Col(const ExportTable& t, const QString& header) {
  // ASSERT_GE cannot be used in a function that returns a value, so a missing header is recorded
  // as a failure and -1 still goes back to the caller.
  const qsizetype c = t.headers.indexOf(header);
  EXPECT_GE(c, 0) << header.toStdString();
  return c;
}

// The altered employees each break something different: Chinese in a mail address, a code outside
// the list, a day that does not exist, a check digit that does not fit, and 60 characters where 50
// are allowed. Checking cells before comparing them with the stored value could report these rows.
TEST_F(ImportPlanTest, UnchangedExportRereadGivesNoChange) {
  // Stored values the window would refuse today are no fault of the file.
  stored[2].values[Field("EMAIL")] = QStringLiteral("王@example.com");
  stored[3].values[Field("BLOOD_TYPE")] = QStringLiteral("X");
  stored[4].values[Field("BIRTH_DATE")] = QStringLiteral("19760230");
  stored[5].values[Field("ID_NO")] = QStringLiteral("A123456780");
  stored[6].values[Field("NAME_ENG")] = QString(60, u'x');
  // Built after the edits above, so that table and stored records hold the same odd values.
  const ExportTable table = fixture::ExportLayout(stored);
  for (const auto& [sheet, what] :
       {std::pair{Written(table, "e.csv"), "csv"}, std::pair{Written(table, "e.xlsx"), "xlsx"},
        std::pair{Written(fixture::ExportLayout(stored, true), "d.xlsx"), "xlsx, date cells"}}) {
    const ImportPlan plan = Run(sheet);
    ASSERT_TRUE(plan.fileErrors.empty()) << what << Describe(plan);
    // Asserted rather than expected, because rows[4] is read below.
    ASSERT_EQ(plan.rows.size(), stored.size()) << what;
    EXPECT_EQ(plan.count(RowAction::Unchanged), static_cast<int>(stored.size()))
        << what << Describe(plan);
    EXPECT_TRUE(plan.issues().empty()) << what << Describe(plan);
    EXPECT_TRUE(plan.writable());
    EXPECT_EQ(plan.rows[4].target->storedEmpNo, "010005");
  }
}

// Codes and dates take two columns each in an export. If one of the pair still shows the stored
// value and the other was edited, the edited one counts; if both were edited, they have to agree.
TEST_F(ImportPlanTest, EditedExportShowsExactlyTheEditedCells) {
  ExportTable t = fixture::ExportLayout(stored);
  // Row r of the table is employee r + 1.
  t.rows[2][Col(t, QStringLiteral("姓名(中文)"))] = QStringLiteral("林小美");
  t.rows[5][Col(t, QStringLiteral("性別"))] = QStringLiteral("女");  // the description alone
  // Only the Gregorian copy is edited, so the old date left in the ROC column has to give way.
  t.rows[6][Col(t, QStringLiteral("出生日期(西元)"))] = QStringLiteral("1980/01/02");
  // The reverse case: the ROC column is edited and the copy keeps the old date. ROC years add
  // 1911, so 112/7/1 becomes 20230701.
  t.rows[8][Col(t, QStringLiteral("到職日期"))] = QStringLiteral("112/7/1");
  t.rows[8][Col(t, QStringLiteral("職稱代碼"))] = QStringLiteral("01");
  t.rows[8][Col(t, QStringLiteral("職稱"))] = QStringLiteral("經理");
  t.rows[10][Col(t, QStringLiteral("備註"))] = QStringLiteral("新的\r\n兩行");
  t.rows[11][Col(t, QStringLiteral("勞健保退保日期"))] = QStringLiteral("1130131");
  // Emptying the ROC column counts as an edit too, although the copy still reads 2011/01/03.
  t.rows[11][Col(t, QStringLiteral("勞健保加保日期"))] = QString();  // cleared, copy left
  struct Expected {
    int employee;
    const char* column;
    QString after;
  };
  const std::vector<Expected> expected = {
      {3, "NAME_CHI", QStringLiteral("林小美")},
      {6, "SEX_TYPE", QStringLiteral("2")},
      {7, "BIRTH_DATE", QStringLiteral("19800102")},
      {9, "ARRI_DATE", QStringLiteral("20230701")},
      {9, "JOB_TITLE", QStringLiteral("01")},
      {11, "REMK", QStringLiteral("新的\r\n兩行")},
      {12, "LAB_IN_DATE", QString()},
      {12, "LAB_OUT_DATE", QStringLiteral("20240131")},
  };
  for (const char* name : {"x.csv", "x.xlsx"}) {
    const ImportPlan plan = Run(Written(t, name));
    ASSERT_TRUE(plan.issues().empty()) << name << Describe(plan);
    // Pairs of employee serial and field index. A multiset keeps duplicates, so a change listed
    // twice for one field would fail the comparison. Sheet row 4 is employee 3, hence row.row - 1.
    std::multiset<std::pair<int, int>> seen;
    for (const PlanRow& row : plan.rows) {
      for (const FieldChange& c : row.changes) seen.insert({row.row - 1, c.field});
      EXPECT_EQ(row.action, row.changes.empty() ? RowAction::Unchanged : RowAction::Update);
    }
    std::multiset<std::pair<int, int>> want;
    for (const Expected& e : expected) want.insert({e.employee, static_cast<int>(Field(e.column))});
    EXPECT_EQ(seen, want) << name;
    for (const Expected& e : expected) {
      const PlanRow& row = plan.rows[static_cast<size_t>(e.employee - 1)];
      EXPECT_EQ(row.values[Field(e.column)], e.after) << name << " " << e.column;
      for (const FieldChange& c : row.changes) {
        if (c.field == static_cast<int>(Field(e.column))) {
          EXPECT_EQ(c.before, stored[static_cast<size_t>(e.employee - 1)].values[Field(e.column)]);
        }
      }
    }
    // The eight changes fall on six employees, as 9 and 12 have two each.
    EXPECT_EQ(plan.count(RowAction::Update), 6);
  }
}

TEST_F(ImportPlanTest, CompanionColumnsThatDisagreeAreRefused) {
  ExportTable t = fixture::ExportLayout(stored);
  // Both columns now differ from the stored birth date, and 70 + 1911 is 1981, not 1982, so
  // neither can be preferred.
  t.rows[0][Col(t, QStringLiteral("出生日期"))] = QStringLiteral("70/01/01");
  t.rows[0][Col(t, QStringLiteral("出生日期(西元)"))] = QStringLiteral("1982/01/01");
  t.rows[1][Col(t, QStringLiteral("性別代碼"))] = QStringLiteral("2");
  t.rows[1][Col(t, QStringLiteral("性別"))] = QStringLiteral("男");
  // The code column still holds O, yet the edited description is not dropped in its favour: text
  // outside the list makes the row an error.
  t.rows[2][Col(t, QStringLiteral("血型"))] = QStringLiteral("AB型");
  const ImportPlan plan = Run(Written(t, "c.csv"));
  EXPECT_EQ(plan.rows[0].action, RowAction::Error);
  // One disagreement gives one issue, not one for each column. It is placed at the copy's column
  // but named after the field.
  ASSERT_EQ(plan.rows[0].issues.size(), 1u);
  EXPECT_EQ(plan.rows[0].issues[0].text(),
            QStringLiteral("第 2 列「出生日期」（F 欄）：「出生日期(西元)」欄的「1982/01/01」與"
                           "「出生日期」欄的「70/01/01」不符"));
  // Employee 2 is stored as 男 (1): the code was edited, the description not, so the code wins.
  EXPECT_EQ(plan.rows[1].action, RowAction::Update);
  EXPECT_EQ(plan.rows[1].values[Field("SEX_TYPE")], "2");
  EXPECT_EQ(plan.rows[2].action, RowAction::Error);
  EXPECT_EQ(plan.rows[2].issues[0].message, QStringLiteral("「AB型」不是血型代碼表中的說明"));
}

// A header may be the field's label or its column name, in upper or lower case, and a 職稱 column
// takes the code 01 as well as the description 助理.
TEST_F(ImportPlanTest, NewHiresByLabelsAndColumnNames) {
  const QString id1 = fixture::NationalId('F', 2, 1234567);
  const QString id2 = fixture::NationalId('A', 1, 7654321);
  const Sheet sheet =
      Csv(QStringLiteral("姓名(中文),ID_NO,出生日期,sex_type,職稱,到職日期,行動電話,員工狀態\n"
                         "陳小華,%1,65/8/9,2,01,1130701,0912345678,\n"
                         "黃大年,%2,065.01.02,1,助理,113/07/01,,1\n")
              .arg(id1, id2));
  const ImportPlan plan = Run(sheet);
  // The blank status in the first row and the 1 in the second both pass, since neither contradicts
  // the value a new employee gets.
  ASSERT_TRUE(plan.issues().empty()) << Describe(plan);
  ASSERT_EQ(plan.count(RowAction::Add), 2);
  const PlanRow& a = plan.rows[0];
  EXPECT_FALSE(a.target);
  EXPECT_EQ(a.values[Field("NAME_CHI")], QStringLiteral("陳小華"));
  EXPECT_EQ(a.values[Field("BIRTH_DATE")], "19760809");
  EXPECT_EQ(a.values[Field("SEX_TYPE")], "2");
  EXPECT_EQ(a.values[Field("JOB_TITLE")], "01");
  EXPECT_EQ(a.values[Field("ARRI_DATE")], "20240701");
  EXPECT_EQ(a.values[Field("STATUS_CODE")], "1");  // what the INSERT writes
  EXPECT_EQ(a.values[Field("OFF_DATE")], "");
  EXPECT_EQ(a.values[Field("EMAIL")], "");  // not in the file
  EXPECT_EQ(plan.rows[1].values[Field("JOB_TITLE")], "03");
  EXPECT_EQ(plan.rows[1].values[Field("BIRTH_DATE")], "19760102");
  // One entry for each of the two date columns in the sheet. The birth dates 65/8/9 and 065.01.02
  // are both ROC, with 65 + 1911 = 1976.
  ASSERT_EQ(plan.dates.size(), 2u);
  EXPECT_EQ(plan.dates[0].found, FoundDateForm::Roc);
}

TEST_F(ImportPlanTest, MatchingByIdNumberWithoutEmployeeNumber) {
  const QString id = stored[3].values[Field("ID_NO")];
  // The blanks around the number must not prevent the match. The name is a required field, but
  // leaving its column out is no error when an existing employee is updated.
  const Sheet sheet = Csv(QStringLiteral("身份證/居留證,電子郵件\n %1 ,new@example.com\n").arg(id));
  const ImportPlan plan = Run(sheet);
  ASSERT_EQ(plan.rows.size(), 1u);
  EXPECT_EQ(plan.rows[0].action, RowAction::Update) << Describe(plan);
  EXPECT_EQ(plan.rows[0].target->storedEmpNo, "010004");
  ASSERT_EQ(plan.rows[0].changes.size(), 1u);
  EXPECT_EQ(plan.rows[0].changes[0].after, "new@example.com");
  // Fields not in the file keep their stored values.
  EXPECT_EQ(plan.rows[0].values[Field("NAME_CHI")], stored[3].values[Field("NAME_CHI")]);
}

// A number held in another branch or by a former employee leaves the row at Choose until
// options.resolutions, keyed by ID number, settles it. The same CSV is run without choices, with
// fitting ones, with ones that do not fit, and with a skip.
TEST_F(ImportPlanTest, IdNumberOfAnotherBranchOrAFormerEmployeeIsTheClerksChoice) {
  StoredRecord other = fixture::Employee(QStringLiteral("02"), 7);
  other.values[Field("ID_NO")] = fixture::NationalId('Q', 1, 1111111);
  other.values[Field("NAME_CHI")] = QStringLiteral("他分公司");
  elsewhere.push_back(IdHolder{QStringLiteral("02"), other});
  // Taking employee 6 off the books is what makes the second row a question. The number of an
  // employee still on the books simply matches, and the row becomes an update, as in the test
  // above.
  stored[5].onBooks = false;
  stored[5].values[Field("STATUS_CODE")] = QStringLiteral("2");
  const QString formerId = stored[5].values[Field("ID_NO")];
  const QString otherId = other.values[Field("ID_NO")];
  const QString csv =
      QStringLiteral("姓名(中文),身份證/居留證\n甲,%1\n乙,%2\n").arg(otherId, formerId);

  ImportPlan plan = Run(Csv(csv));
  ASSERT_EQ(plan.rows.size(), 2u);
  EXPECT_EQ(plan.rows[0].action, RowAction::Choose);
  ASSERT_EQ(plan.rows[0].holders.size(), 1u);
  EXPECT_EQ(plan.rows[0].holders[0].branch, "02");
  EXPECT_EQ(plan.rows[0].holders[0].name, QStringLiteral("他分公司"));
  EXPECT_EQ(plan.rows[1].action, RowAction::Choose);
  EXPECT_FALSE(plan.rows[1].holders[0].onBooks);
  // Rows still waiting for a choice keep the plan from being written.
  EXPECT_FALSE(plan.writable());

  ImportOptions options;
  // The choice names the holder by branch as well as employee number, because the person updated
  // may belong to a branch other than the importing one.
  options.resolutions[otherId] =
      Resolution{Choice::Update, QStringLiteral("02"), other.storedEmpNo};
  options.resolutions[formerId] = Resolution{Choice::Rehire, kBranch, stored[5].storedEmpNo};
  plan = Run(Csv(csv), options);
  EXPECT_EQ(plan.rows[0].action, RowAction::Update) << Describe(plan);
  EXPECT_EQ(plan.rows[0].target->branch, "02");
  // The sheet holds only name and ID number, and the number is the same, so the name is the one
  // change.
  ASSERT_EQ(plan.rows[0].changes.size(), 1u);
  EXPECT_EQ(plan.rows[0].changes[0].before, QStringLiteral("他分公司"));
  EXPECT_EQ(plan.rows[1].action, RowAction::Rehire);
  EXPECT_EQ(plan.rows[1].target->storedEmpNo, "010006");
  EXPECT_TRUE(plan.writable());

  // Only a former employee is rehired, and only a holder of the number can be chosen.
  options.resolutions[otherId] =
      Resolution{Choice::Rehire, QStringLiteral("02"), other.storedEmpNo};
  // Employee 010001 exists in the branch but does not hold this number, so the choice is refused.
  options.resolutions[formerId] = Resolution{Choice::Update, kBranch, QStringLiteral("010001")};
  plan = Run(Csv(csv), options);
  EXPECT_EQ(plan.rows[0].action, RowAction::Error);
  EXPECT_TRUE(plan.rows[0].issues[0].message.contains(QStringLiteral("仍在籍，不能復職")));
  EXPECT_EQ(plan.rows[1].action, RowAction::Error);

  // Skipping concerns no holder, so branch and employee number stay empty.
  options.resolutions[otherId] = Resolution{Choice::Skip, {}, {}};
  plan = Run(Csv(csv), options);
  EXPECT_EQ(plan.rows[0].action, RowAction::Skipped);
}

TEST_F(ImportPlanTest, IdNumbersUniqueInTheFileAndOverAllBranches) {
  const QString held = stored[1].values[Field("ID_NO")];
  const QString twice = fixture::NationalId('B', 2, 2222222);
  // Sheet rows 2 to 6: employee 1 with employee 2's number, two new hires sharing a number in
  // different letter case, and employee 3 twice, as 0003 and as 010003. Both rows of a clash get
  // an issue, so neither wins by coming first.
  const Sheet sheet = Csv(QStringLiteral("員工編號,姓名(中文),身份證/居留證\n"
                                         "010001,甲,%1\n,乙,%2\n,丙,%3\n0003,丁,\n010003,戊,x\n")
                              .arg(held, twice, twice.toLower()));
  const ImportPlan plan = Run(sheet);
  ASSERT_EQ(plan.rows.size(), 5u);
  // Asserted for all the rows at once, because the checks below read issues[0] of each.
  for (const PlanRow& r : plan.rows) ASSERT_FALSE(r.issues.empty()) << r.row;
  // Employee 1 may not take employee 2's number.
  EXPECT_EQ(plan.rows[0].action, RowAction::Error);
  EXPECT_TRUE(
      plan.rows[0].issues[0].message.startsWith(QStringLiteral("此身份證已存在，請檢查！")));
  EXPECT_TRUE(plan.rows[0].issues[0].message.contains(QStringLiteral("010002")));
  // Letters in either case are the same number.
  EXPECT_EQ(plan.rows[1].issues[0].message, QStringLiteral("與第 4 列的身份證相同"));
  EXPECT_EQ(plan.rows[2].issues[0].message, QStringLiteral("與第 3 列的身份證相同"));
  // The shown number finds the employee as well as the stored one; both rows aim at 010003.
  EXPECT_EQ(plan.rows[3].issues[0].message, QStringLiteral("身份證/居留證 不可空白"));
  EXPECT_TRUE(plan.rows[4].issues[0].message.startsWith(QStringLiteral("與第 5 列是同一位員工")));
}

// Both rows break several rules, and each breach has to be reported, not just the first. The blank
// cells of the first row and its A型, a description in place of a code, must give no issue.
TEST_F(ImportPlanTest, FieldRulesOfTheWindow) {
  const QString id = fixture::NationalId('C', 1, 3333333);
  // Short enough by characters and too long by bytes, so only the byte limit can refuse it.
  const QString longName = QString(26, QChar(0x738B));  // 26 characters, 52 Big5 bytes
  // In the second row the ID number has its letter replaced by a full-width Ａ. It is refused as
  // Chinese text, not turned into a plain A.
  const Sheet sheet =
      Csv(QStringLiteral(
              "姓名(中文),身份證/居留證,行動電話,帳號,緊急聯絡人行動電話,備註,血型,出生日期\n"
              "%1,%2,0912-345-678,１２３,0912-345-678,,A型,\n"
              ",Ａ%3,0912345678,,,%4,Z,65/02/30\n")
              .arg(longName, id, id.mid(1), QString(71, u'x')));
  const ImportPlan plan = Run(sheet);
  ASSERT_EQ(plan.rows.size(), 2u);
  std::vector<QString> texts;
  for (const Issue& i : plan.issues()) texts.push_back(i.text());
  // The order is part of the check: by sheet row, then by column within the row.
  const std::vector<QString> expected = {
      QStringLiteral("第 2 列「姓名(中文)」（A 欄）：超過 50 位元組（以 Big5 計有 52 "
                     "位元組，中文字每字 2 位元組）"),
      QStringLiteral("第 2 列「行動電話」（C 欄）：請輸入數字"),
      QStringLiteral("第 2 列「帳號」（D 欄）：帳號請勿輸入中文字（第 1 個字「１」）"),
      QStringLiteral("第 3 列「姓名(中文)」（A 欄）：姓名(中文) 不可空白"),
      QStringLiteral(
          "第 3 列「身份證/居留證」（B 欄）：身份證/居留證 請勿輸入中文字（第 1 個字「Ａ」）"),
      QStringLiteral("第 3 列「備註」（F 欄）：超過 70 個字（現有 71 個字）"),
      QStringLiteral("第 3 列「血型」（G 欄）：「Z」不在血型的代碼表中"),
      QStringLiteral("第 3 列「出生日期」（H 欄）：日期格式錯誤：沒有這一天"),
  };

  // The loop below indexes both lists by one counter, so a difference in length has to end the
  // test here.
  ASSERT_EQ(texts.size(), expected.size()) << Describe(plan);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i].toStdString(), expected[i].toStdString());
  }
  // The emergency mobile number follows the no-Chinese rule only: hyphens pass.
  EXPECT_EQ(plan.rows[0].action, RowAction::Error);
  // A row in error still carries the values read from the sheet.
  EXPECT_EQ(plan.rows[0].values[Field("EMER_CELL")], "0912-345-678");
}

TEST_F(ImportPlanTest, ColumnsOnlyTheInsertWritesCannotBeChanged) {
  ExportTable t = fixture::ExportLayout(stored);
  t.rows[0][Col(t, QStringLiteral("員工狀態代碼"))] = QStringLiteral("2");
  t.rows[0][Col(t, QStringLiteral("員工狀態"))] = QString();
  // Employee 2 has no leaving date, so the refusal quotes an empty old value.
  t.rows[1][Col(t, QStringLiteral("離職日期"))] = QStringLiteral("113/01/01");
  const ImportPlan plan = Run(Written(t, "s.csv"));
  // at(0) throws when the row has no issue, which GoogleTest reports as a failure, where [0] would
  // read past the end.
  EXPECT_EQ(plan.rows[0].issues.at(0).message, QStringLiteral("此欄不能以匯入變更（原為「1」）"));
  EXPECT_EQ(plan.rows[1].issues.at(0).message, QStringLiteral("此欄不能以匯入變更（原為「」）"));
  // For a new employee the column accepts only the insert value: 3 is a listed status code and is
  // still refused.
  const Sheet add = Csv(QStringLiteral("姓名(中文),身份證/居留證,員工狀態代碼\n甲,%1,3\n")
                            .arg(fixture::NationalId('D', 1, 4444444)));
  EXPECT_EQ(Run(add).rows[0].issues.at(0).message, QStringLiteral("新增的員工此欄一律為「1」"));
}

// With a faulty header row the cells below cannot be assigned to fields, so the plan holds the one
// file error and no rows at all.
TEST_F(ImportPlanTest, HeaderProblemsStopTheDryRun) {
  struct Case {
    const char* csv;
    const char* error;
  };
  // In order: an unknown header, one field given by label and again by column name, a Gregorian
  // copy without its ROC column, data under a blank header, and no column to find the employee by.
  const Case cases[] = {
      {"姓名(中文),身份證/居留證,薪資\n甲,A123456789,1\n",
       "第 1 列「薪資」（C 欄）：不是員工資料的欄位"},
      {"姓名(中文),身份證/居留證,NAME_CHI\n甲,A123456789,乙\n",
       "第 1 列「NAME_CHI」（C 欄）：與 A 欄「姓名(中文)」是同一個欄位"},
      {"身份證/居留證,出生日期(西元)\nA123456789,1976/08/09\n",
       "第 1 列「出生日期(西元)」（B 欄）：缺少它所對應的「出生日期」欄"},
      {"姓名(中文),身份證/居留證,\n甲,A123456789,x\n", "第 1 列（C 欄）：有資料卻沒有欄名"},
      {"姓名(中文),電話\n甲,02\n",
       "第 1 列：檔案須有「員工編號」或「身份證/居留證」欄，才能對應到員工"},
  };
  for (const Case& c : cases) {
    const ImportPlan plan = Run(Csv(QString::fromUtf8(c.csv)));
    ASSERT_EQ(plan.fileErrors.size(), 1u) << c.csv << Describe(plan);
    EXPECT_EQ(plan.fileErrors[0].text(), QString::fromUtf8(c.error));
    EXPECT_TRUE(plan.rows.empty());
    EXPECT_FALSE(plan.writable());
  }
  // Full-width parentheses and blanks around a header are no other header; an empty column
  // without header is no column.
  const ImportPlan plan =
      Run(Csv(QStringLiteral(" 姓名（中文） ,身份證/居留證,\n甲,A123456789,\n")));
  EXPECT_TRUE(plan.fileErrors.empty()) << Describe(plan);
}

// In a large sheet each planted fault has to be reported once, at its own cell, while the rows
// around it stay unchanged.
TEST_F(ImportPlanTest, FiveThousandRowsWithOnePercentBadEveryErrorReported) {
  stored = fixture::Employees(kBranch, 5000);
  ExportTable t = fixture::ExportLayout(stored);
  // Every hundredth row gets one bad cell, of a kind chosen by the row.
  struct Bad {
    // The header picks the cell to spoil, and the label is the field name the issue has to give.
    // They differ for 性別代碼, whose field is labelled 性別.
    const char* header;
    QString value;
    const char* label;
  };
  const std::vector<Bad> kinds = {
      {"出生日期", QStringLiteral("65/13/01"), "出生日期"},
      {"電子郵件", QStringLiteral("王@example.com"), "電子郵件"},
      {"性別代碼", QStringLiteral("9"), "性別"},
      {"姓名(中文)", QString(), "姓名(中文)"},
      {"行動電話", QStringLiteral("0912 345"), "行動電話"},
  };
  std::map<int, std::pair<QString, qsizetype>> planted;  // sheet row → label, column
  // Rows 37, 137 and so on up to 4937 make 50. r / 100 runs from 0 to 49, so the five kinds take
  // turns and each is planted ten times.
  for (size_t r = 37; r < t.rows.size(); r += 100) {
    const Bad& b = kinds[(r / 100) % kinds.size()];
    const qsizetype c = Col(t, QString::fromUtf8(b.header));
    t.rows[r][c] = b.value;
    // Table row 37 is sheet row 39: one for the header and one because sheet rows count from 1.
    // The column counts from 0, as sheetColumn does.
    planted[static_cast<int>(r) + 2] = {QString::fromUtf8(b.label), c};
  }
  ASSERT_EQ(planted.size(), 50u);
  const ImportPlan plan = Run(Written(t, "big.csv"));
  ASSERT_TRUE(plan.fileErrors.empty());
  std::map<int, std::pair<QString, qsizetype>> reported;
  for (const Issue& i : plan.issues()) {
    EXPECT_EQ(i.severity, Severity::Error) << i.text().toStdString();
    // emplace() refuses a second entry for the same row, so a follow-on error, say from the old
    // description beside the code 9, would fail here.
    EXPECT_TRUE(reported.emplace(i.row, std::pair{i.label, qsizetype{i.sheetColumn}}).second)
        << i.text().toStdString();
  }
  EXPECT_EQ(reported, planted);
  EXPECT_EQ(plan.count(RowAction::Error), 50);
  EXPECT_EQ(plan.count(RowAction::Unchanged), 4950);
  EXPECT_FALSE(plan.writable());

  ImportOptions skip;
  // Without this option the 50 bad rows block the whole plan, as checked above. With it they are
  // marked Skipped, and the plan can be written.
  skip.skipErrorRows = true;
  const ImportPlan skipped = Run(Written(t, "big.csv"), skip);
  EXPECT_EQ(skipped.count(RowAction::Skipped), 50);
  EXPECT_TRUE(skipped.writable());
}

}  // namespace
}  // namespace hx::import
