/*
 * Pins the exact results of the employee form's pure logic: the SQL text it sends, the numbering,
 * the entry rules, the postal code and photo arithmetic, and the stepping through the list. The
 * tests share no state and open no database; they pass in literal values and compare what comes
 * back. SampleRecord feeds the statement tests, and CountingClock stands in for the audit clock
 * there, so the date and time values in the SQL are predictable. The SQL is compared as text,
 * blanks included, so a harmless change of spacing in a composer fails here too.
 */
#include "employee/employee_logic.h"
#include "employee/list_navigation.h"

#include <QDate>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to live in the
// namespace of QString, which these macros open when Qt is built with one. Without it a failed
// comparison would list the string character by character instead of as readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace hx::employee {
namespace {

// One record that exercises every kind of value: a quote in a name, blanks around the
// identity number, dates slashed, unslashed, empty and too short, codes chosen, chosen with
// an empty code, and not chosen.
EmployeeFields SampleRecord() {
  // The optional tells two kinds of empty apart: std::nullopt is a list with nothing chosen,
  // QString() a chosen entry whose code is empty. STATUS_CODE is left out because the insert
  // writes '1' for it by itself.
  const std::pair<const char*, std::optional<QString>> values[] = {
      {"NAME_CHI", QStringLiteral("王大明")},
      {"NAME_ENG", QStringLiteral("O'Neil")},
      {"ID_NO", QStringLiteral(" A123456789 ")},
      {"BIRTH_DATE", QStringLiteral("65/08/09")},
      {"SEX_TYPE", QStringLiteral("1")},
      {"MARR_TYPE", std::nullopt},
      {"BLOOD_TYPE", QStringLiteral("A")},
      {"ARRI_DATE", QStringLiteral("100/01/01")},
      {"JOB_TITLE", QStringLiteral("J1")},
      {"EMP_TYPE", QString()},  // an entry whose code is empty
      {"OFF_DATE", QString()},
      {"CONT_ST", QStringLiteral("98/01/01")},
      {"CONT_END", QStringLiteral("98/12/31")},
      {"TRANS_ACNT_NO", QStringLiteral("123-456")},
      {"EMP_CARD_NO", QStringLiteral("C7")},
      {"NATI_CODE", QStringLiteral("TW")},
      {"EDUC_GRADE", std::nullopt},
      {"EDUC_DESC", QStringLiteral("大學")},
      {"ADDR_DOMI", QStringLiteral("台北市中正區")},
      {"ZIP_CODE_DOMI", QStringLiteral("100")},
      {"ADDR_CONT", QStringLiteral("新竹市東區")},
      {"ZIP_CODE_CONT", QStringLiteral("300")},
      {"TEL_CONT", QStringLiteral("02-1234")},
      {"TEL_CONT_1", QString()},
      {"MOBILE_PHONE", QStringLiteral("0912345678")},
      {"EMAIL", QStringLiteral("a@b.c")},
      {"REMK", QStringLiteral("R")},
      {"REMK_1", QStringLiteral("R1")},
      {"EMER_NAME_CHI", QStringLiteral("林")},
      {"EMER_RELA", QStringLiteral("父")},
      {"EMER_TEL_O", QStringLiteral("O1")},
      {"EMER_TEL_H", QStringLiteral("H1")},
      {"EMER_CELL", QStringLiteral("E1")},
      {"PIC_PATH", QStringLiteral("C:\\pic\\a.jpg")},
      {"LAB_IN_DATE", QStringLiteral("1000101")},
      {"LAB_OUT_DATE", QStringLiteral("1234")},
  };
  // Values are set by column name, so the order of the table above has no influence on the order
  // of columns in the composed SQL.
  EmployeeFields f;
  for (const auto& [column, value] : values) f.set(column, value);
  return f;
}

// Date and time readings share one counter, so the expected texts show both that every
// audit value is read afresh and in which order: date 0, time 1, date 2, time 3.
struct CountingClock {
  // Goes up by one with each date or time reading; the tests also check its final value, which
  // catches a reading whose result is never written.
  int reads = 0;
  // Both lambdas capture this, so the CountingClock must outlive the AuditClock it hands out. The
  // counter becomes the last digit: the first date is 20240100 and the time after it 120001. The
  // first is no calendar date, which does no harm because the audit values are written as plain
  // text.
  AuditClock clock() {
    return {[this] { return QStringLiteral("2024010%1").arg(reads++); },
            [this] { return QStringLiteral("12000%1").arg(reads++); }};
  }
};

// Dates are entered in the ROC calendar, whose year 1 is 1912, and stored as yyyyMMdd: 65/08/09
// gives 65 + 1911 = 1976, so '19760809'. The unslashed 1000101 gives '20110101', and 1234, too
// short for a date, gives ''.
TEST(ComposeInsert, WritesEveryValueWithItsEnding) {
  CountingClock c;
  const QString sql = ComposeInsert(SampleRecord(), QStringLiteral("01"), QStringLiteral("010042"),
                                    QStringLiteral("O'B"), c.clock());
  // The endings differ on purpose: a code not chosen is followed by a bare comma, as after
  // MARR_TYPE, a chosen one by a comma and one blank even when its code is empty, as after
  // EMP_TYPE. Quotes are doubled in the name and in the user, while the blanks around the identity
  // number stay.
  const QString expected = QStringLiteral(
      "insert INTO HXM01 ( BRANCH,EMP_NO,"
      "NAME_CHI,NAME_ENG,ID_NO,BIRTH_DATE,SEX_TYPE,MARR_TYPE,BLOOD_TYPE,ARRI_DATE,"
      "JOB_TITLE,EMP_TYPE,OFF_DATE,CONT_ST,CONT_END,STATUS_CODE,TRANS_ACNT_NO,"
      "EMP_CARD_NO,NATI_CODE,EDUC_GRADE,EDUC_DESC,ADDR_DOMI,ZIP_CODE_DOMI,ADDR_CONT,ZIP_CODE_CONT,"
      "TEL_CONT,TEL_CONT_1,MOBILE_PHONE,EMAIL,REMK,REMK_1,EMER_NAME_CHI,EMER_RELA,"
      "EMER_TEL_O,EMER_TEL_H,EMER_CELL,PIC_PATH,LAB_IN_DATE,LAB_OUT_DATE,"
      "ENTRY_ID,ENTRY_DATE,ENTRY_TIME,MODIFY_ID,MODIFY_DATE,MODIFY_TIME) VALUES ("
      "'01',  '010042',  '王大明',  'O''Neil',  ' A123456789 ',  '19760809',  "
      "'1', '','A', '20110101',  'J1', '', '',  '20090101',  '20091231',  '1', "
      "'123-456',  'C7',  'TW', '','大學',  '台北市中正區',  '100',  '新竹市東區',  '300',  "
      "'02-1234',  '',  '0912345678',  'a@b.c',  'R',  'R1',  '林',  '父',  "
      "'O1',  'H1',  'E1',  'C:\\pic\\a.jpg', '20110101',  '',  "
      "'O''B',  '20240100', '120001', 'O''B',  '20240102', '120003')  ");
  EXPECT_EQ(sql, expected);
  // Entry and modification take a date and a time each, which makes four readings.
  EXPECT_EQ(c.reads, 4);
}

// OFF_DATE and STATUS_CODE are missing from the SET list, so saving an edited record cannot change
// the employment status. The entry columns, however, are written again along with the modification
// columns.
TEST(ComposeUpdate, WritesTheEditableColumnsAndBothAuditGroups) {
  CountingClock c;
  EmployeeFields f = SampleRecord();
  // The record holds the number without its branch; the condition joins the two, so branch 01 and
  // 0042 address the row '010042'.
  f.EMP_NO = QStringLiteral("0042");
  f.set("OFF_DATE", QStringLiteral("99/01/01"));  // never written by an update
  const QString sql = ComposeUpdate(f, QStringLiteral("01"), QStringLiteral("O'B"), c.clock());
  const QString expected = QStringLiteral(
      "UPDATE HXM01 SET     "
      "NAME_CHI = '王大明',  NAME_ENG = 'O''Neil',  ID_NO = ' A123456789 ',  "
      "BIRTH_DATE = '19760809',  SEX_TYPE = '1', MARR_TYPE = '',BLOOD_TYPE = 'A', "
      "ARRI_DATE = '20110101',  JOB_TITLE = 'J1', EMP_TYPE = '', "
      "CONT_ST = '20090101',  CONT_END = '20091231',  TRANS_ACNT_NO = '123-456',  "
      "EMP_CARD_NO = 'C7',  NATI_CODE = 'TW', EDUC_GRADE = '',EDUC_DESC = '大學',  "
      "ADDR_DOMI = '台北市中正區',  ZIP_CODE_DOMI = '100',  ADDR_CONT = '新竹市東區',  "
      "ZIP_CODE_CONT  = '300',  TEL_CONT = '02-1234',  TEL_CONT_1 = '',  "
      "MOBILE_PHONE = '0912345678',  EMAIL = 'a@b.c',  REMK = 'R',  REMK_1 = 'R1',  "
      "EMER_NAME_CHI = '林',  EMER_RELA = '父',  EMER_TEL_O = 'O1',  EMER_TEL_H = 'H1',  "
      "EMER_CELL = 'E1',  PIC_PATH = 'C:\\pic\\a.jpg',  LAB_IN_DATE = '20110101',  "
      "LAB_OUT_DATE = '',  ENTRY_ID = 'O''B',  ENTRY_DATE = '20240100', "
      "ENTRY_TIME = '120001', MODIFY_ID = 'O''B',  MODIFY_DATE = '20240102', "
      "MODIFY_TIME = '120003'  "
      " WHERE EMP_NO  = '010042'  AND BRANCH='01' ");
  EXPECT_EQ(sql, expected);
  EXPECT_EQ(c.reads, 4);
}

// The branch appears twice in the condition, once in front of the number and once alone. Branch 0'
// with number 0042 must give '0''0042' and '0''', each quote doubled once. Just the end of the
// statement is compared, since the SET part is covered above.
TEST(ComposeUpdate, DoublesQuotesOfTheBranchInTheCondition) {
  EmployeeFields f = SampleRecord();
  f.EMP_NO = QStringLiteral("0042");
  CountingClock c;
  const QString sql = ComposeUpdate(f, QStringLiteral("0'"), QStringLiteral("U"), c.clock());
  EXPECT_TRUE(sql.endsWith(QStringLiteral(" WHERE EMP_NO  = '0''0042'  AND BRANCH='0''' ")))
      << sql.toStdString();
}

TEST(SystemClock, ReadsTheCurrentDateAndTime) {
  const AuditClock clock = SystemClock();
  // The date is read on both sides of the call, so a run that passes midnight between the readings
  // still matches one of the two.
  const QString before = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
  const QString date = clock.date();
  const QString after = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
  EXPECT_TRUE(date == before || date == after) << date.toStdString();
  // Six digits without separators, with hours 00 to 23 and minutes and seconds 00 to 59.
  const QRegularExpression hhmmss(QStringLiteral("^([01][0-9]|2[0-3])[0-5][0-9][0-5][0-9]$"));
  EXPECT_TRUE(hhmmss.match(clock.time()).hasMatch()) << clock.time().toStdString();
}

// The first two characters are the branch, the rest is a serial padded to at least four digits. A
// branch without employees starts at 0001. After 019999 the serial becomes 10000 and the number
// grows to seven characters instead of wrapping round.
TEST(NextEmployeeNumber, CountsOnFromTheBranchsHighest) {
  struct Case {
    const char* highest;
    const char* next;
  };
  const Case cases[] = {
      {"", "010001"},       {"010041", "010042"},  {"010009", "010010"}, {"010999", "011000"},
      {"019998", "019999"}, {"019999", "0110000"},  // a fifth digit once the four are used up
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextEmployeeNumber(QStringLiteral("01"), QString::fromUtf8(c.highest)),
              QString::fromUtf8(c.next))
        << c.highest;
  }
}

