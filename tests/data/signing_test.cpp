/*
 * Pins down how outgoing requests are signed and how the key file feeds that. A signature sums,
 * over the characters of a text, character code times key code times factor, and is written as ten
 * characters in front of the text. LoadSigningKey fills the key codes, remote key, factors and
 * request key from up to four lines, falling back to blanks, earlier values or built-in factors.
 * The request MAC and its nonces are separate from the signature and are checked against the
 * openssl command, across threads and across a fork.
 */
#include "data/signing.h"
#include "common/big5.h"
#include "common/file_error.h"
#include "data/gateway.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace hx {
namespace {

// Key codes 65..84 ("A".."T") at positions 1..20 and factors that are distinct primes,
// so the product of one marked character tells which key code and factor it met.
SigningKeys DistinctKeys() {
  SigningKeys keys;
  for (int j = 0; j < 20; ++j)
    keys.SigningKey[static_cast<size_t>(j)] = static_cast<std::int16_t>(65 + j);
  keys.SigningFactors = {2, 3, 5, 7, 11, 13, 17, 19};
  return keys;
}

TEST(SignatureTest, PositionPicksKeyCodeAndFactor) {
  struct Case {
    int position;
    int keyPosition;  // 1-based, as the key file counts
    int factorIndex;
  };
  // Counting from 1, position p meets key position p % 20 + 1 and factor index p % 8. Position 20
  // therefore wraps to key position 1 with factor 4, and position 8 is the first to use factor 0.
  const Case cases[] = {{1, 2, 1}, {8, 9, 0}, {9, 10, 1}, {19, 20, 3}, {20, 1, 4}, {21, 2, 5}};
  const SigningKeys keys = DistinctKeys();
  for (const Case& c : cases) {
    // NUL characters have code 0 and add nothing: only the "B" (66) at `position` counts.
    const QString text = QString(c.position - 1, QChar(0)) + QLatin1Char('B');
    // 64 + keyPosition is the key code, since position 1 holds 65. For position 20 this gives 66 *
    // 65 * 11 = 47190, expected as "0000047190".
    const qint64 expected = 66LL * (64 + c.keyPosition) * keys.SigningFactors[c.factorIndex];
    EXPECT_EQ(SignatureOf(text, keys), QString::number(expected).rightJustified(10, u'0'))
        << "position " << c.position;
  }
}

// An empty sum is still padded to full width, so signed text starts with ten signature characters
// even when nothing follows.
TEST(SignatureTest, EmptyTextIsTenZeros) {
  EXPECT_EQ(SignatureOf(QString(), DistinctKeys()), QStringLiteral("0000000000"));
  EXPECT_EQ(SignedText(QString(), DistinctKeys()), QStringLiteral("0000000000"));
}

TEST(SignatureTest, DoubleByteCharacterLosesItsTopBit) {
  // 中 is A4A4 in Big5: 0x24A4 = 9380 without the top bit.
  const SigningKeys keys = DistinctKeys();
  // The character stands at position 1, so it meets key code 66 and factor 3: 9380 * 66 * 3 =
  // 1857240. The emoji below takes two QChars but is expected to add one "?" term only; counting
  // each half would add a second term at position 2.
  EXPECT_EQ(SignatureOf(QStringLiteral("中"), keys),
            QString::number(9380LL * 66 * 3).rightJustified(10, u'0'));
  // Without a Big5 form a character counts as "?" (63).
  EXPECT_EQ(SignatureOf(QString::fromUcs4(U"\U0001F600"), keys),
            QString::number(63LL * 66 * 3).rightJustified(10, u'0'));
}

TEST(SignatureTest, SignedTextPutsSignatureInFront) {
  const SigningKeys keys = DistinctKeys();
  const QString sql = QStringLiteral("select 1");
  EXPECT_EQ(SignedText(sql, keys), SignatureOf(sql, keys) + sql);
}

TEST(SignatureTest, GatewaySignsOnlyInRemoteMode) {
  Gateway direct;
  // Without UseRemote the text passes through unchanged, with no signature in front.
  EXPECT_EQ(direct.SignRequest(QStringLiteral("select 1")), QStringLiteral("select 1"));
  Gateway remote;
  remote.UseRemote(QStringLiteral("http://127.0.0.1:1/"), DistinctKeys());
  EXPECT_EQ(remote.SignRequest(QStringLiteral("select 1")),
            SignedText(QStringLiteral("select 1"), DistinctKeys()));
}

// Gives each test its own temporary directory, removed with the fixture, and one key file path in
// it that every write overwrites.
class KeyFileTest : public ::testing::Test {
 protected:
  QString write(const QByteArray& bytes) {
    const QString path = dir_.path() + QStringLiteral("/Enc.rpt");
    // The file closes when f goes out of scope, so the bytes are flushed before the caller hands
    // the path to the loader.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
  }
  // Builds the expected key array for a line: its character codes, filled up with blanks (32) to
  // twenty entries, with anything beyond twenty dropped.
  static std::array<std::int16_t, 20> Codes(const QString& line) {
    std::array<std::int16_t, 20> codes;
    codes.fill(32);
    const std::vector<std::int16_t> c = big5::CharCodes(line);
    for (size_t j = 0; j < c.size() && j < 20; ++j) codes[j] = c[j];
    return codes;
  }
  QTemporaryDir dir_;
};

TEST_F(KeyFileTest, LinesAndLineEnds) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QString keyLine;
    QString remoteKey;  // "previous" stands for the earlier value kept
  };
  const QString kept = QStringLiteral("previous");
  // A line end after the only line opens no second line, so the earlier remote key stays; a second
  // line that is present but empty replaces it with an empty one. CRLF has to count as one break,
  // or "user-key" would land on the third line. The fourth-line case shows only that this line
  // leaves the three fields compared below alone.
  const Case cases[] = {
      {"one line", "HX40210", QStringLiteral("HX40210"), kept},
      {"one line with its end", "HX40210\r\n", QStringLiteral("HX40210"), kept},
      {"two lines CRLF", "HX40210\r\nuser-key", QStringLiteral("HX40210"),
       QStringLiteral("user-key")},
      {"two lines CR", "HX40210\ruser-key\r", QStringLiteral("HX40210"),
       QStringLiteral("user-key")},
      {"two lines LF", "HX40210\nuser-key\n", QStringLiteral("HX40210"),
       QStringLiteral("user-key")},
      {"empty second line", "HX40210\r\n\r\n", QStringLiteral("HX40210"), QString()},
      {"empty file", "", QString(), kept},
      {"blank key line", "\r\nuser-key", QString(), QStringLiteral("user-key")},
      {"longer than 20", "ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\nk", QStringLiteral("ABCDEFGHIJKLMNOPQRST"),
       QStringLiteral("k")},
      {"fourth line ignored", "K\r\nR\r\n\r\nwhatever", QStringLiteral("K"), QStringLiteral("R")},
  };
  SigningKeys previous;
  previous.RemoteKey = kept;
  for (const Case& c : cases) {
    const SigningKeys keys = LoadSigningKey(write(c.bytes), previous);
    EXPECT_EQ(keys.SigningKey, Codes(c.keyLine)) << c.name;
    EXPECT_EQ(keys.RemoteKey, c.remoteKey) << c.name;
    EXPECT_EQ(keys.SigningFactors, BuiltInSigningFactors()) << c.name;
  }
}

