#include "common/text_limit.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

const QString kSmile = QString::fromUcs4(U"\U0001F600");  // outside the BMP: two UTF-16 units
const QChar kHigh = kSmile.at(0);
const QChar kLow = kSmile.at(1);

TEST(DropUnpairedSurrogates, KeepsPairsAndDropsHalves) {
  const struct {
    QString text;
    int cursor;
    QString kept;
    int movedCursor;
  } cases[] = {
      {QStringLiteral("AB") + kSmile, 4, QStringLiteral("AB") + kSmile, 4},
      {QStringLiteral("AB") + kHigh, 3, QStringLiteral("AB"), 2},       // cut at the limit
      {QStringLiteral("A") + kHigh + QStringLiteral("B"), 2, "AB", 1},  // cut where inserted
      {QStringLiteral("A") + kLow + QStringLiteral("B"), 3, "AB", 2},   // a lone low half
      {QString(kLow) + kHigh, 0, QString(), 0},                         // halves the wrong way
      {QStringLiteral("中文"), 1, QStringLiteral("中文"), 1},
  };
  for (const auto& c : cases) {
    QString text = c.text;
    EXPECT_EQ(DropUnpairedSurrogates(text, c.cursor), c.movedCursor) << c.text.toStdString();
    EXPECT_EQ(text, c.kept);
  }
}

TEST(LineBreaks, EditedTextIsStoredWithCrLf) {
  EXPECT_EQ(WithCrLf(QStringLiteral("備註\n第二行\n")), QStringLiteral("備註\r\n第二行\r\n"));
  EXPECT_EQ(WithCrLf(QStringLiteral("a\r\nb\nc")), QStringLiteral("a\r\nb\r\nc"));  // never doubled
  EXPECT_EQ(WithCrLf(QStringLiteral("\n")), QStringLiteral("\r\n"));
  EXPECT_EQ(StoredLength(QStringLiteral("一\n二")), 4);
}

TEST(TrimBeforeCursor, DropsWholeCharactersJustTyped) {
  const struct {
    QString text;
    int cursor;
    int limit;
    QString kept;
    int movedCursor;
  } cases[] = {
      {QStringLiteral("ABC"), 3, 5, QStringLiteral("ABC"), 3},  // within the limit
      {QStringLiteral("ABCD"), 4, 3, QStringLiteral("ABC"), 3},
      {QStringLiteral("AB") + kSmile, 4, 3, QStringLiteral("AB"), 2},       // the pair goes whole
      {QStringLiteral("A") + kSmile + "Z", 3, 3, QStringLiteral("AZ"), 1},  // pasted in the middle
      {QStringLiteral("AB\n"), 3, 3, QStringLiteral("AB"), 2},  // a line break counts two
      {QStringLiteral("A\nB"), 3, 3, QStringLiteral("A\n"), 2},
      {QStringLiteral("XYZ"), 0, 1, QStringLiteral("XYZ"), 0},  // nothing before the cursor
  };
  for (const auto& c : cases) {
    QString text = c.text;
    EXPECT_EQ(TrimBeforeCursor(text, c.cursor, c.limit), c.movedCursor) << c.text.toStdString();
    EXPECT_EQ(text, c.kept) << c.text.toStdString();
  }
}

}  // namespace
}  // namespace hx
