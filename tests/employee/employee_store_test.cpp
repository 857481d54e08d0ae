/*
 * Runs EmployeeStore against a real database: listing, loading, checking, numbering, saving and
 * deleting the employees of one branch. SetUp fills a temporary install with three employees and
 * connects the gateway the store works through. The tests then act through the store but arrange
 * and verify rows directly on the install, so a mistake in the store cannot hide itself. The
 * numbering tests use the callback of Insert, which runs between choosing a number and storing it,
 * to play a second client.
 */
#include "employee/employee_store.h"
#include "data/database_error.h"
#include "data/gateway.h"
#include "record/employee_record.h"
#include "support/employee_fixture.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

namespace hx::test {
namespace {

using employee::EmployeeFields;
using employee::EmployeeStore;
using employee::SaveRefusal;

// Gives the same date and time at each reading, so a stored audit column can be compared with a
// literal.
employee::AuditClock FixedClock() {
  return {[] { return QStringLiteral("20240102"); }, [] { return QStringLiteral("030405"); }};
}

// Finds the position of a column in the record table, which is also its position in the result of
// LoadEmployee. The ASSERT macros need a function returning void, so an unknown name is reported
// with ADD_FAILURE and the test goes on with index 0.
size_t FieldIndex(const char* column) {
  const auto fields = employee::RecordFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (qstrcmp(fields[i].column, column) == 0) return i;
  }
  ADD_FAILURE() << column;
  return 0;
}

// The store of branch 01 on the fixture database, with no window anywhere.
class EmployeeStoreTest : public ::testing::Test {
 protected:
  // The three employees have the status codes 1, 2 and 3, one each, so a status filter shows in
  // the numbers it lists. The blanks around Wang are there for the trimming checks. The highest
  // serial is 0003, which the insert tests build on.
  void SetUp() override {
    LoadEmployeeFixture(install_);
    AddEmployee(install_, "01", "010001", "王大明", "1",
                {{"ID_NO", "A123456789"},
                 {"NAME_ENG", "  Wang  "},
                 {"BIRTH_DATE", "19760809"},
                 {"JOB_TITLE", "01"}});
    AddEmployee(install_, "01", "010002", "李小華", "2", {{"ID_NO", "B223456789"}});
    AddEmployee(install_, "01", "010003", "陳留停", "3", {{"ID_NO", "C123456789"}});
    gateway_.OpenDirect(install_.connectionString());
  }

  // Fills just the two fields a save insists on. EMP_NO stays empty, which marks the record as
  // new.
  EmployeeFields NewEmployee(const QString& name, const QString& idNo) {
    EmployeeFields f;
    f.set("NAME_CHI", name);
    f.set("ID_NO", idNo);
    return f;
  }