TEST_F(KeyFileTest, FirstLoadWithOneLineHasNoRemoteKey) {
  EXPECT_TRUE(LoadSigningKey(write("HX40210")).RemoteKey.isEmpty());
}

TEST_F(KeyFileTest, EmptyFileGivesTwentyBlanks) {
  std::array<std::int16_t, 20> blanks;
  blanks.fill(32);
  EXPECT_EQ(LoadSigningKey(write("")).SigningKey, blanks);
}

TEST_F(KeyFileTest, DoubleByteKeyInBig5OrUtf8) {
  const QString key = QStringLiteral("中文金鑰");
  const SigningKeys fromBig5 = LoadSigningKey(write(big5::Encode(key) + "\r\n"));
  const SigningKeys fromUtf8 = LoadSigningKey(write(key.toUtf8() + "\r\n"));
  // Key codes are signed 16-bit and keep the top bit that text characters lose, so 0xA4A4 is
  // stored as -23388. This is how a signature can turn negative.
  EXPECT_EQ(fromBig5.SigningKey[0], static_cast<std::int16_t>(0xA4A4));
  EXPECT_EQ(fromBig5.SigningKey[3], static_cast<std::int16_t>(0xC65F));
  EXPECT_EQ(fromBig5.SigningKey[4], 32);
  EXPECT_EQ(fromUtf8.SigningKey, fromBig5.SigningKey);
}

TEST_F(KeyFileTest, CharacterWithoutBig5FormCountsAsQuestionMark) {
  const SigningKeys keys = LoadSigningKey(write(QStringLiteral("A\U0001F600B").toUtf8()));
  EXPECT_EQ(keys.SigningKey[0], 65);
  EXPECT_EQ(keys.SigningKey[1], 63);
  // The emoji fills one key position, not two, although it is a surrogate pair in UTF-16;
  // otherwise B would have moved to index 3.
  EXPECT_EQ(keys.SigningKey[2], 66);
}