// An empty third argument means a new record, so nobody is excluded from the count. For a shown
// employee the number is trimmed and put behind the branch, which keeps the employee's own row
// from counting as a duplicate.
TEST(IdNumberCountSql, TrimsTheNumberAndExcludesTheShownEmployee) {
  EXPECT_EQ(IdNumberCountSql(QStringLiteral(" A12'3 "), QStringLiteral("01"), QString()),
            QStringLiteral("SELECT COUNT(*) FROM HXM01 WHERE ID_NO='A12''3'"));
  EXPECT_EQ(IdNumberCountSql(QStringLiteral("A1"), QStringLiteral("0'"), QStringLiteral(" 0042 ")),
            QStringLiteral("SELECT COUNT(*) FROM HXM01 WHERE ID_NO='A1' AND EMP_NO <> '0''0042'"));
}

// The two boxes narrow the list only when exactly one is ticked; both or neither leave the status
// out of the condition. In that last case rows with an empty or NULL status are listed too.
TEST(EmployeeListSql, FiltersByTheTickedStatusBoxes) {
  const QString head = QStringLiteral(
      " Select NAME_CHI+' '+COALESCE(NAME_ENG,''),(SELECT MAX(JOB_TITLE_DESC) FROM HXC08 WHERE "
      "JOB_TITLE=HXM01.JOB_TITLE),  EMP_NO,JOB_TITLE,''   From HXM01  Where 1 =1  "
      "AND BRANCH='0''1' ");
  const QString order = QStringLiteral(" Order By EMP_NO");
  const QString branch = QStringLiteral("0'1");
  EXPECT_EQ(EmployeeListSql(branch, true, false),
            head + QStringLiteral(" AND (STATUS_CODE = '1' ) ") + order);
  EXPECT_EQ(EmployeeListSql(branch, false, true),
            head +
                QStringLiteral(" and ((STATUS_CODE = '2' OR STATUS_CODE = '3') AND STATUS_CODE "
                               "<> '' AND STATUS_CODE IS NOT NULL) ") +
                order);
  EXPECT_EQ(EmployeeListSql(branch, true, true), head + order);
  EXPECT_EQ(EmployeeListSql(branch, false, false), head + order);
}

