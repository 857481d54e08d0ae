/*
 * Checks the reading of .xlsx workbooks at three levels: the helpers that unescape text and
 * recognise dates, a round trip through WriteXlsx, and packages put together by hand from raw XML.
 * The file tests write into a temporary folder, pass the path to ReadXlsxFile and compare the rows
 * and cells of the Sheet it returns. Input that can't be read as a workbook has to end in a
 * FileError.
 */
#include "import/xlsx_reader.h"
#include "common/file_error.h"
#include "common/table_export.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <map>

namespace hx::import {
namespace {

// A workbook made part by part, as other spreadsheet programs write them.
void WriteZip(const QString& path, const std::map<QString, QByteArray>& parts) {
  // The ASSERT macros return from this helper only, so after a failure here the calling test still
  // runs on and meets a missing or incomplete workbook.
  int error = 0;
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, bytes] : parts) {
    // The last argument, 0, leaves the bytes owned by `parts`. libzip reads them no earlier than
    // zip_close, so the map must outlive that call.
    zip_source_t* src =
        zip_source_buffer(z, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
    ASSERT_GE(zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

TEST(XlsxReader, UnescapesInOnePassFromTheLeft) {
  EXPECT_EQ(XlsxUnescaped(QStringLiteral("a_x0041_b")), "aAb");
  // _x005F_ is an underscore that escapes nothing after it.
  EXPECT_EQ(XlsxUnescaped(QStringLiteral("_x005F_x0041_")), "_x0041_");
  // The first escape, with lower-case hex digits, becomes "_" and reading goes on at "x005F_".
  // That rest has no leading underscore and stays as it is; a second pass over the result would
  // wrongly shrink it to "_".
  EXPECT_EQ(XlsxUnescaped(QStringLiteral("_x005f_x005F_")), "_x005F_");
  EXPECT_EQ(XlsxUnescaped(QStringLiteral("_x000D__x000A_")), "\r\n");
  // Left alone in turn: two digits instead of four, digits that aren't hexadecimal, and no closing
  // underscore.
  EXPECT_EQ(XlsxUnescaped(QStringLiteral("_x00_ _xZZZZ_ _x0041")), "_x00_ _xZZZZ_ _x0041");
  // Each escape holds one UTF-16 unit, so a character beyond U+FFFF takes two: D83D and DE00
  // together make U+1F600.
  EXPECT_EQ(XlsxUnescaped(QStringLiteral("_xD83D__xDE00_")), QString::fromUtf8("\xF0\x9F\x98\x80"));
}

TEST(XlsxReader, DateFormatsAndSerials) {
  EXPECT_TRUE(IsDateFormatCode(QStringLiteral("yyyy/mm/dd")));
  EXPECT_TRUE(IsDateFormatCode(QStringLiteral("[$-404]e/m/d")));
  EXPECT_TRUE(IsDateFormatCode(QStringLiteral("d-mmm-yy")));
  EXPECT_FALSE(IsDateFormatCode(QStringLiteral("0.00")));
  // An m alone doesn't make a date, as it also stands for minutes. In the next two codes the d and
  // y are inside quotes or brackets and mustn't count either.
  EXPECT_FALSE(IsDateFormatCode(QStringLiteral("h:mm:ss")));
  EXPECT_FALSE(IsDateFormatCode(QStringLiteral("\"days\" 0")));
  EXPECT_FALSE(IsDateFormatCode(QStringLiteral("[Red]0")));
  EXPECT_EQ(SerialDate(1, false), QDate(1900, 1, 1));
  // Serials 59 and 61 lie on either side of the day that never was: up to 59 the count starts from
  // 31 December 1899, from 61 on it starts from 30 December.
  EXPECT_EQ(SerialDate(59, false), QDate(1900, 2, 28));
  EXPECT_FALSE(SerialDate(60, false).isValid());  // 29 February 1900 never was
  EXPECT_EQ(SerialDate(61, false), QDate(1900, 3, 1));
  // The fraction is the time of day, .75 being 18:00, and is cut off rather than rounded up to the
  // next day.
  EXPECT_EQ(SerialDate(27981.75, false), QDate(1976, 8, 9));
  EXPECT_EQ(SerialDate(0, true), QDate(1904, 1, 1));
  // The same day as 27981 above: the 1904 system runs 1462 days behind, and 26519 + 1462 = 27981.
  EXPECT_EQ(SerialDate(26519, true), QDate(1976, 8, 9));
}

TEST(XlsxReader, ReadsTheExportsWorkbookBack) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("e.xlsx"));
  ExportTable t;
  t.headers = {QStringLiteral("姓名"), QStringLiteral("代號"), QStringLiteral("日期(西元)")};
  // The second column holds text that looks like escapes, which must come back letter for letter.
  // The last row puts plain text into a date column.
  t.rows = {{QStringLiteral("王小明"), QStringLiteral("a_x0041_b"), QStringLiteral("1976/08/09")},
            {QStringLiteral("兩行\r\n文字"), QStringLiteral("_x005F_"), QString()},
            {QString(), QString(), QString()},
            {QStringLiteral("x"), QString(), QStringLiteral("不是日期")}};
  t.kinds = {hx::ColumnKind::Text, hx::ColumnKind::Text, hx::ColumnKind::GregorianDate};
  WriteXlsx(path, QStringLiteral("員工"), t);
  const Sheet s = ReadXlsxFile(path);
  ASSERT_EQ(s.rows.size(), 4u);  // the empty row is left out
  EXPECT_EQ(s.rows[0].cells[2].text, QStringLiteral("日期(西元)"));
  EXPECT_EQ(s.rows[1].cells[1].text, QStringLiteral("a_x0041_b"));
  ASSERT_TRUE(s.rows[1].cells[2].date);
  EXPECT_EQ(*s.rows[1].cells[2].date, QDate(1976, 8, 9));
  // The writer keeps the CR as _x000D_.
  EXPECT_EQ(s.rows[2].cells[0].text, QStringLiteral("兩行\r\n文字"));
  EXPECT_EQ(s.rows[2].cells[1].text, QStringLiteral("_x005F_"));
  // The number is the row's place in the sheet, not its index: the headers are row 1 and the
  // omitted empty row was row 4, so this one is 5.
  EXPECT_EQ(s.rows[3].number, 5);
  EXPECT_EQ(s.rows[3].cells[2].text, QStringLiteral("不是日期"));
  EXPECT_FALSE(s.rows[3].cells[2].date);
}

TEST(XlsxReader, InlineStringsNumbersBooleansAndDatesOfOtherWriters) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("o.xlsx"));
  // Sheet B is listed first, though A has the lower sheetId and the earlier relationship, so the
  // list in workbook.xml decides which sheet is read. Its target starts with a slash and counts
  // from the package root; the others count from xl/. The single xf in cellStyleXfs is a trap:
  // counted together with cellXfs it would shift each style by one, so that B3 would lose its date
  // and C3 would gain one.
  WriteZip(path, {
                     {"xl/workbook.xml",
                      R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr date1904="1"/><sheets><sheet name="B" sheetId="2" r:id="rId7"/><sheet name="A" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
                     {"xl/_rels/workbook.xml.rels",
                      R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/other.xml"/><Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/first.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/><Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)"},
                     {"xl/strings.xml",
                      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2"><si><t>姓名</t></si><si><r><t>林</t></r><r><rPr><b/></rPr><t xml:space="preserve">志豪 </t></r><rPh sb="0" eb="1"><t>リン</t></rPh></si></sst>)"},
                     {"xl/styles.xml",
                      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="[$-404]e/m/d"/></numFmts><cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs><cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="14"/><xf numFmtId="2"/></cellXfs></styleSheet>)"},
                     {"xl/worksheets/first.xml",
                      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
                      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="inlineStr"><is><t>備註_x005F_x0041_</t></is></c></row>)"
                      R"(<row r="3"><c r="A3" t="s"><v>1</v></c><c r="B3" s="1"><v>26519</v></c><c r="C3" s="3"><v>650809</v></c><c r="D3" t="b"><v>1</v></c><c r="E3" t="str"><f>A3</f><v>公式_x0041_</v></c><c r="F3" t="d"><v>1976-08-09T00:00:00</v></c><c r="G3"><v>9.12345678E8</v></c><c r="H3" s="2"><v>1</v></c></row>)"
                      R"(</sheetData></worksheet>)"},
                     {"xl/worksheets/other.xml", R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>second sheet</t></is></c></row></sheetData></worksheet>)"},
                 });
  const Sheet s = ReadXlsxFile(path);
  ASSERT_EQ(s.rows.size(), 2u);
  EXPECT_EQ(s.rows[0].cells[0].text, QStringLiteral("姓名"));
  // The row has no B1. The gap is filled with an empty cell so that C1 still lands at index 2.
  EXPECT_TRUE(s.rows[0].cells[1].text.isEmpty());
  EXPECT_EQ(s.rows[0].cells[2].text, QStringLiteral("備註_x0041_"));
  const SheetRow& r = s.rows[1];
  EXPECT_EQ(r.number, 3);
  EXPECT_EQ(r.cells[0].text, QStringLiteral("林志豪 "));  // no phonetic guide
  // Style 1 leads to number format 164, whose code is defined in styles.xml; style 2, used by H3
  // below, leads to 14, a built-in date format that has no numFmt entry.
  ASSERT_TRUE(r.cells[1].date);
  EXPECT_EQ(*r.cells[1].date, QDate(1976, 8, 9));  // the 1904 system
  EXPECT_EQ(r.cells[2].text, "650809");
  EXPECT_FALSE(r.cells[2].date);
  EXPECT_EQ(r.cells[3].text, "TRUE");
  EXPECT_EQ(r.cells[4].text, QStringLiteral("公式A"));
  ASSERT_TRUE(r.cells[5].date);
  EXPECT_EQ(*r.cells[5].date, QDate(1976, 8, 9));
  // The exponent form stored in the file, 9.12345678E8, has to come out as plain digits.
  EXPECT_EQ(r.cells[6].text, "912345678");
  ASSERT_TRUE(r.cells[7].date);
  // Serial 1 is the second day of the 1904 system, as serial 0 is 1 January.
  EXPECT_EQ(*r.cells[7].date, QDate(1904, 1, 2));
}

