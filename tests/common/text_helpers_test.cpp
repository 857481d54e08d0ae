/*
 * Checks three small text functions with fixed inputs: trimming a value, reading a number at the
 * start of a text, and padding a number with zeros.
 */
#include "common/text_helpers.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

// Only the blank character is trimmed; tabs stay, and a text of nothing but blanks becomes empty.
TEST(TrimValue, RemovesOnlyBlanksAtBothEnds) {
  EXPECT_EQ(TrimValue(QStringLiteral("  a b  ")), QStringLiteral("a b"));
  EXPECT_EQ(TrimValue(QStringLiteral("\ta\t")), QStringLiteral("\ta\t"));
  EXPECT_EQ(TrimValue(QStringLiteral("   ")), QString());
  EXPECT_EQ(TrimValue(QString()), QString());
}

TEST(ScanNumber, TakesTheLeadingNumberItsSyntaxAdmits) {
  // The default admits both a fraction and an exponent; with both flags false, "4.25" stops after
  // the "4" with length 1.
  const NumberSyntax full;
  const NumberSyntax noExponent{true, false};
  const NumberSyntax digitsOnly{false, false};
  const struct {
    const char* text;
    NumberSyntax syntax;
    double value;
    // Characters taken, sign included. 0 means that no number was found, which the value 0 alone
    // would not show.
    qsizetype length;
  } cases[] = {
      {"12abc", full, 12, 2},  {"-3.5x", full, -3.5, 4},  {"+.5", full, 0.5, 3},
      {"7.", full, 7, 2},      {".", full, 0, 0},         {"-", full, 0, 0},
      {"1e3", full, 1000, 3},  {"1e", full, 1, 1},  // an exponent without digits is not taken
      {"2E-2", full, 0.02, 4}, {"1e3", noExponent, 1, 1}, {"4.25", digitsOnly, 4, 1},
      {" 5", full, 0, 0},    // no blank is skipped
      {"１２", full, 0, 0},  // full-width digits are no digits
      {"", full, 0, 0},
  };
  for (const auto& c : cases) {
    const ScannedNumber n = ScanNumber(QString::fromUtf8(c.text), c.syntax);
    EXPECT_DOUBLE_EQ(n.value, c.value) << c.text;
    EXPECT_EQ(n.length, c.length) << c.text;
  }
}

// The width counts digits without the sign: -5 at width 2 gives "-05", three characters.
TEST(ZeroPadded, PadsAfterTheSignAndNeverCuts) {
  EXPECT_EQ(ZeroPadded(12, 4), QStringLiteral("0012"));
  EXPECT_EQ(ZeroPadded(12345, 4), QStringLiteral("12345"));
  EXPECT_EQ(ZeroPadded(-5, 2), QStringLiteral("-05"));
  EXPECT_EQ(ZeroPadded(0, 4), QStringLiteral("0000"));
  EXPECT_EQ(ZeroPadded(65, 2), QStringLiteral("65"));
}

}  // namespace
}  // namespace hx