// Unlike ComposeUpdate, this takes the number as stored, with the branch already in front, so the
// branch must not be added a second time.
TEST(DeleteEmployeeSql, NamesTheStoredNumberAndBranch) {
  EXPECT_EQ(DeleteEmployeeSql(QStringLiteral("0'0042"), QStringLiteral("0'")),
            QStringLiteral("Delete From HXM01  Where EMP_NO = '0''0042'  AND BRANCH='0''' "));
}

// Any code other than 1 counts as off the books, even an unknown one such as X; an empty code
// gives an empty caption, not the off-the-books one.
TEST(StatusCaption, OnTheBooksEmptyOrNot) {
  EXPECT_EQ(StatusCaption(QStringLiteral("1")), QStringLiteral("在籍"));
  EXPECT_EQ(StatusCaption(QString()), QString());
  for (const char* code : {"2", "3", "X"}) {
    EXPECT_EQ(StatusCaption(QString::fromUtf8(code)), QStringLiteral("未在籍")) << code;
  }
}

// The result is the difference in calendar months between the start and the day after the end;
// days of the month are ignored. From 98/01/15 to 98/01/31 the day after is 1 February, which
// counts as 1 month although barely half a month has passed. An end before the start gives a
// negative number: from 98/05/01 to 98/03/15 it is 3 - 5 = -2.
TEST(ContractMonths, CountsMonthsToTheDayAfterTheEnd) {
  struct Case {
    const char* start;
    const char* end;
    int months;
  };
  const Case cases[] = {
      {"98/01/01", "98/12/31", 12},  {"98/01/15", "99/01/14", 12}, {"98/01/15", "98/01/31", 1},
      {"98/01/31", "98/01/30", 0},   {"98/01/31", "98/02/28", 2},  // the day after is 1 March
      {"97/01/31", "97/02/28", 1},                                 // 2008 has a 29 February
      {"97/01/31", "97/02/29", 2},   {"98/05/01", "98/03/15", -2}, {"980101", "981231", 12},
      {"99/12/01", "100/11/30", 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContractMonths(QString::fromUtf8(c.start), QString::fromUtf8(c.end)), c.months)
        << c.start << " - " << c.end;
  }
}

