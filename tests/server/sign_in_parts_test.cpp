// The parts of the sign-in on their own: the client's address from a balancer, the
// sessions' expiry, the role guard, the key rotation's MAC check, and PAM with a real
// local account.
#include "server/authenticator.h"
#include "server/client_address.h"
#include "server/request_auth.h"
#include "server/run_as.h"
#include "server/sessions.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace hx::server {
namespace {

using std::chrono::seconds;

// Calls the building blocks of the sign-in directly, without an application server. ProxyHeader
// builds balancer headers and Source takes them apart in two steps, the fixed part and then the
// rest. Much of the checking runs over tables of input and expected result. The session and key
// tests pass the time in as an argument, so expiry is tried without waiting. Only the PAM test
// changes the host: it makes and removes a local account and therefore needs root.
std::vector<std::uint8_t> ProxyHeader(std::uint8_t command, std::uint8_t family,
                                      std::vector<std::uint8_t> addresses) {
  std::vector<std::uint8_t> h = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
  // The high half of the byte is the protocol version, 2, the low half the command: command 1
  // gives 0x21.
  h.push_back(static_cast<std::uint8_t>(0x20 | command));
  h.push_back(family);
  // The length goes high byte first: 12 address bytes give 00 0C, 2000 give 07 D0.
  h.push_back(static_cast<std::uint8_t>(addresses.size() >> 8));
  h.push_back(static_cast<std::uint8_t>(addresses.size() & 0xFF));
  h.insert(h.end(), addresses.begin(), addresses.end());
  return h;
}

std::optional<std::string> Source(const std::vector<std::uint8_t>& h) {
  if (h.size() < proxy_v2::kFixedLength) return std::nullopt;
  const std::optional<std::size_t> rest = proxy_v2::RestLength(h.data());
  // The length in the header must equal the bytes that are really there, so Parse is never told to
  // read past the vector.
  if (!rest || *rest != h.size() - proxy_v2::kFixedLength) return std::nullopt;
  // The fixed part is 16 bytes: 12 of signature, one each for version with command and for family,
  // two of length.
  const auto parsed = proxy_v2::Parse(h.data(), h.data() + 16, *rest);
  if (!parsed) return std::nullopt;
  // A LOCAL header and one without a source are both valid but carry no client address, so they
  // get words of their own, apart from the nullopt of a rejected header.
  if (parsed->local) return std::string("LOCAL");
  return parsed->source ? parsed->source->to_string() : std::string("none");
}

TEST(ClientAddressTest, ProxyProtocolHeaders) {
  // Source address, destination address, source port, destination port: 4 + 4 + 2 + 2 = 12 bytes.
  // With IPv6 it is 16 + 16 + 2 + 2 = 36.
  const std::vector<std::uint8_t> v4 = {203, 0, 113, 7, 10, 0, 0, 5, 0x1F, 0x90, 0x20, 0xDA};
  std::vector<std::uint8_t> v6(36, 0);
  v6[0] = 0x20;
  v6[1] = 0x01;
  v6[2] = 0x0d;
  v6[3] = 0xb8;
  v6[15] = 0x09;
  std::vector<std::uint8_t> mapped(36, 0);
  // The ::ffff: prefix of an IPv4 address written as IPv6. It has to come out as plain IPv4, as
  // the table expects.
  mapped[10] = mapped[11] = 0xFF;
  mapped[12] = 198;
  mapped[13] = 51;
  mapped[14] = 100;
  mapped[15] = 4;
  std::vector<std::uint8_t> withExtension = v4;
  // The extension counts in the header's length, now 16, but the address must still be read from
  // the first 12 bytes.
  withExtension.insert(withExtension.end(), {0x04, 0x00, 0x01, 0x00});  // a TLV
  auto badSignature = ProxyHeader(0x1, 0x11, v4);
  badSignature[3] = 0x0B;
  auto version1 = ProxyHeader(0x1, 0x11, v4);
  version1[12] = 0x11;
  const struct {
    const char* what;
    std::vector<std::uint8_t> header;
    std::optional<std::string> source;
  } cases[] = {
      {"TCP over IPv4", ProxyHeader(0x1, 0x11, v4), "203.0.113.7"},
      {"with an extension after the addresses", ProxyHeader(0x1, 0x11, withExtension),
       "203.0.113.7"},
      {"TCP over IPv6", ProxyHeader(0x1, 0x21, v6), "2001:db8::9"},
      {"IPv4 written as IPv6", ProxyHeader(0x1, 0x21, mapped), "198.51.100.4"},
      {"LOCAL (a health check)", ProxyHeader(0x0, 0x00, {}), "LOCAL"},
      {"UNSPEC family", ProxyHeader(0x1, 0x00, {}), "none"},
      {"addresses cut short", ProxyHeader(0x1, 0x11, {203, 0, 113}), std::nullopt},
      {"unknown command", ProxyHeader(0x5, 0x11, v4), std::nullopt},
      {"not the signature", badSignature, std::nullopt},
      {"not version 2", version1, std::nullopt},
      {"longer than allowed", ProxyHeader(0x1, 0x11, std::vector<std::uint8_t>(2000, 0)),
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Source(c.header), c.source) << c.what;
}

TEST(ClientAddressTest, ForwardedForIsReadFromTheRightPastTheBalancers) {
  const TrustedProxies proxies("10.0.0.5, 10.1.0.0/16 fd00::/8");
  EXPECT_TRUE(proxies.Contains("10.0.0.5"));
  EXPECT_TRUE(proxies.Contains("10.1.200.3"));
  EXPECT_TRUE(proxies.Contains("::ffff:10.1.0.1"));
  EXPECT_TRUE(proxies.Contains("fd12::1"));
  EXPECT_FALSE(proxies.Contains("10.0.0.6"));
  EXPECT_FALSE(proxies.Contains("10.2.0.1"));
  EXPECT_FALSE(proxies.Contains("fe80::1"));
  const struct {
    const char* header;
    std::optional<std::string> client;
  } cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      // The client wrote the first entry itself: only what the balancers added counts.
      {"198.51.100.1, 203.0.113.7", "203.0.113.7"},
      {"198.51.100.1, 203.0.113.7, 10.1.3.4", "203.0.113.7"},
      {"203.0.113.7:51234", "203.0.113.7"},
      {"[2001:db8::1]:443", "2001:db8::1"},
      {"junk, 203.0.113.7", "203.0.113.7"},
      {"10.1.3.4", "10.1.3.4"},
      {"junk", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ForwardedClient(c.header, proxies), c.client) << c.header;
  // An octet above 255, a prefix above 32, an empty prefix and a host name: the constructor throws
  // rather than leave an entry out.
  for (const char* bad : {"10.0.0.300", "10.0.0.0/33", "10.0.0.0/", "host.example"}) {
    EXPECT_THROW(TrustedProxies{bad}, std::invalid_argument) << bad;
  }
}

TEST(SessionTableTest, SessionsEndWhenIdleOrTooOld) {
  SessionSettings settings;
  settings.idle = seconds(60);
  settings.lifetime = seconds(300);
  settings.capacity = 3;
  SessionTable table(settings);
  const auto t = SessionTable::Clock::now();
  const std::string a = table.Open({"wang", "A001"}, t);
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(table.Open({"wang", "A001"}, t), a);  // a new token each time
  // Used every 50 s: kept alive by use until its lifetime is over.
  for (int s = 50; s < 300; s += 50) {
    ASSERT_TRUE(table.Use(a, t + seconds(s))) << s;
  }
  // Only 50 s after the last use, so it is the lifetime of 300 s that ends the session, and the
  // limit itself is already too late.
  EXPECT_FALSE(table.Use(a, t + seconds(300)));
  const std::string b = table.Open({"li", "B002"}, t);
  // The use at 59 s restarts the idle time. The next try comes exactly 60 s later and fails, so
  // the idle limit too is exclusive.
  EXPECT_EQ(table.Use(b, t + seconds(59))->userId, "B002");
  EXPECT_FALSE(table.Use(b, t + seconds(59 + 60)));
  EXPECT_FALSE(table.Use(std::string(64, 'a'), t));
  EXPECT_FALSE(table.Use("short", t));
  // Full: the expired ones make room first, then the one unused longest.
  for (int i = 0; i < 5; ++i) table.Open({"x", "X"}, t + seconds(400 + i));
  EXPECT_LE(table.size(), 3u);
}

TEST(RoleGuardTest, TextsThatCouldChangeTheRoleAreFound) {
  const struct {
    const char* sql;
    bool changes;
  } cases[] = {
      {"select * from HXM01 where NAME_CHI = 'role'", false},
      {"select RoleName from T", false},
      {"update HXM01 set NOTE = 'RESET ROLE' where EMP_NO = '1'", false},
      {"insert into T values (1, 'a''b') on conflict do nothing", false},
      {"select 1 -- reset role", false},
      {"select /* set role x */ 1", false},
      {"SET ROLE hx40210", true},
      {"reset role", true},
      {"select 1; RESET ROLE", true},
      {"SET \"role\" = 'hx40210'", true},
      {"set session authorization hx40210", true},
      {"discard all", true},
      {"select set_config('ro' || 'le', 'hx40210', false)", true},
      {"select pg_catalog.set_config('role', 'x', false)", true},
      {"DO $$ BEGIN EXECUTE 'RE' || 'SET ROLE'; END $$", true},
      {"select query_to_xml('select 1', true, true, '')", true},
      {"select U&\"\\0072ole\" from T", true},
      // One reading of the literal ends it early, the other late: both are checked.
      {"select E'\\'', set_config('role', 'x', false) --'", true},
      {"select 'a\\', set_config('role', 'x', false) --'", true},
  };
  // Words inside literals, comments or longer names such as RoleName do not count. Text that is
  // run as SQL or spelled with escapes does, even when harmless: query_to_xml('select 1', ...) is
  // reported because its argument could be anything.
  for (const auto& c : cases) {
    EXPECT_EQ(MayChangeRole(QString::fromUtf8(c.sql)), c.changes) << c.sql;
  }
  // A double quote inside the name is doubled, so it cannot end the quoted identifier early.
  EXPECT_EQ(SetRoleSql(QStringLiteral("we\"ird")), QStringLiteral("SET ROLE \"we\"\"ird\""));
}

// Key rotation: the current and the next key are both accepted until the current one
// retires; then its requests are refused, counted against the key and not the address.
TEST(KeyRotationTest, TheCurrentKeyRetiresAtItsTime) {
  constexpr std::int64_t kNow = 1'700'000'000;
  std::vector<KeySet> keys(3);
  keys[0].keys.AuthKey = "current-key-0123456789abcdef0123456789";
  keys[0].name = "current";
  // Retires a minute after kNow. The next key has no time set and stays valid, while the third,
  // with time 1, retired long ago.
  keys[0].retiresAt = kNow + 60;
  keys[1].keys.AuthKey = "next-key-0123456789abcdef0123456789abcd";
  keys[1].name = "next";
  keys[2].keys.AuthKey = "retired-key-0123456789abcdef0123456789";
  keys[2].name = "retired";
  keys[2].retiresAt = 1;
  const std::string ts = std::to_string(kNow), nonce(32, 'a'), body = "{}";
  // Signs with `key` and checks against all three; an empty result means accepted. The timestamp
  // stays at kNow while `now` moves by at most 60 s, inside the 300 s window, so a refusal is
  // never due to an old stamp.
  auto check = [&](const QByteArray& key, std::int64_t now, int& matched) {
    const std::string mac = auth::RequestMac(key, "POST", "/", ts, nonce, body);
    const MacFields fields{"/", ts, nonce, mac, body};
    std::string n;
    std::int64_t stamp = 0;
    return CheckMac(fields, keys, seconds(300), now, n, stamp, matched);
  };
  // Starts at -1, so the 0 expected below must have been set by CheckMac.
  int matched = -1;
  EXPECT_FALSE(check(keys[0].keys.AuthKey, kNow, matched));
  EXPECT_EQ(matched, 0);
  EXPECT_FALSE(check(keys[1].keys.AuthKey, kNow, matched));
  EXPECT_EQ(matched, 1);
  // The current key at the very second it retires, and the key retired long ago. Both are still
  // recognised, so `matched` gives their index and the throttle key their name, as in "k:current".
  for (const auto& [index, now] : {std::pair{0, kNow + 60}, std::pair{2, kNow}}) {
    const std::optional<Outcome> refused =
        check(keys[static_cast<std::size_t>(index)].keys.AuthKey, now, matched);
    ASSERT_TRUE(refused);
    EXPECT_EQ(matched, index);
    EXPECT_EQ(refused->status, 403);
    EXPECT_TRUE(refused->authFailure);
    EXPECT_FALSE(refused->countAddress);
    EXPECT_EQ(refused->throttleKey, "k:" + keys[static_cast<std::size_t>(index)].name);
  }
  EXPECT_FALSE(check(keys[1].keys.AuthKey, kNow + 60, matched));
  // An unknown key counts against the address.
  const std::optional<Outcome> unknown =
      check(QByteArray("unknown-key-0123456789abcdef012345678"), kNow, matched);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(matched, -1);
  EXPECT_TRUE(unknown->countAddress);
  EXPECT_TRUE(unknown->throttleKey.empty());
}

bool RunProgram(const QString& program, const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000)) return false;
  p.write(input);
  // Ends the child's standard input; chpasswd reads until end of file and would otherwise wait
  // until the time-out.
  p.closeWriteChannel();
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The host's own accounts through pam_unix: a throwaway local user with a known password.
TEST(PamTest, ALocalAccountSignsInWithItsPasswordOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a local account";
  // A random name keeps the test off an existing account, and useradd fails the test if the name
  // is taken.
  const QString user = QStringLiteral("hxpam%1").arg(QRandomGenerator::system()->bounded(1000000));
  const QString password =
      QStringLiteral("Pw-%1").arg(QRandomGenerator::system()->generate64(), 0, 36);
  ASSERT_TRUE(RunProgram(QStringLiteral("useradd"), {QStringLiteral("--no-create-home"), user}));
  // Declared only after useradd succeeded, so it removes just the account made here, and it does
  // so even when a later ASSERT leaves the test early.
  struct Remove {
    QString user;
    ~Remove() { RunProgram(QStringLiteral("userdel"), {user}); }
  } remove{user};
  // The password goes in on standard input, so it does not show in the process listing.
  ASSERT_TRUE(
      RunProgram(QStringLiteral("chpasswd"), {}, (user + QLatin1Char(':') + password).toUtf8()));
  QTemporaryDir dir;
  QFile service(dir.path() + QStringLiteral("/hx40210-unix-test"));
  ASSERT_TRUE(service.open(QIODevice::WriteOnly));
  service.write("auth required pam_unix.so\naccount required pam_unix.so\n");
  service.close();
  // The service name must equal the name of the file written above, since PAM looks services up by
  // file name in the given directory. The host's own PAM configuration stays untouched.
  const auto pam = PamAuthenticator("hx40210-unix-test", dir.path().toStdString());
  EXPECT_EQ(pam->Check(user.toStdString(), password.toStdString(), "127.0.0.1").kind,
            AuthResult::Accepted);
  EXPECT_EQ(pam->Check(user.toStdString(), password.toStdString() + "x", "127.0.0.1").kind,
            AuthResult::Refused);
  // An unknown account gives the same kind as a wrong password.
  EXPECT_EQ(pam->Check(user.toStdString() + "nobody", password.toStdString(), "127.0.0.1").kind,
            AuthResult::Refused);
}

}  // namespace
}  // namespace hx::server
