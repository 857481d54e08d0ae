/*
 * Writes exact bytes to a temporary file and compares the lines ReadTextLines returns. The table
 * covers the choice between UTF-8 and Big5, the kinds of line end and the line limit. A path that
 * cannot be read gives std::nullopt, which differs from the empty list of an empty file.
 */
#include "common/text_file.h"

#include "common/big5.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hx {
namespace {

struct Case {
  const char* name;
  // Raw bytes and not text, because several cases are deliberately not valid UTF-8.
  QByteArray bytes;
  // -1 reads all lines, 0 none, and a positive number stops after that many.
  int maxLines;
  QStringList lines;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReadTextLinesTest : public testing::TestWithParam<Case> {};

TEST_P(ReadTextLinesTest, Reads) {
  const Case& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("connect.TXT"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(c.bytes), c.bytes.size());
  file.close();

  EXPECT_EQ(ReadTextLines(path, c.maxLines), c.lines);
}

QStringList Lines(std::initializer_list<const char*> utf8) {
  QStringList lines;
  for (const char* line : utf8) lines.append(QString::fromUtf8(line));
  return lines;
}

// CR LF is one line end, but LF CR is two, so "d\n\re" has an empty line in the middle. A line end
// closes a line without opening another: "\n\r\n\r" is LF, CR LF, CR and gives three empty lines,
// not four.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadTextLinesTest,
    testing::Values(Case{"Utf8", "\xE4\xB8\xAD\xE6\x96\x87,x\nB", -1, Lines({"中文,x", "B"})},
                    Case{"Utf8Bom", "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87\r\n", -1,
                         Lines({"中文"})},
                    Case{"Big5", "\xA4\xA4\xA4\xE5,x\r\nB", -1, Lines({"中文,x", "B"})},
                    Case{"Cr", "a\rb\rc", -1, Lines({"a", "b", "c"})},
                    Case{"Lf", "a\nb\n", -1, Lines({"a", "b"})},
                    Case{"CrLf", "a\r\nb\r\n", -1, Lines({"a", "b"})},
                    Case{"Mixed", "a\nb\r\nc\rd\n\re", -1, Lines({"a", "b", "c", "d", "", "e"})},
                    Case{"EmptyLines", "\n\r\n\r", -1, Lines({"", "", ""})},
                    Case{"NoFinalEnd", "only line", -1, Lines({"only line"})},
                    Case{"Blanks", "  a , b  \r\n", -1, Lines({"  a , b  "})},
                    Case{"Empty", "", -1, Lines({})},
                    Case{"FirstLineOnly", "Driver=x,y\r\nsecond\r\n", 1, Lines({"Driver=x,y"})},
                    Case{"CrLfAtLimit", "a\r\n\r\nb", 2, Lines({"a", ""})},
                    Case{"NoLines", "a\nb", 0, Lines({})},
                    // Neither UTF-8 nor Big5: each bad byte stands alone, the rest still reads.
                    Case{"Neither", "\xA4\xA4\xFF\r\nB", -1, Lines({"中\uFFFD", "B"})}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ReadTextLines, CutOffUtf8IsNotUtf8) {
  // Valid UTF-8 but for its last, incomplete character: the whole file reads as Big5.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.txt"));
  // E4 B8 are the first two bytes of a three-byte UTF-8 character.
  const QByteArray bytes("A\xE4\xB8");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();

  const std::optional<QString> big5 = big5::Decode(bytes);
  // Makes sure that the bytes decode as Big5 at all, since the expected line is taken from that
  // result.
  ASSERT_TRUE(big5.has_value());
  EXPECT_EQ(ReadTextLines(path, -1), QStringList{*big5});
}

TEST(ReadTextLines, UnreadablePath) {
  QTemporaryDir dir;
  EXPECT_EQ(ReadTextLines(dir.filePath(QStringLiteral("missing.TXT")), 1), std::nullopt);
  EXPECT_EQ(ReadTextLines(dir.path(), 1), std::nullopt);  // a folder
}

}  // namespace
}  // namespace hx