// The result is the zero-based position of the first refused character, or nullopt when the text
// passes. In A12345678９ nine ordinary characters come first, so the position is 9.
TEST(CheckNoChinese, RefusesEveryCharacterBeyondSingleByteBig5) {
  struct Case {
    QString text;
    std::optional<int> refusedAt;
  };
  const Case cases[] = {
      {QStringLiteral("A123456789"), std::nullopt},
      {QStringLiteral("A12345678９"), 9},  // full-width digit
      {QStringLiteral("王A"), 0},
      {QStringLiteral("a.b@example.com"), std::nullopt},
      {QString(), std::nullopt},
      {QStringLiteral("tab\there"), std::nullopt},
      // U+0080 is the only character with single-byte code 128, the highest that passes;
      // none has a single-byte code above it.
      {QString(QChar(0x80)), std::nullopt},
      // No Big5 form at all: Hangul, a character outside the BMP, a lone surrogate.
      {QStringLiteral("AB한"), 2},
      {QStringLiteral("A😀B"), 1},
      {QStringLiteral("A") + QChar(0xD800) + QStringLiteral("B"), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckNoChinese(c.text), c.refusedAt) << c.text.toStdString();
  }
}

// An empty or blank text passes, so an optional field may stay empty. Otherwise a leading sign and
// one decimal point are allowed, at least one digit is required, and digits must be ASCII. Blanks
// are accepted around the number but not inside it, which is why "- 12" fails.
TEST(IsNumericText, AcceptsAPlainNumberWithBlanksAround) {
  struct Case {
    const char* text;
    bool numeric;
  };
  const Case cases[] = {
      {"0912345678", true},
      {"0912-345-678", false},
      {"0912 345 678", false},
      {"", true},
      {"   ", true},
      {"-12.5", true},
      {" 12 ", true},
      {"+3", true},
      {".5", true},
      {"1.2.3", false},
      {"-", false},
      {".", false},
      {"12a", false},
      {"１２", false},
      {"- 12", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNumericText(QString::fromUtf8(c.text)), c.numeric) << '"' << c.text << '"';
  }
}

