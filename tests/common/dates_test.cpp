#include "common/dates.h"
#include "common/big5.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace hx {
namespace {

struct Case {
  const char* input;
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.input << '"'; }

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

class CheckRocDateTest : public testing::TestWithParam<Case> {};

TEST_P(CheckRocDateTest, SetsErrorFlag) {
  const Case& c = GetParam();
  // The flag is set on every call, whatever it was before.
  for (const char* before : {"Y", "N"}) {
    ErrorFlag = Q(before);
    const bool valid = CheckRocDate(Q(c.input));
    EXPECT_EQ(ErrorFlag, Q(c.expected)) << "flag was " << before;
    EXPECT_EQ(valid, ErrorFlag == u"N");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dates, CheckRocDateTest,
    testing::Values(Case{"650809", "N"}, Case{"65/08/09", "N"}, Case{"6/5/0/8/0/9/", "N"},
                    Case{"1000101", "N"}, Case{"980520", "N"},
                    Case{"000101", "N"},   // 1 January 1911
                    Case{"1010229", "N"},  // 2012 is a leap year
                    Case{"0980520", "Y"},  // the year comes back with two digits only
                    Case{"0650809", "Y"}, Case{"650230", "Y"}, Case{"1000229", "Y"},
                    Case{"651301", "Y"}, Case{"650800", "Y"}, Case{"650832", "Y"},
                    Case{"650001", "Y"}, Case{"65080", "Y"}, Case{"65080900", "Y"}, Case{"", "Y"},
                    Case{"/", "Y"}, Case{" 650809", "Y"}, Case{"650809 ", "Y"},
                    Case{"65 0809", "Y"}, Case{"65a809", "Y"}, Case{"+65809", "Y"},
                    Case{"６５０８０９", "Y"}));  // full-width digits are not digits here

class ToRocDateTest : public testing::TestWithParam<Case> {};

TEST_P(ToRocDateTest, Converts) {
  EXPECT_EQ(ToRocDate(Q(GetParam().input)), Q(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Dates, ToRocDateTest,
    testing::Values(Case{"19760809", "650809"}, Case{"20090520", "980520"},
                    Case{"20110101", "1000101"}, Case{"1916/01/01", "050101"},
                    Case{"1911/01/01", "000101"}, Case{"  19760809  ", "650809"}, Case{"1234", ""},
                    Case{" 1234 ", ""}, Case{"1/2/3/4", ""},
                    Case{"12345", "-6775"},         // only the first four characters are a year
                    Case{"1905/01/01", "-060101"},  // a negative year keeps its sign
                    Case{"19a60809", "-18920809"},  // the year reads as 19
                    Case{"abcd0101", "-19110101"}));

class FormatRocDateTest : public testing::TestWithParam<Case> {};

TEST_P(FormatRocDateTest, AddsSlashes) {
  EXPECT_EQ(FormatRocDate(Q(GetParam().input)), Q(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Dates, FormatRocDateTest,
    testing::Values(Case{"650809", "65/08/09"}, Case{"0980520", "98/05/20"},
                    Case{"1000101", "100/01/01"}, Case{"19760809", "1976/08/09"},
                    Case{"65/08/09", "65/08/09"}, Case{"12345", ""}, Case{"123456789", ""},
                    Case{"", ""}, Case{"   ", "   "},
                    Case{" 650809", " 65/08/09"},  // not trimmed; a blank is not a "0"
                    Case{"abcdef", "ab/cd/ef"},    // no digit check
                    Case{"中文12", "中文/12/"}));  // measured in Big5 bytes, cut in characters

class ToGregorianDateTest : public testing::TestWithParam<Case> {};

TEST_P(ToGregorianDateTest, Converts) {
  EXPECT_EQ(ToGregorianDate(Q(GetParam().input)), Q(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Dates, ToGregorianDateTest,
    testing::Values(Case{"65/08/09", "19760809"}, Case{"650809", "19760809"},
                    Case{"100/01/01", "20110101"}, Case{"0980520", "20090520"},
                    Case{"00/01/01", "19110101"}, Case{" 65/08/09 ", "19760809"}, Case{"1234", ""},
                    Case{"", ""}, Case{"  1234  ", ""},
                    Case{"  650809", "19760809"},  // leading blanks do not stop the number
                    Case{"650809  ", "841909  "},  // without a slash the text is not trimmed
                    Case{"-1/01/01", "19100101"}, Case{"x0101", "19110101"},
                    Case{"99999/01/01", "1019100101"}));

TEST(StripSlashes, KeepsEverythingElse) {
  EXPECT_EQ(StripSlashes(QStringLiteral(" 65 /08/ 09 /")), QStringLiteral(" 65 08 09 "));
  EXPECT_EQ(StripSlashes(QStringLiteral("///")), QString());
  EXPECT_EQ(StripSlashes(QStringLiteral("中/文")), QStringLiteral("中文"));
}

TEST(AnsiByteLength, CountsBig5Bytes) {
  EXPECT_EQ(AnsiByteLength(QStringLiteral("650809")), 6);
  EXPECT_EQ(AnsiByteLength(QStringLiteral("員工表")), 6);
  EXPECT_EQ(AnsiByteLength(QStringLiteral("A 中")), 4);
  EXPECT_EQ(AnsiByteLength(QString()), 0);
}

// The grids' short path gives what the two conversions give, on stored dates and on any
// other text a column may hold.
TEST(AppendShownDate, SameAsFormatOfToRocDate) {
  std::vector<std::string> inputs = {"20110101",
                                     "19760809",
                                     "20090520",
                                     "19110101",
                                     "19100101",
                                     "00010101",
                                     "99991231",
                                     "2011/01/01",
                                     " 20110101 ",
                                     "2011010",
                                     "201101",
                                     "20111",
                                     "2011",
                                     "",
                                     " ",
                                     "   ",
                                     "-0010101",
                                     "+2011010",
                                     "  2011",
                                     "2011 0101",
                                     "abcdefgh",
                                     "1911ab",
                                     "0000000000",
                                     "2011010112",
                                     "19110101x",
                                     "/////",
                                     "2/0/1/1/0/1/0/1",
                                     "1911 01 01",
                                     "１９７６0809",
                                     "2011年1月1日",
                                     "2011\xe4\xb8\xad"};
  // Random ASCII texts over the characters that matter to the rules.
  std::mt19937 random(20261222);
  const std::string alphabet = "0123456789/ -+.ax";
  for (int i = 0; i < 3000; ++i) {
    std::string s(random() % 12, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    inputs.push_back(s);
  }
  // Eight digits of every kind of year, the stored form itself.
  for (int i = 0; i < 3000; ++i) {
    std::string s(8, '0');
    for (char& c : s) c = static_cast<char>('0' + random() % 10);
    inputs.push_back(s);
  }
  for (const char* s : {"19111231", "19200101", "20101231", "20110101", "29101231", "29110101"}) {
    inputs.push_back(s);
  }
  for (const std::string& in : inputs) {
    std::string shown;
    AppendShownDate(in, shown);
    const QString expected = FormatRocDate(ToRocDate(QString::fromStdString(in)));
    EXPECT_EQ(QString::fromStdString(shown), expected) << '"' << in << '"';
  }
  std::string out = "x";
  AppendShownDate("20110101", out);
  EXPECT_EQ(out, "x100/01/01");  // appended
}

// Showing ASCII dates never builds the 65,536-entry Big5 table; a Chinese text does. Run in
// a fresh process, as another test may have built it already.
TEST(AppendShownDateDeathTest, AsciiNeedsNoBig5Table) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string out;
        for (const char* d : {"20110101", "19760809", "", "2011/1/1"}) AppendShownDate(d, out);
        FormatRocDate(ToRocDate(QStringLiteral("20110101")));
        const bool asciiBuilt = big5::TableBuilt();
        AppendShownDate("2011年0101", out);
        std::exit(!asciiBuilt && big5::TableBuilt() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hx