TEST(XlsxReader, RefusesWhatIsNoWorkbook) {
  QTemporaryDir dir;
  const QString text = dir.filePath(QStringLiteral("t.xlsx"));
  QFile f(text);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("a,b\n");
  // Closing flushes the text to disk before the reader opens the file.
  f.close();
  EXPECT_THROW(ReadXlsxFile(text), FileError);
  EXPECT_THROW(ReadXlsxFile(dir.filePath(QStringLiteral("missing.xlsx"))), FileError);
  const QString broken = dir.filePath(QStringLiteral("b.xlsx"));
  // The package has neither relationships nor shared strings. The message expected below names the
  // cell's string number, so the reader must get as far as sheet1.xml without a relationship
  // leading to it.
  WriteZip(broken,
           {{"xl/workbook.xml",
             "<workbook xmlns:r=\"urn:r\"><sheets><sheet r:id=\"rId1\"/></sheets></workbook>"},
            {"xl/worksheets/sheet1.xml",
             "<worksheet><sheetData><row r=\"1\"><c "
             "t=\"s\"><v>5</v></c></row></sheetData></worksheet>"}});
  try {
    ReadXlsxFile(broken);
    // Without this the test would pass when nothing is thrown.
    FAIL();
  } catch (const FileError& e) {
    EXPECT_TRUE(e.reason().contains(QStringLiteral("共用字串編號「5」不存在")))
        << e.reason().toStdString();
  }
}

}  // namespace
}  // namespace hx::import