TEST_F(KeyFileTest, ThirdLineReplacesTheFactors) {
  // Blanks around a number are allowed, and -32768 is the lowest value a factor can hold.
  const SigningKeys keys = LoadSigningKey(write("K\r\nR\r\n 1, -2,3 ,4,5,6,7,-32768\r\n"));
  const std::array<std::int16_t, 8> expected{1, -2, 3, 4, 5, 6, 7, -32768};
  EXPECT_EQ(keys.SigningFactors, expected);
  EXPECT_EQ(keys.RemoteKey, QStringLiteral("R"));
  // A blank third line keeps the built-in factors.
  EXPECT_EQ(LoadSigningKey(write("K\r\nR\r\n  \r\n")).SigningFactors, BuiltInSigningFactors());
}

// Lines after the second are not the key file's business: a third line that is not
// exactly eight integers is some other note and leaves the built-in factors.
TEST_F(KeyFileTest, ThirdLineThatIsNotEightIntegersIsIgnored) {
  // Each line misses the form in one way: too few or too many numbers, a letter, 32768 as one
  // above the 16-bit range, an empty last item, the wrong separator, or plain prose.
  for (const char* line : {"1,2,3", "1,2,3,4,5,6,7,8,9", "1,2,3,4,5,6,7,x", "1,2,3,4,5,6,7,32768",
                           "1,2,3,4,5,6,7,", "1;2;3;4;5;6;7;8", "備份於 2024/01/05"}) {
    // Declared outside the assertion because the assignment happens in the macro's own block and
    // the checks below still need the result.
    SigningKeys keys;
    ASSERT_NO_THROW(keys = LoadSigningKey(write(QByteArray("K\r\nR\r\n") + line))) << line;
    EXPECT_EQ(keys.SigningFactors, BuiltInSigningFactors()) << line;
    EXPECT_EQ(keys.RemoteKey, QStringLiteral("R")) << line;
  }
}

TEST_F(KeyFileTest, FourthLineIsTheRequestKey) {
  // The blank third line is needed as a placeholder, since lines are told apart by position alone.
  // Blanks around the request key are trimmed.
  EXPECT_EQ(
      LoadSigningKey(write("K\r\nR\r\n\r\n  request-key-0123456789abcdef0123456789  \r\n")).AuthKey,
      QByteArray("request-key-0123456789abcdef0123456789"));
  EXPECT_TRUE(LoadSigningKey(write("K\r\nR\r\n1,2,3,4,5,6,7,8\r\n")).AuthKey.isEmpty());
}

// The request MAC against OpenSSL's own command, as an independent signer would make it.
TEST(RequestMacTest, AgreesWithTheOpensslCommand) {
  const QByteArray key = "k3y-with-UTF8-金鑰-0123456789abcdef";
  const std::string body = R"({"class":"QAX_v04.clsQAX_v04","args":["0000012345select '甲'"]})";
  const std::string mac =
      auth::RequestMac(key, "POST", "/", "1700000000", "00112233445566778899aabbccddeeff", body);
  QProcess openssl;
  // The key travels as a command-line argument, so it has to be valid UTF-8 to arrive unchanged.
  // With -r the digest comes first in the output, which is why the first 64 characters are the hex
  // MAC.
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-hmac"),
                 QString::fromUtf8(key), QStringLiteral("-r")});
  ASSERT_TRUE(openssl.waitForStarted());
  // The signed message is method, path, time and nonce, each ended by a newline, then the body as
  // it is with no newline after it.
  openssl.write("POST\n/\n1700000000\n00112233445566778899aabbccddeeff\n");
  openssl.write(body.data(), static_cast<qint64>(body.size()));
  // openssl reads until end of input; without this it would keep waiting and waitForFinished would
  // time out.
  openssl.closeWriteChannel();
  ASSERT_TRUE(openssl.waitForFinished());
  EXPECT_EQ(mac, openssl.readAllStandardOutput().left(64).toStdString());
  // Any part changed changes the MAC.
  EXPECT_NE(mac, auth::RequestMac(key, "POST", "/", "1700000001",
                                  "00112233445566778899aabbccddeeff", body));
  EXPECT_NE(mac, auth::RequestMac(key, "GET", "/", "1700000000", "00112233445566778899aabbccddeeff",
                                  body));
  EXPECT_TRUE(auth::SameMac(mac, mac));
  // A correct prefix is not a match: 63 of the 64 digits must be refused.
  EXPECT_FALSE(auth::SameMac(mac, mac.substr(0, 63)));
  // A thread keeps the keyed state of the last key: switching keys, and back, re-keys.
  const QByteArray other = "another-key-0123456789abcdef-0123456789";
  const std::string otherMac =
      auth::RequestMac(other, "POST", "/", "1700000000", "00112233445566778899aabbccddeeff", body);
  EXPECT_NE(mac, otherMac);
  EXPECT_EQ(mac, auth::RequestMac(key, "POST", "/", "1700000000",
                                  "00112233445566778899aabbccddeeff", body));
  EXPECT_EQ(otherMac, auth::RequestMac(other, "POST", "/", "1700000000",
                                       "00112233445566778899aabbccddeeff", body));
}

