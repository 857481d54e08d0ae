/*
 * Pins down the query window's logic that needs neither a window nor a database: the SQL composed
 * from the criteria, the number read from typed text, status captions, and the test for empty
 * criteria. The SQL cases build their expected text from shared pieces and compare it character
 * for character, so blanks count as well. NumberPart's table explains the padded numbers that
 * appear in those statements.
 */
#include "query/query_logic.h"

#include <gtest/gtest.h>

#include <ostream>

namespace hx::query {
namespace {

// Ends inside an open quote, so each expected statement continues with the branch and closes it.
const QString kHead = QStringLiteral(
    "select BRANCH,'',EMP_NO,NAME_CHI+' '+COALESCE(NAME_ENG,''),(select JOB_TITLE_DESC FROM HXC08 "
    "WHERE "
    "JOB_TITLE=HXM01.JOB_TITLE),ARRI_DATE,OFF_DATE,STATUS_CODE,OFF_TYPE  from HXM01 where 1=1 "
    "AND BRANCH = '");
const QString kOrder = QStringLiteral(" order by BRANCH,  EMP_NO");
// The blanks at both ends belong to the text; joined with kOrder they give two blanks before
// "order".
const QString kOnDuty = QStringLiteral(" AND (STATUS_CODE = '1' ) ");
const QString kOffDuty = QStringLiteral(" AND (STATUS_CODE = '2' OR STATUS_CODE = '3') ");

struct SqlCase {
  const char* name;
  QueryCriteria criteria;
  QString expected;
};
// Makes googletest show a case by its name in failure messages rather than by its bytes.
void PrintTo(const SqlCase& c, std::ostream* os) { *os << c.name; }

class QueryStatementTest : public testing::TestWithParam<SqlCase> {};

TEST_P(QueryStatementTest, ComposedCharacterForCharacter) {
  EXPECT_EQ(EmployeeQuerySql(GetParam().criteria), GetParam().expected);
}

QueryCriteria Make(QString branch, QString empNo, QString name, bool on, bool off) {
  return QueryCriteria{std::move(branch), std::move(empNo), std::move(name), on, off};
}

// A number is matched as typed or as the branch plus its padded leading number: 12 in B1 gives
// '12' or 'B10012'. B10012 has no leading number, so its second form is B1 plus 0000, and 1'2
// stops at the quote, giving B10001. Numbers are trimmed, names are not. Ticking both status boxes
// or neither adds no status condition. An empty branch still gets its condition, and the padded
// number then stands alone, as in '0007'.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryStatementTest,
    testing::Values(
        SqlCase{"DefaultOpening", Make("B1", "", "", true, false),
                kHead + "B1' " + kOnDuty + kOrder},
        SqlCase{"SequenceNumber", Make("B1", "12", "", true, false),
                kHead + "B1'  and (EMP_NO='12' OR EMP_NO = 'B10012') " + kOnDuty + kOrder},
        SqlCase{"WholeNumber", Make("B1", "B10012", "", true, false),
                kHead + "B1'  and (EMP_NO='B10012' OR EMP_NO = 'B10000') " + kOnDuty + kOrder},
        SqlCase{"BlanksAroundNumber", Make("B1", " 12 ", "", true, false),
                kHead + "B1'  and (EMP_NO='12' OR EMP_NO = 'B10012') " + kOnDuty + kOrder},
        SqlCase{"FiveDigits", Make("B1", "12345", "", true, false),
                kHead + "B1'  and (EMP_NO='12345' OR EMP_NO = 'B112345') " + kOnDuty + kOrder},
        SqlCase{"QuoteInNumber", Make("B1", "1'2", "", true, false),
                kHead + "B1'  and (EMP_NO='1''2' OR EMP_NO = 'B10001') " + kOnDuty + kOrder},
        SqlCase{"NameNotTrimmed", Make("01", "", " X ", true, false),
                kHead + "01'  and NAME_CHI LIKE '% X %' " + kOnDuty + kOrder},
        SqlCase{"QuoteInName", Make("01", "", "O'Neil", true, false),
                kHead + "01'  and NAME_CHI LIKE '%O''Neil%' " + kOnDuty + kOrder},
        SqlCase{"QuoteInBranch", Make("0'", "7", "", true, false),
                kHead + "0'''  and (EMP_NO='7' OR EMP_NO = '0''0007') " + kOnDuty + kOrder},
        SqlCase{"NumberAndName", Make("01", "3", "王", true, false),
                kHead + "01'  and (EMP_NO='3' OR EMP_NO = '010003')  and NAME_CHI LIKE '%王%' " +
                    kOnDuty + kOrder},
        SqlCase{"OffDutyOnly", Make("01", "", "", false, true), kHead + "01' " + kOffDuty + kOrder},
        SqlCase{"BothStatuses", Make("01", "", "", true, true), kHead + "01' " + kOrder},
        SqlCase{"NoStatus", Make("01", "", "", false, false), kHead + "01' " + kOrder},
        SqlCase{"NoBranch", Make("", "7", "", false, false),
                kHead + "'  and (EMP_NO='7' OR EMP_NO = '0007') " + kOrder}),
    [](const testing::TestParamInfo<SqlCase>& info) { return std::string(info.param.name); });

TEST(NumberPart, LeadingNumberWithAtLeastFourDigits) {
  // Reading stops at the first character that cannot continue a number, while blanks are skipped,
  // so "1 2" is 12 and "12A3" is 12 too. Fractions round to a whole number with the halves shown
  // going up, 12.5 to 13, and exponents count. The result is padded to four digits after any minus
  // sign. Twenty nines come out as 1 and twenty zeros, the nearest value a double holds; 1e999
  // overflows and gives 0000, as do full-width digits.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"12", "0012"},
      {"A12", "0000"},
      {"12345", "12345"},
      {" 12 ", "0012"},
      {"B10012", "0000"},
      {"", "0000"},
      {"1 2", "0012"},
      {"12A3", "0012"},
      {"12,3", "0012"},
      {"12.5", "0013"},
      {"12.4", "0012"},
      {".5", "0001"},
      {"-3", "-0003"},
      {"+7", "0007"},
      {"1e3", "1000"},
      {"1e", "0001"},
      {"0", "0000"},
      {"00000012", "0012"},
      {"99999999999999999999", "100000000000000000000"},
      {"1e999", "0000"},
      {"１２", "0000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberPart(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected))
        << "text \"" << c.text << "\"";
  }
}

TEST(StatusText, KnownCodesGetTheirCaptionsOthersStayAsRead) {
  EXPECT_EQ(StatusText("1"), "1-在籍");
  EXPECT_EQ(StatusText("2"), "2-未在籍");
  EXPECT_EQ(StatusText("3"), "3-留職停薪");
  EXPECT_EQ(StatusText("9"), "9");
  EXPECT_EQ(StatusText("x"), "x");
  EXPECT_EQ(StatusText(""), "");
  // The whole code is compared, so 11 is not taken for 1.
  EXPECT_EQ(StatusText("11"), "11");
}

TEST(NoCriteria, OnlyWhenBranchNumberAndNameAreAllEmpty) {
  // The status boxes do not count as criteria, whichever of them is ticked.
  EXPECT_TRUE(NoCriteria(Make("", "", "", true, false)));
  EXPECT_TRUE(NoCriteria(Make("", "", "", false, true)));
  EXPECT_FALSE(NoCriteria(Make("01", "", "", true, false)));
  EXPECT_FALSE(NoCriteria(Make("", "7", "", true, false)));
  EXPECT_FALSE(NoCriteria(Make("", "", "王", true, false)));
  EXPECT_FALSE(NoCriteria(Make("", " ", "", true, false)));  // a blank is a criterion
}

}  // namespace
}  // namespace hx::query