// The save's check of every field: the first refusal in the order given, by the rules the
// fields have when they are left.
TEST(FirstRefusedField, JudgesEachFieldByItsLeavingRule) {
  // Dereferences the result without a check, so the column names in the cases below must exist in
  // the record table.
  const auto at = [](const char* column) { return *FieldIndex(column); };
  // Dates are judged as calendar days, not just by their shape: 1050230 is 30 February 2016 and
  // 981301 has a month 13, so both are refused. OFF_DATE passes even with x in it, because it has
  // no refusing rule.
  const struct {
    std::vector<std::pair<const char*, const char*>> values;
    std::vector<const char*> order;
    const char* refused;  // nullptr: every field passes
  } cases[] = {
      {{}, {"BIRTH_DATE", "ID_NO", "MOBILE_PHONE"}, nullptr},  // empty passes
      {{{"BIRTH_DATE", "65/08/09"}, {"ARRI_DATE", "1000101"}},
       {"BIRTH_DATE", "ARRI_DATE"},
       nullptr},
      {{{"BIRTH_DATE", "1050230"}}, {"BIRTH_DATE"}, "BIRTH_DATE"},
      {{{"CONT_END", " "}}, {"CONT_END"}, "CONT_END"},  // blanks are no date
      {{{"EMAIL", "a@b.tw"}, {"EMER_CELL", "0912３"}}, {"EMAIL", "EMER_CELL"}, "EMER_CELL"},
      {{{"MOBILE_PHONE", " 0912345678 "}}, {"MOBILE_PHONE"}, nullptr},
      {{{"MOBILE_PHONE", "0912 345678"}}, {"MOBILE_PHONE"}, "MOBILE_PHONE"},
      // Fields without a refusing rule pass whatever they hold.
      {{{"NAME_CHI", "王"}, {"ADDR_DOMI", "台北市"}, {"OFF_DATE", "x"}},
       {"NAME_CHI", "ADDR_DOMI", "OFF_DATE"},
       nullptr},
      // The order decides which of two refusals is named; a field not in it is not judged.
      {{{"TEL_CONT", "電話"}, {"LAB_IN_DATE", "981301"}},
       {"LAB_IN_DATE", "TEL_CONT"},
       "LAB_IN_DATE"},
      {{{"TEL_CONT", "電話"}, {"LAB_IN_DATE", "981301"}}, {"TEL_CONT", "LAB_IN_DATE"}, "TEL_CONT"},
      {{{"TEL_CONT", "電話"}}, {"LAB_IN_DATE"}, nullptr},
  };
  for (const auto& c : cases) {
    EmployeeFields f;
    std::vector<size_t> order;
    std::string trace;
    for (const auto& [column, value] : c.values) {
      f.set(column, QString::fromUtf8(value));
      trace += std::string(column) + "=" + value + " ";
    }
    for (const char* column : c.order) order.push_back(at(column));
    // Adds the values of the case to the message of a failed check, since the cases share the same
    // assertions.
    SCOPED_TRACE(trace);
    const std::optional<size_t> refused = FirstRefusedField(f, order);
    if (c.refused) {
      // Stops the test here if nothing was refused; the next line dereferences the optional.
      ASSERT_TRUE(refused.has_value());
      EXPECT_STREQ(RecordFields()[*refused].column, c.refused);
    } else {
      EXPECT_EQ(refused, std::nullopt) << RecordFields()[refused.value_or(0)].column;
    }
  }
  EXPECT_EQ(RefusalTitle(EntryRule::RocDate), QStringLiteral("注意"));
  EXPECT_EQ(RefusalTitle(EntryRule::Numeric), QStringLiteral("注意"));
  EXPECT_EQ(RefusalTitle(EntryRule::NoChinese), QStringLiteral("檢查"));
}

