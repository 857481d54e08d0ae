/*
 * Checks the conversion between Unicode text and Big5: the code of a single character, whole
 * strings in both directions, lengths in bytes, and use from several threads. Encoding puts one
 * question mark for a character that has no Big5 form, so it always yields a result, whereas
 * decoding either rejects bad bytes or marks them, depending on the function called.
 */
#include "common/big5.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>
#include <vector>

namespace hx::big5 {
namespace {

struct CodeCase {
  // A char32_t and not a QChar, so that characters outside the BMP and values beyond Unicode can
  // be tried.
  char32_t ch;
  std::int16_t code;
  // Needed beside the code because 63 is ambiguous: it is the code of a real '?' and also the
  // substitute for a character without a form.
  bool hasForm;
};

// Lets a failed case be named by its code point, such as U+4E2D.
void PrintTo(const CodeCase& c, std::ostream* os) {
  *os << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(c.ch);
}

class CharCodeTest : public testing::TestWithParam<CodeCase> {};

TEST_P(CharCodeTest, CodeAndForm) {
  const CodeCase& c = GetParam();
  EXPECT_EQ(CharCode(c.ch), c.code);
  EXPECT_EQ(HasForm(c.ch), c.hasForm);
}

// Puts the lead byte high and reads the 16 bits as signed, so double-byte codes come out negative:
// A4 A4 is 42148, and 42148 - 65536 = -23388.
constexpr std::int16_t Double(unsigned lead, unsigned trail) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lead << 8 | trail));
}

const CodeCase kCodes[] = {
    {U'A', 65, true},
    {U' ', 32, true},
    {U'?', 63, true},
    {U'\0', 0, true},
    {0x80, 128, true},
    {U'中', -23388, true},  // A4 A4
    {U'華', Double(0xB5, 0xD8), true},
    {U'，', Double(0xA1, 0x41), true},
    // Qt's Big5 codec has no form for the euro sign and puts the em dash at A1 56.
    {U'€', Double(0xA3, 0xE1), true},
    {U'—', Double(0xA1, 0x58), true},
    {U'한', 63, false},  // Hangul
    {U'😀', 63, false},   // outside the BMP
    {U'𠀀', 63, false},
    {0xE0041, 63, false},  // a tag character, which glibc drops without a trace
    {0xD800, 63, false},   // a lone surrogate
    {0x110000, 63, false},
};

INSTANTIATE_TEST_SUITE_P(Characters, CharCodeTest, testing::ValuesIn(kCodes));

TEST(Big5, CharCodesFollowCodePoints) {
  // The emoji takes two UTF-16 units but gives one code, so five units become four codes.
  EXPECT_EQ(CharCodes(QStringLiteral("A中😀 ")), (std::vector<std::int16_t>{65, -23388, 63, 32}));
  EXPECT_TRUE(CharCodes(QString()).empty());
}

TEST(Big5, EncodeKnownBytes) {
  // The literal is split because A, B and C are hex digits and would otherwise be read as part of
  // the \xE5 escape.
  EXPECT_EQ(Encode(QStringLiteral("中文ABC")), QByteArray("\xA4\xA4\xA4\xE5"
                                                          "ABC"));
  EXPECT_EQ(Encode(QString()), QByteArray());
}

TEST(Big5, CharacterWithoutFormBecomesOneQuestionMark) {
  EXPECT_EQ(Encode(QStringLiteral("A😀B한中")), QByteArray("A?B?\xA4\xA4"));
  // A lone surrogate stands for itself, and the conversion goes on after it.
  QString lone = QStringLiteral("x");
  lone.append(QChar(0xDC00)).append(u'y');
  EXPECT_EQ(Encode(lone), QByteArray("x?y"));
}

TEST(Big5, ByteLength) {
  EXPECT_EQ(ByteLength(QStringLiteral("中華民")), 6);
  EXPECT_EQ(ByteLength(QStringLiteral("650809")), 6);
  // One byte for A, one for the question mark in place of the emoji, two for 中.
  EXPECT_EQ(ByteLength(QStringLiteral("A😀中")), 4);
  EXPECT_EQ(ByteLength(QString()), 0);
}

TEST(Big5, RoundTripOfTraditionalChinese) {
  const QString sentence =
      QStringLiteral("臺灣的員工基本資料，請於民國65年08月09日前填妥（含身分證號）。");
  const QByteArray bytes = Encode(sentence);
  EXPECT_EQ(bytes.size(), ByteLength(sentence));
  // A question mark would betray a character without a form. It cannot be half of a pair, since
  // Big5 trail bytes start at 40.
  EXPECT_FALSE(bytes.contains('?'));
  EXPECT_EQ(Decode(bytes), sentence);
}

TEST(Big5, DecodeKnownBytes) {
  EXPECT_EQ(Decode(QByteArray("\xA4\xA4\xA4\xE5"
                              "A")),
            QStringLiteral("中文A"));
  EXPECT_EQ(Decode(QByteArray("\x80")), QString(QChar(0x80)));
  EXPECT_EQ(Decode(QByteArray()), QString());
}

TEST(Big5, DecodeRejectsInvalidBytes) {
  // In turn: a byte that starts no character, a lead byte with nothing after it, a pair with no
  // character assigned, and a trail byte out of range.
  for (const QByteArray& bad :
       {QByteArray("\xFF"), QByteArray("A\xA4"), QByteArray("\x81\x40"), QByteArray("\xA4\x0A")}) {
    EXPECT_EQ(Decode(bad), std::nullopt) << bad.toHex().constData();
  }
}

TEST(Big5, DecodeLossyReplacesEachBadByte) {
  // Each bad byte gets its own mark and decoding resumes at the next one, so the pair between them
  // survives.
  EXPECT_EQ(DecodeLossy(QByteArray("A\xFF\xFF\xA4\xA4"
                                   "B\xA4")),
            QStringLiteral("A\uFFFD\uFFFD中B\uFFFD"));
  EXPECT_EQ(DecodeLossy(QByteArray("\xA4\xA4")), QStringLiteral("中"));
}

TEST(Big5, ConcurrentUse) {
  const QString text = QStringLiteral("員工基本資料ABC😀");
  const QByteArray expected(
      "\xAD\xFB\xA4\x75\xB0\xF2\xA5\xBB\xB8\xEA\xAE\xC6"
      "ABC?");
  std::vector<std::thread> threads;
  // One counter per thread, so the threads share no counter and the results are compared after all
  // have joined.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const QByteArray bytes = Encode(text);
        // The emoji cannot come back from Big5, so the decoded text ends in a question mark.
        if (bytes != expected || Decode(bytes) != QStringLiteral("員工基本資料ABC?")) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace hx::big5