  // The order of these members matters: store_ is constructed from gateway_ and must come after
  // it, and destruction runs in reverse, so the gateway goes before the install it is connected
  // to. The store is built before SetUp opens the gateway, so its constructor cannot rely on a
  // connection.
  TempInstall install_;
  Gateway gateway_;
  EmployeeStore store_{gateway_, QStringLiteral("01"), QStringLiteral("A001")};
};

TEST_F(EmployeeStoreTest, ListsTheBranchUnderTheStatusBoxes) {
  // Both boxes and neither box give the same full list, because the status is filtered only when a
  // single box is ticked.
  const struct {
    bool onDuty, offDuty;
    std::vector<QString> numbers;
  } cases[] = {
      {true, false, {"010001"}},
      {false, true, {"010002", "010003"}},
      {true, true, {"010001", "010002", "010003"}},
      {false, false, {"010001", "010002", "010003"}},
  };
  for (const auto& c : cases) {
    std::vector<QString> numbers;
    for (const auto& e : store_.LoadList(c.onDuty, c.offDuty)) numbers.push_back(e.storedEmpNo);
    EXPECT_EQ(numbers, c.numbers) << c.onDuty << c.offDuty;
  }
  const auto list = store_.LoadList(true, false);
  ASSERT_EQ(list.size(), 1u);
  // The name is the Chinese name, one blank and the English name as stored with two leading
  // blanks, hence three blanks in the middle; the trailing ones are trimmed.
  EXPECT_EQ(list[0].name, QStringLiteral("王大明   Wang"));  // blanks inside are kept
  EXPECT_EQ(list[0].jobTitle, QStringLiteral("經理"));
  // The list must be read to its end and released, leaving no open result on the shared gateway.
  EXPECT_FALSE(gateway_.HasResult());
}

TEST_F(EmployeeStoreTest, LoadsOneEmployeeInTheOrderOfTheRecordTable) {
  const std::vector<QString> values = store_.LoadEmployee(QStringLiteral("010001"));
  ASSERT_EQ(values.size(), employee::RecordFields().size());
  EXPECT_EQ(values[FieldIndex("NAME_CHI")], QStringLiteral("王大明"));
  EXPECT_EQ(values[FieldIndex("NAME_ENG")], QStringLiteral("Wang"));
  EXPECT_EQ(values[FieldIndex("BIRTH_DATE")], QStringLiteral("19760809"));  // as stored
  EXPECT_EQ(values[FieldIndex("STATUS_CODE")], QStringLiteral("1"));
  EXPECT_TRUE(values[FieldIndex("EMAIL")].isEmpty());

  // Another branch's number, or none at all: every value empty.
  for (const QString& missing : {QStringLiteral("020001"), QStringLiteral("019999")}) {
    // An employee that is not found is no error: the result keeps its full length, so a caller may
    // index it by column without checking first.
    const std::vector<QString> none = store_.LoadEmployee(missing);
    ASSERT_EQ(none.size(), employee::RecordFields().size());
    for (const QString& v : none) EXPECT_TRUE(v.isEmpty()) << qPrintable(missing);
  }
}

TEST_F(EmployeeStoreTest, ChecksBeforeASave) {
  // The number shown decides whose identity number may be reused. A123456789 belongs to 010001, so
  // it is refused for 0002 and for a new record but accepted for 0001 itself.
  const struct {
    const char* shownEmpNo;
    const char* name;
    const char* idNo;
    SaveRefusal expected;
  } cases[] = {
      {"", "   ", "Z123456789", SaveRefusal::NoName},
      {"", "新人", "  ", SaveRefusal::NoIdNumber},
      {"", "新人", " A123456789 ", SaveRefusal::IdNumberTaken},  // trimmed before the count
      {"0002", "李小華", "A123456789", SaveRefusal::IdNumberTaken},
      {"0001", "王大明", "A123456789", SaveRefusal::None},  // its own number
      {"", "新人", "Z123456789", SaveRefusal::None},
  };
  for (const auto& c : cases) {
    EmployeeFields f = NewEmployee(QString::fromUtf8(c.name), QString::fromUtf8(c.idNo));
    f.EMP_NO = QString::fromUtf8(c.shownEmpNo);
    EXPECT_EQ(store_.CheckBeforeSave(f), c.expected) << c.name << "/" << c.idNo;
  }
}

TEST_F(EmployeeStoreTest, InsertsUnderTheNextNumberAndUpdatesTheShownOne) {
  std::vector<QString> tried;
  // The callback receives the number before the insert is tried. With 010003 as the highest, the
  // first attempt is 010004, and no second one follows.
  const auto stored = store_.Insert(NewEmployee("新人", "Z123456789"), FixedClock(),
                                    [&](const QString& n) { tried.push_back(n); });
  ASSERT_EQ(stored, QStringLiteral("010004"));
  EXPECT_EQ(tried, std::vector<QString>{QStringLiteral("010004")});
  EXPECT_EQ(StoredValue(install_, "010004", "STATUS_CODE"), QStringLiteral("1"));
  EXPECT_EQ(StoredValue(install_, "010004", "ENTRY_DATE"), QStringLiteral("20240102"));

  EmployeeFields f = NewEmployee("改名", "Z123456789");
  // Save takes the serial without the branch, as the form shows it, and has to reach the row
  // 010004.
  f.EMP_NO = QStringLiteral("0004");
  EXPECT_TRUE(store_.Save(f, FixedClock()));
  EXPECT_EQ(StoredValue(install_, "010004", "NAME_CHI"), QStringLiteral("改名"));
  // Three employees from SetUp and one inserted: the save changed the existing row and added none.
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXM01"), 4);

  // Another branch numbers from its own first.
  EmployeeStore other(gateway_, QStringLiteral("02"), QStringLiteral("A001"));
  EXPECT_EQ(other.Insert(NewEmployee("分公司", "Y123456789"), FixedClock()),
            QStringLiteral("020001"));
}

TEST_F(EmployeeStoreTest, ANumberTakenBetweenLookUpAndInsertIsRetried) {
  // Another client stores each number we are about to try, twice.
  int taken = 0;
  std::vector<QString> tried;
  const auto stored =
      store_.Insert(NewEmployee("我", "Z123456789"), FixedClock(), [&](const QString& n) {
        tried.push_back(n);
        // The row is stored after the number was chosen and before our insert, so that insert
        // collides. It happens for 010004 and 010005; the third attempt finds 010006 free.
        if (taken++ < 2) AddEmployee(install_, "01", n, "別人", "1");
      });
  ASSERT_EQ(stored, QStringLiteral("010006"));
  EXPECT_EQ(tried, (std::vector<QString>{"010004", "010005", "010006"}));
  EXPECT_EQ(StoredValue(install_, "010005", "NAME_CHI"), QStringLiteral("別人"));
  EXPECT_EQ(StoredValue(install_, "010006", "NAME_CHI"), QStringLiteral("我"));
  // The failed attempts must not leave a result open on the gateway either.
  EXPECT_FALSE(gateway_.HasResult());
}

// The highest number is found by the serial's numeric order: after 9999 comes a five-digit
// serial, and "0110000" counts above "019999" although it sorts below it as text.
TEST_F(EmployeeStoreTest, NumbersPastTheFourDigitSerials) {
  // The last case shows the next change of length: serial 99999 is followed by 100000, so 0199999
  // leads to 01100000. In the third case 10500 must not be mistaken for a five-digit serial:
  // 010500 is serial 0500, below 9999.
  const struct {
    std::vector<const char*> stored;
    const char* next;
  } cases[] = {
      {{"010041", "010009"}, "010042"},
      {{"019998"}, "019999"},
      {{"019999", "010500"}, "0110000"},
      {{"019999", "0110000"}, "0110001"},
      {{"0110009", "019999", "0110010"}, "0110011"},
      {{"0199999", "0110000"}, "01100000"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Removes the rows of SetUp and of the case before, so the highest number comes from this case
    // alone.
    install_.sql(QStringLiteral("DELETE FROM HXM01"));
    for (const char* number : c.stored) AddEmployee(install_, "01", number, "舊人", "1");
    // Gives each case its own identity number, N followed by nine digits. Reading it back under
    // the expected number proves that the new row, not an old one, is stored there.
    const QString id = QStringLiteral("N%1").arg(++n, 9, 10, QLatin1Char('0'));
    EXPECT_EQ(store_.Insert(NewEmployee("新人", id), FixedClock()), QString::fromUtf8(c.next))
        << c.next;
    EXPECT_EQ(StoredValue(install_, QString::fromUtf8(c.next), "ID_NO"), id);
  }
  // Another branch's longer serials do not count.
  install_.sql(QStringLiteral("DELETE FROM HXM01"));
  AddEmployee(install_, "02", "0210000", "別家", "1");
  AddEmployee(install_, "01", "010007", "舊人", "1");
  EXPECT_EQ(store_.HighestNumber(), QStringLiteral("010007"));
}

// The numbering statement reads the numbering index class by class; it must give the very
// row the one scan over the branch gives (each maximum over the numbers LIKE the pattern),
// whatever numbers are stored: short, long, blank, non-ASCII, in another branch.
TEST_F(EmployeeStoreTest, NumberingReadsTheIndexAndAgreesWithAScan) {
  // The first column is the highest number of any length. The four that follow look at numbers of
  // at least 7, 8, 9 and 10 characters: two for the branch and 5 to 8 for the serial, one
  // underscore per character and % for the rest.
  QString scan = QStringLiteral("SELECT MAX(EMP_NO)");
  for (int width = 5; width <= 8; ++width) {
    scan += QStringLiteral(", MAX(CASE WHEN EMP_NO LIKE '") + QString(2 + width, u'_') +
            QStringLiteral("%' THEN EMP_NO END)");
  }
  scan += QStringLiteral(" FROM HXM01 WHERE BRANCH='01'");
  const QString indexed = employee::HighestNumbersSql(QStringLiteral("01"));
  // The seed is fixed and the sequence of mt19937 is laid down by the C++ standard, so a failing
  // round comes back in the next run.
  std::mt19937 random(20270103);
  const QString pieces[] = {QStringLiteral("0"), QStringLiteral("1"),  QStringLiteral("9"),
                            QStringLiteral(" "), QStringLiteral("中"), QStringLiteral("a"),
                            QStringLiteral("_"), QStringLiteral("%")};
  for (int round = 0; round < 40; ++round) {
    install_.sql(QStringLiteral("DELETE FROM HXM01"));
    QStringList values;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      QString number = i % 3 == 0 ? QStringLiteral("01") : QString();
      // The length can be negative: with the prefix 01 already there and a random 0 it is -2. The
      // loop then adds nothing and the number stays 01.
      const int length = static_cast<int>(random() % 11) - number.size();
      for (int k = 0; k < length; ++k) number += pieces[random() % std::size(pieces)];
      // Every fifth row goes to branch 02 to show that it is left out. Passing both values to one
      // arg call replaces the markers in a single pass, so a % followed by 1 inside a random
      // number is not taken for a marker.
      values << QStringLiteral("('%1', '%2')").arg(i % 5 == 4 ? "02" : "01", number);
    }
    // The same branch and number may be stored only once, so a repeated pair would make the whole
    // INSERT fail.
    values.removeDuplicates();
    // A round can produce no rows, and VALUES without a row is not valid SQL. The comparison still
    // runs, then on an empty table.
    if (!values.isEmpty()) {
      install_.sql(QStringLiteral("INSERT INTO HXM01 (BRANCH, EMP_NO) VALUES ") +
                   values.join(QStringLiteral(", ")));
    }
    EXPECT_EQ(install_.query(indexed), install_.query(scan)) << values.join(u' ').toStdString();
  }
  // EXPLAIN QUERY PLAN and the wording of its answer belong to SQLite, so the plan is not checked
  // on PostgreSQL.
  if (!OnPostgreSql()) {
    // Five searches of the index, no scan of the table.
    QString plan;
    for (const auto& row : install_.query(QStringLiteral("EXPLAIN QUERY PLAN ") + indexed)) {
      plan += row.back().value_or(QString()) + u'\n';
    }
    // One search for the overall highest number and one for each of the four longer lengths.
    EXPECT_EQ(plan.count(QStringLiteral("USING COVERING INDEX IX_HXM01_NUMBERING")), 5)
        << plan.toStdString();
    EXPECT_FALSE(plan.contains(QStringLiteral("SCAN HXM01"))) << plan.toStdString();
  }
}

// The callback takes the number on each attempt, so none can succeed. Insert must stop after
// kInsertAttempts and let the database error through instead of looping for ever, and no row of
// ours may remain.
TEST_F(EmployeeStoreTest, GivesUpAfterTheLastAttemptWithTheDatabaseError) {
  std::vector<QString> tried;
  EXPECT_THROW(store_.Insert(NewEmployee("我", "Z123456789"), FixedClock(),
                             [&](const QString& n) {
                               tried.push_back(n);
                               AddEmployee(install_, "01", n, "別人", "1");
                             }),
               DatabaseError);
  EXPECT_EQ(tried.size(), static_cast<size_t>(EmployeeStore::kInsertAttempts));
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXM01 WHERE NAME_CHI='我'"), 0);
}

TEST_F(EmployeeStoreTest, DeleteGuardsNameTheRecordsThatRefuse) {
  EXPECT_TRUE(store_.DeleteRefusal(QStringLiteral("010002")).isEmpty());
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"INSERT INTO HXT01 (BRANCH, EMP_NO) VALUES ('01', '010002')",
       "此員工已有請假資料，不可以修改或刪除!!"},
      // Transfers count by number alone, whatever branch recorded them.
      {"INSERT INTO HXT02 (BRANCH, EMP_NO) VALUES ('02', '010002')",
       "此員工已有異動資料，不可以修改或刪除!!"},
      {"INSERT INTO HXT03 (BRANCH, EMP_NO, SAL_YM) VALUES ('01', '010002', '202401')",
       "此員工已有薪資資料，不可以修改或刪除!!"},
  };
  for (const auto& c : cases) {
    install_.sql(QString::fromUtf8(c.sql));
    EXPECT_EQ(store_.DeleteRefusal(QStringLiteral("010002")), QString::fromUtf8(c.message));
    // Clears the three tables so the next case is refused by its own record and not by one left
    // from before.
    install_.sql(QStringLiteral("DELETE FROM HXT01; DELETE FROM HXT02; DELETE FROM HXT03"));
  }
  // Leave of the same number in another branch does not count.
  install_.sql(QStringLiteral("INSERT INTO HXT01 (BRANCH, EMP_NO) VALUES ('02', '010002')"));
  EXPECT_TRUE(store_.DeleteRefusal(QStringLiteral("010002")).isEmpty());

  store_.Delete(QStringLiteral("010002"));
  // StoredValue returns an empty optional when the row is gone; the count of 2 shows that the
  // other employees were left alone.
  EXPECT_FALSE(StoredValue(install_, "010002", "NAME_CHI"));
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXM01"), 2);
}

TEST_F(EmployeeStoreTest, LooksUpPostalCodes) {
  install_.sql(QStringLiteral("INSERT INTO HXC11 VALUES ('100', '臺北市中正區')"));
  // The address is cut to 臺北市中正 and matched as the beginning of the stored description, so the
  // road behind it does not matter.
  EXPECT_EQ(store_.LookupZipCode(QStringLiteral("臺北市中正區重慶南路")), QStringLiteral("100"));
  EXPECT_EQ(store_.LookupZipCode(QStringLiteral("新竹市東區")), QStringLiteral("300"));
  EXPECT_TRUE(store_.LookupZipCode(QStringLiteral("高雄市")).isEmpty());
  // No address gives no code, although a pattern made of % alone would match the row inserted
  // above.
  EXPECT_TRUE(store_.LookupZipCode(QString()).isEmpty());
  // Expects the full stored number, branch included.
  EXPECT_TRUE(store_.NumberTaken(QStringLiteral("010001")));
  EXPECT_FALSE(store_.NumberTaken(QStringLiteral("020001")));
}

}  // namespace
}  // namespace hx::test