// The address must begin with the city name as it stands. The county 新竹縣 does not match 新竹市, and a
// leading blank defeats the match because nothing is trimmed. nullopt means the code is not fixed
// by the city.
TEST(ZipCode, TwoCitiesAreFixed) {
  EXPECT_EQ(FixedZipCode(QStringLiteral("新竹市東區光復路")), QStringLiteral("300"));
  EXPECT_EQ(FixedZipCode(QStringLiteral("嘉義市")), QStringLiteral("600"));
  EXPECT_EQ(FixedZipCode(QStringLiteral("新竹縣竹北市")), std::nullopt);
  EXPECT_EQ(FixedZipCode(QStringLiteral("台北市中正區")), std::nullopt);
  EXPECT_EQ(FixedZipCode(QStringLiteral(" 新竹市")), std::nullopt);
}

// The five characters are counted before quotes are doubled: O'Hare Road is cut to O'Har and then
// written as O''Har. Doubling first would lose a letter and could cut a pair of quotes in half.
// Shorter addresses are used whole.
TEST(ZipCode, OthersAreLookedUpByTheFirstFiveCharacters) {
  const auto sql = [](const char* like) {
    return QStringLiteral("Select ZIP_CODE From HXC11  Where ZIP_DESC Like '") +
           QString::fromUtf8(like) + QStringLiteral("%'");
  };
  EXPECT_EQ(ZipLookupSql(QStringLiteral("台北市中正區重慶南路")), sql("台北市中正"));
  EXPECT_EQ(ZipLookupSql(QStringLiteral("O'Hare Road")), sql("O''Har"));
  EXPECT_EQ(ZipLookupSql(QStringLiteral("台北")), sql("台北"));
  // Cut first, trimmed after: the leading blanks use up two of the five.
  EXPECT_EQ(ZipLookupSql(QStringLiteral("  台北市中正區")), sql("台北市"));
  EXPECT_EQ(ZipLookupSql(QStringLiteral("台北市  中正")), sql("台北市"));
}

