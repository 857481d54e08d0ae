/*
 * Holds the JSON bodies of requests and replies to a fixed form in both directions. A request
 * carries class, method and args; a reply carries either a result, which is a boolean or columns
 * with rows, or an error. Encoders are compared byte for byte with what nlohmann::json writes, and
 * string decoding with what it reads, so the library serves as the reference for escapes and
 * UTF-8. Input outside the form has to raise FormatError with a number that names the kind of
 * fault.
 */
#include "data/wire_format.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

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

// The request writer gives the JSON library's own bytes: keys in its order, every escape,
// texts beyond the Basic Multilingual Plane, a lone surrogate (which a QString can hold).
TEST(WireFormatTest, RequestsAreWrittenAsTheJsonLibraryWritesThem) {
  using nlohmann::json;
  const QString texts[] = {
      QString(),
      QStringLiteral("0000012345select abalance from ACCOUNTS where aid = 7"),
      QStringLiteral("say \"hi\" \\ /"),
      QString::fromUtf8("ctl \x01\t\n\r\x1f del \x7f"),
      QStringLiteral("中文 王小明 ﾃｽﾄ"),
      QString::fromUtf8("\xf0\x9f\x98\x80 astral"),
      QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" surrogate"),
  };
  for (const QString& text : texts) {
    // The empty list is written as [] without complaint; it is DecodeRequest that refuses a
    // request with no arguments.
    for (const QStringList& args :
         {QStringList{text}, QStringList{QStringLiteral("鑰"), text}, QStringList{}}) {
      const Request request{text, QStringLiteral("Qry_Data"), args};
      json expectedArgs = json::array();
      for (const QString& a : args) expectedArgs.push_back(a.toStdString());
      // The library keeps object keys sorted, so the expected order is args, class, method
      // whatever the order here, and the encoder has to follow it.
      const json expected{
          {"class", text.toStdString()}, {"method", "Qry_Data"}, {"args", expectedArgs}};
      // These dump arguments mean no whitespace, non-ASCII characters left unescaped, and invalid
      // UTF-8 replaced instead of raising an exception.
      EXPECT_EQ(EncodeRequest(request),
                expected.dump(-1, ' ', false, json::error_handler_t::replace))
          << text.toStdString();
    }
  }
}

TEST(WireFormatTest, ResultSetKeepsNullsApartFromEmptyTexts) {
  ResultSet rows({QStringLiteral("A"), QStringLiteral("名稱")});
  rows.appendRow({QStringLiteral(""), std::nullopt});
  rows.appendRow({QStringLiteral("x"), QStringLiteral("中文")});
  const Reply reply = DecodeReply(EncodeResult(rows));
  // Refers into reply, which must therefore stay a named variable for as long as the rows are
  // read.
  const ResultSet& got = std::get<ResultSet>(reply);
  ASSERT_EQ(got.recordCount(), 2);
  EXPECT_EQ(got.columnNames(), rows.columnNames());
  // A null QString compares equal to an empty one, so this line only proves that the cell holds a
  // text and not a null.
  EXPECT_EQ(got.cell(0, 0), std::optional<QString>(QString()));
  EXPECT_FALSE(got.cell(0, 1).has_value());
  EXPECT_EQ(got.cell(1, 1), std::optional<QString>(QStringLiteral("中文")));
}

// The reply writer gives the JSON library's own bytes for every kind of text: what needs
// escaping, every class of valid UTF-8, and invalid sequences (replaced, never refused).
TEST(WireFormatTest, ResultsAreWrittenAsTheJsonLibraryWritesThem) {
  using nlohmann::json;
  // The NUL is appended as a separate char because a std::string made from a literal would end
  // there. The valid multi-byte texts sit at the edges of the ranges: the two-byte samples, for
  // instance, are U+0080 and U+07FF, the first and last code points of that length.
  const std::string cells[] = {
      "",
      "plain ascii 123",
      "\"quoted\"",
      "back\\slash, slash /",
      std::string("ctl \x01\x08\t\n\x0c\r\x1f del \x7f nul ") + '\0' + "end",
      "中文 王小明 ﾃｽﾄ",
      "\xc2\x80 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf",
      "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf \xf3\xbf\xbf\xbf",
      // One invalid sequence per text, so that each is caught on its own.
      "overlong \xc0\xaf",
      "overlong \xc1\xbf",
      "overlong \xe0\x80\xaf",
      "overlong \xf0\x80\x80\xaf",
      "surrogate \xed\xa0\x80",
      "past the last code point \xf4\x90\x80\x80",
      "past the last code point \xf5\x80\x80\x80",
      "\xff",
      "cut short \xe4\xb8",
      "\xe4",
      "bad follower \xe4\xb8\x41",
      "lone continuation \x80",
  };
  // The second name holds a quote and a backslash, so column names are seen to be escaped just as
  // cells are.
  const QString names[] = {QStringLiteral("A"), QStringLiteral("名\"稱\\")};
  ResultSet::Builder b({names[0], names[1]});
  json expectedRows = json::array();
  for (const std::string& text : cells) {
    // The builder gets the raw bytes. Passing through QString would replace invalid sequences
    // before the encoder ever met them.
    b.addText(text);
    b.addNull();
    expectedRows.push_back(json::array({text, nullptr}));
  }
  const ResultSet rows = b.finish();
  const json expected{{"result",
                       {{"columns", json::array({names[0].toStdString(), names[1].toStdString()})},
                        {"rows", expectedRows}}}};
  EXPECT_EQ(EncodeResult(rows), expected.dump(-1, ' ', false, json::error_handler_t::replace));
  // No rows, no columns.
  const json empty{{"result", {{"columns", json::array()}, {"rows", json::array()}}}};
  EXPECT_EQ(EncodeResult(ResultSet()), empty.dump());
}

