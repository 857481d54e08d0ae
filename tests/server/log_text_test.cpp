#include "server/log_text.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace hx::server {
namespace {

// What a client or a driver sends can neither break a log line nor steer a terminal, and a
// long text is cut where its UTF-16 count passes the limit.
TEST(LogTextTest, ControlCharactersAreReplacedAndLongTextsCut) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  };
  const Case cases[] = {
      {"plain 123 {}\"'", 100, "plain 123 {}\"'"},
      {std::string("nul \0 cr \r lf \n tab \t esc \x1b[31m del \x7f", 31), 100,
       "nul ? cr ? lf ? tab ? esc ?[31m"},
      {"del \x7f end", 100, "del ? end"},
      {"c1 \xc2\x80 \xc2\x85 \xc2\x9f, nbsp \xc2\xa0 kept", 100, "c1 ? ? ?, nbsp \xc2\xa0 kept"},
      {"line \u2028 paragraph \u2029, \u2027 kept", 100, "line ? paragraph ?, \u2027 kept"},
      {"中文 王小明 😀", 100, "中文 王小明 😀"},
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcd…"},
      {"中文王小明", 2, "中文…"},
      {"a😀b", 3, "a😀…"},  // a pair is two units, never cut in half
      {"", 0, ""},
      {"x", 0, "…"},
  };
  for (const Case& c : cases) {
    std::string out = "prefix:";
    AppendPrintable(out, c.in, c.max);
    EXPECT_EQ(out, "prefix:" + c.out) << c.in;
  }
}

TEST(LogTextTest, TimestampIsUtcWithMilliseconds) {
  std::string out;
  AppendTimestamp(out);
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << out;
}

}  // namespace
}  // namespace hx::server