// The inner room is the frame less 60 in each direction, and positions are measured from the
// room's corner. A photo that fits keeps its size and is centred: (1650 - 825) / 2 = 412.5. A
// larger one is scaled by the tighter direction: 3300 x 1770 is halved to 1650 x 885, leaving
// (1770 - 885) / 2 = 442.5 above. In the resized frame the margin stays 60 and the photo is not
// enlarged.
TEST(FitPhoto, ShrinksToTheFramesInnerRoomAndCentres) {
  struct Case {
    double frameW, frameH, photoW, photoH;
    PhotoPlacement expected;
  };
  const Case cases[] = {
      // The design frame 1710 x 1830 has an inner room of 1650 x 1770.
      {1710, 1830, 825, 885, {412.5, 442.5, 825, 885}},
      {1710, 1830, 1650, 1770, {0, 0, 1650, 1770}},
      {1710, 1830, 3300, 1770, {0, 442.5, 1650, 885}},  // too wide
      {1710, 1830, 1650, 3540, {412.5, 0, 825, 1770}},  // too tall
      {1710, 1830, 6600, 3540, {0, 442.5, 1650, 885}},  // both, width tighter
      {1710, 1830, 3300, 3540, {0, 0, 1650, 1770}},     // same factor: fills the room
      {1710, 1830, 4950, 5310, {0, 0, 1650, 1770}},
      {3420, 3660, 825, 885, {1267.5, 1357.5, 825, 885}},  // a resized frame
  };
  for (const Case& c : cases) {
    const PhotoPlacement p = FitPhoto(c.frameW, c.frameH, c.photoW, c.photoH);
    SCOPED_TRACE(testing::Message() << "frame " << c.frameW << "x" << c.frameH << ", photo "
                                    << c.photoW << "x" << c.photoH);
    EXPECT_DOUBLE_EQ(p.left, c.expected.left);
    EXPECT_DOUBLE_EQ(p.top, c.expected.top);
    EXPECT_DOUBLE_EQ(p.width, c.expected.width);
    EXPECT_DOUBLE_EQ(p.height, c.expected.height);
  }
}

TEST(FitPhoto, EqualRatiosFillTheRoomExactly) {
  // 17/3 of the room in both directions: scaling by the height gives exactly 1650 x 1770,
  // while scaling by the width would leave the height a rounding step off.
  const PhotoPlacement p = FitPhoto(1710, 1830, 9350, 10030);
  // EXPECT_EQ compares the doubles exactly. EXPECT_DOUBLE_EQ, used above, tolerates a difference
  // of four units in the last place and would hide the rounding step this test is about.
  EXPECT_EQ(p.left, 0);
  EXPECT_EQ(p.top, 0);
  EXPECT_EQ(p.width, 1650);
  EXPECT_EQ(p.height, 1770);
}

// Rows count from 1, and 0 means there is no row to go to: past either end of the list, or when
// the list is empty. With newRecord set the step does not move at all; it leads back to the shown
// row, so 2 of 3 gives 2 in both directions.
TEST(ListNavigation, SteppedRow) {
  const struct {
    int shown, rows;
    Step step;
    bool newRecord;
    int row;
  } cases[] = {
      {2, 3, Step::Next, false, 3},    {2, 3, Step::Previous, false, 1},
      {3, 3, Step::Next, false, 0},    {1, 3, Step::Previous, false, 0},
      {1, 1, Step::Next, false, 0},    {1, 0, Step::Next, true, 0},
      {1, 0, Step::Previous, true, 0}, {2, 3, Step::Next, true, 2},
      {2, 3, Step::Previous, true, 2}, {3, 3, Step::Next, true, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SteppedRow(c.shown, c.rows, c.step, c.newRecord), c.row)
        << c.shown << " of " << c.rows << (c.step == Step::Next ? " next" : " previous")
        << (c.newRecord ? " new" : "");
  }
}

}  // namespace
}  // namespace hx::employee
