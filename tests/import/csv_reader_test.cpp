/*
 * Feeds small byte strings to the CSV reader and checks the cells, the row numbers and the
 * encoding it reports. The cases go from quoting and blank lines through the accepted encodings to
 * input that must be refused with a FileError. The last one ties the reader to the export by
 * undoing the apostrophe put before formula-like texts.
 */
#include "import/csv_reader.h"
#include "common/big5.h"
#include "common/file_error.h"

#include <gtest/gtest.h>

namespace hx::import {
namespace {

// Reduces a row to its cell texts so that it can be compared with a list in one step.
QStringList Texts(const SheetRow& row) {
  QStringList out;
  for (const SheetCell& c : row.cells) out << c.text;
  return out;
}

TEST(CsvReader, QuotedFieldsHoldCommasQuotesAndLineBreaks) {
  const Sheet s =
      ReadCsv(QByteArray("a,b,c\r\n\"x, y\",\"say \"\"hi\"\"\",\"one\r\ntwo\nthree\"\r\n"
                         "last,,\n"));
  ASSERT_EQ(s.rows.size(), 3u);
  EXPECT_EQ(Texts(s.rows[0]), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(Texts(s.rows[1]),
            (QStringList{"x, y", "say \"hi\"", QStringLiteral("one\r\ntwo\nthree")}));
  // The commas at the end still open two empty cells, so the row keeps its full width.
  EXPECT_EQ(Texts(s.rows[2]), (QStringList{"last", "", ""}));
  // Rows are numbered by record, as a spreadsheet shows them, not by line.
  EXPECT_EQ(s.rows[1].number, 2);
  // The quoted record before it spans three lines of text, yet this one is row 3, not 5.
  EXPECT_EQ(s.rows[2].number, 3);
  EXPECT_EQ(s.encoding, "UTF-8");
}

TEST(CsvReader, LastRecordWithoutLineBreakAndBlankLinesSkipped) {
  const Sheet s = ReadCsv(QByteArray("h\n\n,\nv"));
  ASSERT_EQ(s.rows.size(), 2u);
  // The empty line and the line with just a comma are left out of the rows but still counted: h is
  // 1, they are 2 and 3, and v is 4.
  EXPECT_EQ(s.rows[1].number, 4);
  EXPECT_EQ(s.rows[1].cells[0].text, "v");
}

TEST(CsvReader, EncodingByteOrderMarkUtf8AndBig5) {
  // In Big5 the second byte of 許, 功 and 蓋 is the code of the backslash, so a decoder that goes
  // byte by byte would spoil them.
  const QString text = QStringLiteral("姓名,備註\r\n王小明,許功蓋\r\n");
  for (const QByteArray& bytes :
       {QByteArray("\xEF\xBB\xBF") + text.toUtf8(), text.toUtf8(), big5::Encode(text)}) {
    const Sheet s = ReadCsv(bytes);
    ASSERT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(Texts(s.rows[1]), (QStringList{QStringLiteral("王小明"), QStringLiteral("許功蓋")}));
    // The mark is no part of the first header.
    EXPECT_EQ(s.rows[0].cells[0].text, QStringLiteral("姓名"));
  }
  EXPECT_EQ(ReadCsv(big5::Encode(text)).encoding, "Big5");
}

TEST(CsvReader, RefusesWhatIsNeitherUtf8NorBig5AndAnOpenQuote) {
  EXPECT_THROW(ReadCsv(QByteArray("a\n\xFF\xFF\xFF\n")), FileError);
  // A byte-order mark promises UTF-8.
  EXPECT_THROW(ReadCsv(QByteArray("\xEF\xBB\xBF") + big5::Encode(QStringLiteral("王"))), FileError);
  try {
    ReadCsv(QByteArray("a\r\nb\r\n\"open,\r\nmore\r\n"), QStringLiteral("f.csv"));
    FAIL();
  } catch (const FileError& e) {
    // The quote opens in the third record and runs to the end of the data; the message names the
    // row where it began.
    EXPECT_EQ(e.reason(), QStringLiteral("第 3 列有一個引號開頭的欄位沒有結束"));
  }
}

TEST(CsvReader, FormulaGuardOfTheExportIsUndone) {
  const Sheet s = ReadCsv(QByteArray("a,b,c,d\r\n'+886,\"'=1,2\",'x,'-\r\n"));
  // The apostrophe goes only where a formula character follows it, inside quotes as well. In 'x it
  // is the user's own text and stays.
  EXPECT_EQ(Texts(s.rows[1]), (QStringList{"+886", "=1,2", "'x", "-"}));
}

}  // namespace
}  // namespace hx::import
