#include "data/wire_format.h"

#include <gtest/gtest.h>

namespace hx::wire {
namespace {

TEST(WireFormatTest, RequestRoundTrip) {
  const Request sent{QStringLiteral("QAX_v04.clsQAX_v04"),
                     QStringLiteral("Qry_Data"),
                     {QStringLiteral("鑰"), QStringLiteral("0000000000select '中'")}};
  const Request got = DecodeRequest(EncodeRequest(sent));
  EXPECT_EQ(got.className, sent.className);
  EXPECT_EQ(got.method, sent.method);
  EXPECT_EQ(got.args, sent.args);
}

TEST(WireFormatTest, ResultSetKeepsNullsApartFromEmptyTexts) {
  ResultSet rows({QStringLiteral("A"), QStringLiteral("名稱")});
  rows.appendRow({QStringLiteral(""), std::nullopt});
  rows.appendRow({QStringLiteral("x"), QStringLiteral("中文")});
  const Reply reply = DecodeReply(EncodeResult(rows));
  const ResultSet& got = std::get<ResultSet>(reply);
  ASSERT_EQ(got.recordCount(), 2);
  EXPECT_EQ(got.columnNames(), rows.columnNames());
  EXPECT_EQ(got.cell(0, 0), std::optional<QString>(QString()));
  EXPECT_FALSE(got.cell(0, 1).has_value());
  EXPECT_EQ(got.cell(1, 1), std::optional<QString>(QStringLiteral("中文")));
}

TEST(WireFormatTest, BooleanAndErrorReplies) {
  EXPECT_FALSE(std::get<bool>(DecodeReply(EncodeResult(false))));
  EXPECT_TRUE(std::get<bool>(DecodeReply(EncodeResult(true))));
  const Error sent{kErrStatementTimeout, QStringLiteral("逾時"), QStringLiteral("HYT00")};
  const Error got = std::get<Error>(DecodeReply(EncodeError(sent)));
  EXPECT_EQ(got.number, -2147217871);
  EXPECT_EQ(got.description, sent.description);
  EXPECT_EQ(got.sqlState, sent.sqlState);
  EXPECT_NE(EncodeError(sent).find("-2147217871"), std::string::npos);
}

TEST(WireFormatTest, MalformedRequestsNameTheirError) {
  struct Case {
    const char* body;
    qint32 number;
  };
  const Case cases[] = {
      {"", kErrInvalidRequest},
      {"{\"class\":", kErrInvalidRequest},
      {"[1,2]", kErrInvalidRequest},
      {"{\"method\":\"Qry_Data\",\"args\":[\"x\"]}", kErrInvalidRequest},
      {"{\"class\":\"C\",\"args\":[\"x\"]}", kErrInvalidRequest},
      {"{\"class\":\"C\",\"method\":7,\"args\":[\"x\"]}", kErrInvalidRequest},
      {"{\"class\":\"C\",\"method\":\"M\"}", kErrBadParamCount},
      {"{\"class\":\"C\",\"method\":\"M\",\"args\":[]}", kErrBadParamCount},
      {"{\"class\":\"C\",\"method\":\"M\",\"args\":[\"a\",\"b\",\"c\"]}", kErrBadParamCount},
      {"{\"class\":\"C\",\"method\":\"M\",\"args\":[\"a\",null]}", kErrTypeMismatch},
      {"{\"class\":\"C\",\"method\":\"M\",\"args\":\"a\"}", kErrBadParamCount},
      {"{\"class\":\"\xff\",\"method\":\"M\",\"args\":[\"a\"]}", kErrInvalidRequest},
  };
  for (const Case& c : cases) {
    try {
      DecodeRequest(c.body);
      ADD_FAILURE() << "accepted: " << c.body;
    } catch (const FormatError& e) {
      EXPECT_EQ(e.number(), c.number) << c.body;
      EXPECT_FALSE(e.text().isEmpty());
    }
  }
}

TEST(WireFormatTest, RepliesOutsideTheFormatAreRefused) {
  for (const char* body : {
           "<html>502 Bad Gateway</html>",
           "{}",
           "{\"result\":true,\"error\":{\"number\":1,\"description\":\"x\"}}",
           "{\"result\":1}",
           "{\"result\":{\"columns\":[\"A\"]}}",
           "{\"result\":{\"columns\":[\"A\"],\"rows\":[[\"1\",\"2\"]]}}",
           "{\"result\":{\"columns\":[\"A\"],\"rows\":[[1]]}}",
           "{\"error\":{\"number\":4294967295,\"description\":\"x\"}}",
           "{\"error\":{\"number\":-2147483649,\"description\":\"x\"}}",
           "{\"error\":{\"number\":\"5\",\"description\":\"x\"}}",
           "{\"error\":{\"number\":5}}",
       }) {
    try {
      DecodeReply(body);
      ADD_FAILURE() << "accepted: " << body;
    } catch (const FormatError& e) {
      EXPECT_EQ(e.number(), kErrInvalidReply) << body;
    }
  }
}

}  // namespace
}  // namespace hx::wire