TEST(RequestMacTest, NoncesAreFreshAndWellFormed) {
  // Enough to draw more random bytes more than once on each of several threads.
  std::vector<std::vector<std::string>> drawn(4);
  std::vector<std::thread> threads;
  for (auto& mine : drawn) {
    // Each thread appends only to its own vector, so no lock is needed, and drawn has its final
    // size before the first reference is taken.
    threads.emplace_back([&mine] {
      for (int i = 0; i < 1000; ++i) mine.push_back(auth::NewNonce());
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& mine : drawn) {
    for (const std::string& nonce : mine) {
      EXPECT_TRUE(auth::WellFormedNonce(nonce)) << nonce;
      all.insert(nonce);
    }
  }
  // A set drops duplicates, so 4 threads times 1000 draws reach 4000 only if no nonce repeats
  // within a thread or between threads.
  EXPECT_EQ(all.size(), 4000u);
  // A nonce is exactly 32 lowercase hex digits. These are empty, uppercase, one digit short, one
  // too long, and the right length with a dash inside.
  for (const char* bad :
       {"", "00112233445566778899AABBCCDDEEFF", "00112233445566778899aabbccddeef",
        "00112233445566778899aabbccddeeff0", "0011223344556677-899aabbccddeeff"}) {
    EXPECT_FALSE(auth::WellFormedNonce(bad)) << bad;
  }
}

// A forked child must not send the nonces its parent sends next.
TEST(RequestMacTest, AForkedChildDrawsOtherNonces) {
  auth::NewNonce();  // the parent has random bytes in hand
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child only draws, writes and leaves through _exit, so it runs none of the test program's
  // exit handlers and reports its result through the pipe and the exit status.
  if (child == 0) {
    const std::string nonce = auth::NewNonce();
    const bool written =
        ::write(pipeFds[1], nonce.data(), nonce.size()) == static_cast<ssize_t>(nonce.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string childNonce(auth::kNonceHexLength, '\0');
  // The parent has closed its own write end by now, so a child that dies without writing makes
  // read return 0 instead of blocking for good.
  const ssize_t got = ::read(pipeFds[0], childNonce.data(), childNonce.size());
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked only after waitpid, so a failure here still leaves the child reaped.
  ASSERT_EQ(got, auth::kNonceHexLength);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Both sides draw their first nonce after the fork, which would be the same one if the child
  // went on using the bytes it inherited.
  EXPECT_NE(childNonce, auth::NewNonce());
}

TEST_F(KeyFileTest, MissingFileRaises) {
  EXPECT_THROW(LoadSigningKey(dir_.path() + QStringLiteral("/none/Enc.rpt")), FileError);
}

// Whole signatures through the key file, with the built-in factors: these values are
// what a deployed server computes, so a change here breaks every client in the field.
TEST_F(KeyFileTest, SignatureVectors) {
  struct Case {
    const char* name;
    QByteArray keyFile;
    QString sql;
    QString signature;
  };
  // The first case can be done by hand: "A" is 65, meets the second key character "B" (66) and the
  // built-in factor 3, giving 12870. In the negative case the zero padding goes in front of the
  // minus sign, so the sign ends up inside the ten characters.
  const Case cases[] = {
      {"padded with zeros", "AB", QStringLiteral("A"), QStringLiteral("0000012870")},
      {"ascii key", "HX40210", QStringLiteral("select Count(*) from FNC01"),
       QStringLiteral("0000682838")},
      {"double-byte text", "HX40210", QStringLiteral("員工 中文"), QStringLiteral("0015476310")},
      {"negative from a double-byte key", QStringLiteral("中文金鑰").toUtf8(),
       QStringLiteral("select Count(*) from FNC01"), QStringLiteral("0-92799112")},
      {"longer than ten digits keeps the last ten",
       "zzzzzzzzzzzzzzzzzzzz\r\n\r\n32767,32767,32767,32767,32767,32767,32767,32767",
       QStringLiteral("資料").repeated(20), QStringLiteral("2232085120")},
  };
  for (const Case& c : cases) {
    const SigningKeys keys = LoadSigningKey(write(c.keyFile));
    // The last case sums to 2122232085120, thirteen digits, of which "2232085120" remains. The sum
    // therefore needs 64 bits, and the cut is made on the left.
    EXPECT_EQ(SignatureOf(c.sql, keys), c.signature) << c.name;
  }
}

}  // namespace
}  // namespace hx
