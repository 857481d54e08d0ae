/*
 * Pins SplitToken, which returns one token and shortens the caller's text to what remains. Most
 * cases are table rows run through one test that checks both the token and the rest; separate
 * tests cover successive calls, an empty delimiter and the smallest int. ScriptedMessages records
 * the messages shown, so the tests can tell a reported error from a silent result.
 */
#include "common/split_token.h"

#include "support/scripted_messages.h"

#include <gtest/gtest.h>

#include <limits>

namespace hx {
namespace {

struct Case {
  const char* text;
  const char* delimiter;
  // Bits, read from the absolute value: 1 leaves the text unchanged, 2 lets any one character of
  // the delimiter split, 4 searches from the end. They combine: 7 on "a;b,c" with ",;" returns "c"
  // and keeps the whole text.
  int options;
  const char* token;
  const char* rest;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << '"' << c.text << "\" by \"" << c.delimiter << "\" options " << c.options;
}

class SplitTokenTest : public testing::TestWithParam<Case> {};

TEST_P(SplitTokenTest, TakesToken) {
  const Case& c = GetParam();
  test::ScriptedMessages messages;
  QString text = QString::fromUtf8(c.text);
  EXPECT_EQ(SplitToken(text, QString::fromUtf8(c.delimiter), c.options),
            QString::fromUtf8(c.token));
  EXPECT_EQ(text, QString::fromUtf8(c.rest));
  // A delimiter that does not occur, or an empty text, is no error: the whole text becomes the
  // token and the rest is empty.
  EXPECT_TRUE(messages.shown().empty());
}

INSTANTIATE_TEST_SUITE_P(
    FromFront, SplitTokenTest,
    testing::Values(Case{"a,b,c", ",", 0, "a", "b,c"}, Case{",abc", ",", 0, "", "abc"},
                    Case{"abc,", ",", 0, "abc", ""}, Case{"abc", ",", 0, "abc", ""},
                    Case{"", ",", 0, "", ""}, Case{"ab", "abc", 0, "ab", ""},
                    Case{"a:b::c::d", "::", 0, "a:b", "c::d"},
                    Case{"AxBXc", "X", 0, "AxB", "c"},  // case-sensitive
                    Case{"Server=x;uid=甲,乙", ",", 0, "Server=x;uid=甲", "乙"},
                    Case{"a  b", " ", 0, "a", " b"}));

// From the end, the last possible match counts even where matches overlap: in "aaa" the last "aa"
// starts at index 1, which leaves an empty token and the rest "a".
INSTANTIATE_TEST_SUITE_P(
    Options, SplitTokenTest,
    testing::Values(Case{"a,b,c", ",", 1, "a", "a,b,c"},   // text left as it was
                    Case{"a,b,c", ",", -1, "a", "a,b,c"},  // absolute value
                    Case{"a;b,c", ",;", 2, "a", "b,c"},    // any one character
                    Case{"a;b,c", ";,", 2, "a", "b,c"},
                    Case{"a,;b", ",;", 0, "a", "b"},  // without 2: the whole delimiter
                    Case{"abc", ",;", 2, "abc", ""},
                    Case{"a,b,c", ",", 4, "c", "a,b"},  // from the end
                    Case{"a,b,", ",", 4, "", "a,b"}, Case{"a::", "::", 4, "", "a"},
                    Case{"aaa", "aa", 4, "", "a"}, Case{"abc", ",", 4, "abc", ""},
                    Case{"a;b,c", ",;", 6, "c", "a;b"}, Case{"a;b,c", ";", -6, "b,c", "a"},
                    Case{"a,b,c", ",", 5, "c", "a,b,c"}, Case{"a;b,c", ",;", 7, "c", "a;b,c"},
                    Case{"a,b", ",", 8, "a", "b"}));  // other bits mean nothing

// The default delimiter is a blank. After the first call " B1" remains, so the second returns the
// empty token between the two blanks. An exhausted text also returns an empty token, so the result
// alone does not tell the end from an empty value.
TEST(SplitToken, SuccessiveTokens) {
  QString text = QStringLiteral("A001  B1");
  EXPECT_EQ(SplitToken(text), QStringLiteral("A001"));
  EXPECT_EQ(SplitToken(text), QString());
  EXPECT_EQ(SplitToken(text), QStringLiteral("B1"));
  EXPECT_EQ(text, QString());
  EXPECT_EQ(SplitToken(text), QString());
}

TEST(SplitToken, EmptyDelimiterShowsErrorAndKeepsText) {
  test::ScriptedMessages messages;
  for (int options : {0, 2, 4}) {
    QString text = QStringLiteral("a,b");
    EXPECT_EQ(SplitToken(text, QString(), options), QString());
    EXPECT_EQ(text, QStringLiteral("a,b"));
  }
  // One message for each of the three option values: the delimiter is refused in every mode tried.
  ASSERT_EQ(messages.shown().size(), 3u);
  const test::RecordedMessage& shown = messages.shown().front();
  EXPECT_EQ(shown.text, QStringLiteral("參考字串不可以空白！"));
  EXPECT_EQ(shown.icon, MessageIcon::Error);
  EXPECT_EQ(shown.buttons, MessageButtons::Ok);
  EXPECT_EQ(shown.title, ApplicationTitle());
}

TEST(SplitToken, MostNegativeOptions) {
  // The absolute value of INT_MIN does not fit an int; none of the low bits are set.
  QString text = QStringLiteral("a,b");
  EXPECT_EQ(SplitToken(text, QStringLiteral(","), std::numeric_limits<int>::min()),
            QStringLiteral("a"));
  EXPECT_EQ(text, QStringLiteral("b"));
}

}  // namespace
}  // namespace hx