TEST(WireFormatTest, BooleanAndErrorReplies) {
  // std::get throws if the reply holds another kind, so these lines check the kind as well as the
  // value.
  EXPECT_FALSE(std::get<bool>(DecodeReply(EncodeResult(false))));
  EXPECT_TRUE(std::get<bool>(DecodeReply(EncodeResult(true))));
  const Error sent{kErrStatementTimeout, QStringLiteral("逾時"), QStringLiteral("HYT00")};
  const Error got = std::get<Error>(DecodeReply(EncodeError(sent)));
  EXPECT_EQ(got.number, -2147217871);
  EXPECT_EQ(got.description, sent.description);
  EXPECT_EQ(got.sqlState, sent.sqlState);
  // The number has to appear as a signed decimal. Its unsigned reading, 2147749425, would not fit
  // the signed 32-bit field.
  EXPECT_NE(EncodeError(sent).find("-2147217871"), std::string::npos);
}

// Every valid spelling of a request reads the same: keys in any order, escapes, blanks,
// and also keys the format does not use or a key given twice (the last one counts).
TEST(WireFormatTest, ValidRequestsReadAlikeInEverySpelling) {
  struct Case {
    const char* body;
    const char* className;
    const char* method;
    std::vector<const char*> args;
  };
  // A repeated key replaces the earlier value as a whole: args ["a","b"] followed by ["z"] leaves
  // one argument, where adding them up would give three and be refused. An unused key may hold any
  // nested value and still has to be skipped correctly.
  const Case cases[] = {
      {R"({"class":"C","method":"M","args":["a"]})", "C", "M", {"a"}},
      {R"({"args":["k","s"],"method":"M","class":"C"})", "C", "M", {"k", "s"}},
      {" \n{ \"class\" : \"C\" ,\t\"method\":\"M\", \"args\" : [ \"\" ] }\r\n", "C", "M", {""}},
      {R"({"class":"C","method":"M","args":["a\"b\\c\/d\n\u4e2d\ud83d\ude00"]})",
       "C",
       "M",
       {"a\"b\\c/d\n中\xf0\x9f\x98\x80"}},
      {R"({"class":"C","method":"M","args":["王小明 'x'"]})", "C", "M", {"王小明 'x'"}},
      {R"({"class":"C","method":"M","args":["a"],"extra":{"n":[1,null,true]}})", "C", "M", {"a"}},
      {R"({"class":"X","method":"M","args":["a"],"class":"C"})", "C", "M", {"a"}},
      {R"({"class":"C","method":"M","args":["a","b"],"args":["z"]})", "C", "M", {"z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Request got = DecodeRequest(c.body);
    EXPECT_EQ(got.className, QString::fromUtf8(c.className));
    EXPECT_EQ(got.method, QString::fromUtf8(c.method));
    QStringList args;
    for (const char* a : c.args) args << QString::fromUtf8(a);
    EXPECT_EQ(got.args, args);
  }
  // Valid JSON followed by more is not a request.
  EXPECT_THROW(DecodeRequest(R"({"class":"C","method":"M","args":["a"]} x)"), FormatError);
  EXPECT_THROW(DecodeRequest(R"({"class":"C","method":"M","args":["a"]}{})"), FormatError);
}

TEST(WireFormatTest, MalformedRequestsNameTheirError) {
  struct Case {
    const char* body;
    qint32 number;
  };
  // A missing or non-string class or method makes the request invalid. Missing args, args that are
  // no array, and a count other than one or two are all parameter count errors, and a null inside
  // a list of acceptable length is a type mismatch. Broken JSON and invalid UTF-8 count as an
  // invalid request.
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
      // Reached only if nothing was thrown; it records the failure and lets the remaining cases
      // run. An exception other than FormatError is not caught and fails the test.
      ADD_FAILURE() << "accepted: " << c.body;
    } catch (const FormatError& e) {
      EXPECT_EQ(e.number(), c.number) << c.body;
      EXPECT_FALSE(e.text().isEmpty());
    }
  }
}

