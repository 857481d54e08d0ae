// The MAC and signature checks on their own, for the edges a whole server makes slow to
// reach: the clock's bounds and the shape of each header.
#include "server/request_auth.h"

#include "data/remote.h"
#include "server/statement_runner.h"

#include <gtest/gtest.h>

#include <functional>

namespace hx::server {
namespace {

// Calls CheckMac, CheckSignature and HasBraceOutsideQuotes directly, with a fixed key and a fixed
// clock in place of a running server. The tables for the first two start from a request that is
// accepted, spoil one thing in it and expect a refusal whose summary ends with the matching reason
// in parentheses; an empty reason means accepted. Passing kNow in as the current time makes the
// edges of the time window exact to the second.
const QByteArray kKey("0123456789abcdef0123456789abcdef-unit");
constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::chrono::seconds kSkew{300};

// Members are initialised in the order they are declared, so the MAC made in the constructor
// covers the default values. Changing a field afterwards leaves the old MAC in place, and the MAC
// must be computed again if the request is to be accepted.
struct Request {
  std::string target = "/";
  std::string timestamp = std::to_string(kNow);
  std::string nonce = std::string(16, '0') + std::string(16, 'f');
  std::string body = R"({"class":"x"})";
  std::string mac;
  Request() { mac = auth::RequestMac(kKey, "POST", target, timestamp, nonce, body); }
};

// The edit runs after the fields are filled, so the MAC stays that of the unedited request. An
// empty result means accepted.
std::optional<Outcome> Check(const Request& r, std::string& nonce, std::int64_t& stamp,
                             const std::function<void(MacFields&)>& edit = {}) {
  MacFields f{r.target, r.timestamp, r.nonce, r.mac, r.body};
  if (edit) edit(f);
  return CheckMac(f, kKey, kSkew, kNow, nonce, stamp);
}

TEST(RequestMacTest, AGoodMacGivesTheNonceAndTime) {
  const Request r;
  std::string nonce;
  // Starts at a value other than kNow, so the comparison below shows that the check wrote it.
  std::int64_t stamp = 0;
  EXPECT_FALSE(Check(r, nonce, stamp).has_value());
  EXPECT_EQ(nonce, r.nonce);
  EXPECT_EQ(stamp, kNow);
}

TEST(RequestMacTest, EveryPartOfTheRequestAndEveryDigitOfTheMacCounts) {
  // Signs again for the new time, leaving the age as the only possible fault: with a skew of 300,
  // 1699999700 passes and 1699999699 is refused.
  auto stamped = [](std::int64_t at) {
    Request r;
    r.timestamp = std::to_string(at);
    r.mac = auth::RequestMac(kKey, "POST", r.target, r.timestamp, r.nonce, r.body);
    return r;
  };
  struct Case {
    const char* what;
    Request request;
    std::function<void(MacFields&)> edit;
    const char* why;  // in the log summary; empty: accepted
  };
  const Request base;
  // What an edit puts in a field must outlive the check.
  static const std::string kUpperNonce(32, 'F'), kShortNonce(31, '0');
  // Edits to the timestamp or nonce also make the MAC wrong, so the reason expected for them shows
  // that their form is judged before the MAC. "0001700000000" equals kNow as a number and is still
  // refused.
  std::vector<Case> cases = {
      {"no timestamp", base, [](MacFields& f) { f.timestamp.reset(); }, "no MAC"},
      {"no nonce", base, [](MacFields& f) { f.nonce.reset(); }, "no MAC"},
      {"no MAC", base, [](MacFields& f) { f.mac.reset(); }, "no MAC"},
      {"the oldest time allowed", stamped(kNow - 300), {}, ""},
      {"the latest time allowed", stamped(kNow + 300), {}, ""},
      {"a second too old", stamped(kNow - 301), {}, "timestamp"},
      {"a second too new", stamped(kNow + 301), {}, "timestamp"},
      {"time with a sign", base, [](MacFields& f) { f.timestamp = "+1700000000"; }, "timestamp"},
      {"time with more", base, [](MacFields& f) { f.timestamp = "1700000000 "; }, "timestamp"},
      {"time too long", base, [](MacFields& f) { f.timestamp = "0001700000000"; }, "timestamp"},
      {"empty time", base, [](MacFields& f) { f.timestamp = ""; }, "timestamp"},
      {"nonce in capitals", base, [](MacFields& f) { f.nonce = kUpperNonce; }, "nonce"},
      {"nonce too short", base, [](MacFields& f) { f.nonce = kShortNonce; }, "nonce"},
      {"other path", base, [](MacFields& f) { f.target = "/x"; }, "MAC"},
      {"other body", base, [](MacFields& f) { f.body = R"({"class":"y"})"; }, "MAC"},
      {"MAC in capitals", base, {}, "MAC"},
      {"MAC cut", base, {}, "MAC"},
      {"MAC longer", base, {}, "MAC"},
  };
  // These indexes are positions in the table above, so a case inserted before the last three
  // shifts them. Until replaced here, those three carry the good MAC and would be accepted.
  cases[15].request.mac = QByteArray::fromStdString(base.mac).toUpper().toStdString();
  cases[16].request.mac = base.mac.substr(0, 63);
  cases[17].request.mac = base.mac + "0";
  // Each pass changes one of the 64 digits to a different one that is still valid hex, so neither
  // length nor form can be the cause of the refusal.
  for (std::size_t at = 0; at < 64; ++at) {
    Request r;
    r.mac[at] = r.mac[at] == '0' ? '1' : '0';
    cases.push_back({"one digit changed", r, {}, "MAC"});
  }
  for (const Case& c : cases) {
    std::string nonce;
    std::int64_t stamp = 0;
    const std::optional<Outcome> refused = Check(c.request, nonce, stamp, c.edit);
    if (*c.why == '\0') {
      EXPECT_FALSE(refused.has_value()) << c.what;
      continue;
    }
    // Stops the test here if nothing was refused, since the lines below dereference the result.
    ASSERT_TRUE(refused.has_value()) << c.what;
    EXPECT_EQ(refused->status, 403) << c.what;
    EXPECT_TRUE(refused->authFailure) << c.what;
    // The opening parenthesis matters: "(no MAC)" does not end with "(MAC)", so the two reasons
    // cannot be confused.
    EXPECT_TRUE(refused->summary.endsWith(QStringLiteral("(%1)").arg(QLatin1String(c.why))))
        << c.what << ": " << qPrintable(refused->summary);
  }
}

TEST(RequestSignatureTest, TheRemoteUserKeyAndTheSignatureMustHold) {
  SigningKeys keys;
  keys.SigningFactors = BuiltInSigningFactors();
  for (int i = 0; i < 20; ++i) keys.SigningKey[static_cast<std::size_t>(i)] = 'a' + i;
  keys.RemoteKey = QStringLiteral("remote-key");
  const QString sql = QStringLiteral("select 1");
  const QString signedText = SignedText(sql, keys);
  QString altered = signedText;
  // Position 3 lies in the signature, which takes the first 10 characters; the SQL follows it. The
  // cases below rely on that split: left(10) keeps the whole signature for other SQL, and left(9)
  // is one character short of it.
  altered[3] = altered[3] == u'0' ? u'1' : u'0';
  struct Case {
    const char* what;
    QStringList args;
    const char* why;  // empty: accepted
  };
  const Case cases[] = {
      {"key and signature", {keys.RemoteKey, signedText}, ""},
      {"another remote key", {QStringLiteral("other"), signedText}, "remote user key"},
      {"no remote key", {signedText}, "remote user key"},
      {"signature altered", {keys.RemoteKey, altered}, "signature"},
      {"SQL altered",
       {keys.RemoteKey, signedText.left(10) + QStringLiteral("select 2")},
       "signature"},
      {"shorter than a signature", {keys.RemoteKey, signedText.left(9)}, "signature"},
  };
  for (const Case& c : cases) {
    wire::Request request{QString::fromLatin1(kRemoteClassName), QStringLiteral("Qry_Data"),
                          c.args};
    QString signedSql;
    const std::optional<Outcome> refused = CheckSignature(request, keys, signedSql);
    if (*c.why == '\0') {
      EXPECT_FALSE(refused.has_value()) << c.what;
      EXPECT_EQ(signedSql, sql) << c.what;
      continue;
    }
    ASSERT_TRUE(refused.has_value()) << c.what;
    EXPECT_TRUE(refused->authFailure) << c.what;
    EXPECT_TRUE(refused->summary.endsWith(QStringLiteral("(%1)").arg(QLatin1String(c.why))))
        << c.what << ": " << qPrintable(refused->summary);
  }
  // A server without a remote user key takes the signed text alone.
  keys.RemoteKey.clear();
  // The text was signed while the remote key was still set, so its acceptance here shows that the
  // signature does not depend on that key.
  QString signedSql;
  EXPECT_FALSE(
      CheckSignature(
          {QString::fromLatin1(kRemoteClassName), QStringLiteral("Qry_Data"), {signedText}}, keys,
          signedSql)
          .has_value());
  EXPECT_EQ(signedSql, sql);
}

// Braces are refused outside literals, quoted names and comments only.
TEST(BraceScanTest, OnlyBracesOutsideQuotesAndCommentsCount) {
  // A doubled quote keeps the literal open, a line comment ends at the newline, and an unclosed
  // literal or block comment runs to the end of the text.
  const struct {
    const char* sql;
    bool refused;
  } cases[] = {
      {"select 1", false},
      {"select {fn now()}", true},
      {"select '}'", false},
      {"select 'it''s {'", false},
      {"select \"{\" from T", false},
      {"select [{] from T", false},
      {"select 1 -- {\n", false},
      {"select 1 -- x\n{", true},
      {"select /* { */ 1", false},
      {"select /* } */ 1 }", true},
      {"select /* { never closed", false},
      {"select 'never closed {", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasBraceOutsideQuotes(QString::fromUtf8(c.sql)), c.refused) << c.sql;
  }
}

}  // namespace
}  // namespace hx::server