// Every valid spelling of a reply reads the same: blanks, escapes, keys in another order,
// keys the format does not use.
TEST(WireFormatTest, ValidRepliesReadAlikeInEverySpelling) {
  // In the third spelling rows come before columns, so a decoder cannot count on knowing the row
  // width when the first cell arrives. Blanks, escapes and unused keys at either level must not
  // change the outcome.
  const char* const rowsSpellings[] = {
      R"({"result":{"columns":["A","名"],"rows":[["1",null],["\u4e2d\n",""]]}})",
      " {\r\n \"result\" : { \"columns\" : [ \"A\" , \"名\" ] ,\n \"rows\" : [ [ \"1\" , null ] ,"
      " [ \"中\\n\" , \"\" ] ] } } ",
      R"({"result":{"rows":[["1",null],["中\n",""]],"columns":["A","名"]}})",
      R"({"result":{"columns":["A","名"],"rows":[["1",null],["中\n",""]],"note":1}})",
      R"({"server":"x","result":{"columns":["A","名"],"rows":[["1",null],["中\n",""]]}})",
  };
  for (const char* body : rowsSpellings) {
    SCOPED_TRACE(body);
    const Reply reply = DecodeReply(body);
    ASSERT_TRUE(std::holds_alternative<ResultSet>(reply));
    const ResultSet& got = std::get<ResultSet>(reply);
    EXPECT_EQ(got.columnNames(), QStringList({QStringLiteral("A"), QStringLiteral("名")}));
    ASSERT_EQ(got.recordCount(), 2);
    EXPECT_EQ(got.cell(0, 0), std::optional<QString>(QStringLiteral("1")));
    EXPECT_FALSE(got.cell(0, 1).has_value());
    EXPECT_EQ(got.cell(1, 0), std::optional<QString>(QStringLiteral("中\n")));
    EXPECT_EQ(got.cell(1, 1), std::optional<QString>(QString()));
  }
  for (const char* body : {R"({"result":false})", R"( { "result" : false , "x" : [] } )"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(std::get<bool>(DecodeReply(body)));
  }
  const Reply none = DecodeReply(R"({"result":{"columns":["A"],"rows":[]}})");
  // With no rows the column names still have to survive, so that an empty result is told apart
  // from one without columns.
  EXPECT_EQ(std::get<ResultSet>(none).recordCount(), 0);
  EXPECT_EQ(std::get<ResultSet>(none).columnCount(), 1);
}

// A string in a request or a reply reads as the JSON library reads it, and what the
// library refuses is refused: escapes of every kind, surrogate pairs and lone surrogates,
// raw control characters, invalid UTF-8 before and after an escape, strings cut short.
TEST(WireFormatTest, StringsReadAsTheJsonLibraryReadsThem) {
  // Each entry is the inside of a JSON string and gets its quotes in the loop. The one ending in a
  // backslash escapes its own closing quote, so the string runs on into whatever follows and the
  // body no longer parses.
  const std::string contents[] = {
      R"(plain)",
      R"(\"\\\/\b\f\n\r\t)",
      R"(\u0041\u00e9\u4E2D\u0000end)",
      R"(\ud83d\ude00 \uD83D\uDE00)",
      R"(mixed 中 \n 文)",
      R"(\ud800)",
      R"(\ud800x)",
      R"(\ud800\u0041)",
      R"(\udc00)",
      R"(\ude00\ud83d)",
      R"(\x41)",
      R"(\u12g4)",
      R"(\u12)",
      R"(\U0041)",
      R"(ends in \)",
      "raw tab \t inside",
      "raw \x01 control",
      "del \x7f is fine",
      "bad \xff byte",
      "\\n then bad \xe4\xb8 byte",
      "cut \xe4\xb8",
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content);
    const std::string quoted = '"' + content + '"';
    // Stays empty when the library refuses the string, and the checks below then demand a refusal
    // from both decoders.
    std::optional<QString> expected;
    try {
      const std::string text = nlohmann::json::parse(quoted).get<std::string>();
      expected = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    } catch (const nlohmann::json::exception&) {
    }
    // The same quoted string goes into a request argument and into a reply cell, so the two
    // decoders cannot drift apart in what they accept.
    const std::string request = R"({"args":[)" + quoted + R"(],"class":"C","method":"M"})";
    const std::string reply = R"({"result":{"columns":["A"],"rows":[[)" + quoted + "]]}}";
    if (expected) {
      EXPECT_EQ(DecodeRequest(request).args, QStringList{*expected});
      EXPECT_EQ(std::get<ResultSet>(DecodeReply(reply)).cell(0, 0), expected);
    } else {
      EXPECT_THROW(DecodeRequest(request), FormatError);
      EXPECT_THROW(DecodeReply(reply), FormatError);
    }
  }
}

TEST(WireFormatTest, RepliesOutsideTheFormatAreRefused) {
  // A reply must have result or error but not both, and a result must be a boolean or have columns
  // and rows. Rows may not be wider than the columns, and a bare number is not a cell. An error
  // number has to be a JSON number within signed 32 bits: -2147483649 is one below the lowest. The
  // HTML body stands for an answer that is not JSON at all.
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
      // Unlike requests, all these faults share one number, whatever part of the reply was wrong.
      EXPECT_EQ(e.number(), kErrInvalidReply) << body;
    }
  }
}

}  // namespace
}  // namespace hx::wire
