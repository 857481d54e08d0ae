/*
 * Writes a sample table through WriteTable as CSV and as XLSX, reads each file back and compares
 * it cell by cell. The suffix of the path decides the format. Cells that look like formulas come
 * back with a guard in CSV but unchanged in XLSX. The other tests cover the quoting of single
 * fields, equal file permissions and what remains after a failed write.
 */
#include "common/table_export.h"
#include "common/file_error.h"
#include "support/spreadsheet_files.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hx {
namespace {

// A table whose cells exercise quoting, line breaks, Chinese and would-be formulas.
ExportTable Sample() {
  ExportTable t;
  t.headers = {QStringLiteral("員工編號"), QStringLiteral("姓名"), QStringLiteral("備註")};
  t.rows = {
      {QStringLiteral("0001"), QStringLiteral("王小明"), QStringLiteral("第一行\r\n第二行")},
      {QStringLiteral("0002"), QStringLiteral("Lee, \"Ann\""), QString()},
      {QStringLiteral("0003"), QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("+1")},
      {QStringLiteral("0004"), QStringLiteral("@SUM(A1)"), QStringLiteral("-2")},
  };
  return t;
}

using test::CsvGuarded;
using test::ParseCsv;
using test::ReadXlsxCells;

TEST(TableExport, CsvReadsBackCellForCell) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("out.csv"));
  const ExportTable t = Sample();
  WriteTable(path, QStringLiteral("員工"), t);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // The file must open with the UTF-8 byte order mark. Its three bytes are cut off before parsing,
  // or they would become part of the first header.
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  const auto records = ParseCsv(QString::fromUtf8(bytes.mid(3)));
  // One record for the headers, then one for each row, so row r is record r + 1. The check is
  // fatal because the loop below indexes by it.
  ASSERT_EQ(records.size(), t.rows.size() + 1);
  EXPECT_EQ(records[0], t.headers);
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    ASSERT_EQ(records[r + 1].size(), t.rows[r].size());
    for (qsizetype c = 0; c < t.rows[r].size(); ++c) {
      EXPECT_EQ(records[r + 1][c], CsvGuarded(t.rows[r][c])) << r << "," << c;
    }
  }
}

TEST(TableExport, CsvFieldQuotesOnlyWhatNeedsIt) {
  // A leading "=", "-" or tab gets an apostrophe in front and no quotes, while "a=b" stays as it
  // is because only the first character matters. Inner quotes are doubled within the added ones.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"=1+1", "'=1+1"},
      {"-5", "'-5"},
      {"\tx", "'\tx"},
      {"", ""},
      {"a=b", "a=b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CsvField(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  }
}

TEST(TableExport, XlsxReadsBackCellForCellAsText) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("員工.xlsx"));
  const ExportTable t = Sample();
  WriteTable(path, QStringLiteral("員工"), t);
  const auto cells = ReadXlsxCells(path);
  // Counts the cells that must exist, so that the final size check also catches extra ones. For
  // the sample: 3 headers plus 12 cells less 1 empty note, 14 in all.
  std::size_t expected = 0;
  for (qsizetype c = 0; c < t.headers.size(); ++c) {
    EXPECT_EQ(cells.at({0, static_cast<int>(c)}), t.headers[c]);
    ++expected;
  }
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    for (qsizetype c = 0; c < t.rows[r].size(); ++c) {
      // An empty cell is not counted, so the size check requires it to be absent from the cells
      // read back.
      if (t.rows[r][c].isEmpty()) continue;
      const auto it = cells.find({static_cast<int>(r + 1), static_cast<int>(c)});
      ASSERT_NE(it, cells.end()) << r << "," << c;
      EXPECT_EQ(it->second, t.rows[r][c]) << r << "," << c;
      ++expected;
    }
  }
  EXPECT_EQ(cells.size(), expected);
}

TEST(TableExport, BothFormatsGetTheSamePermissions) {
  QTemporaryDir dir;
  const QString csv = dir.filePath(QStringLiteral("a.csv"));
  const QString xlsx = dir.filePath(QStringLiteral("a.xlsx"));
  WriteTable(csv, QStringLiteral("s"), Sample());
  WriteTable(xlsx, QStringLiteral("s"), Sample());
  // The two files are compared with each other and not with a fixed mode, which would depend on
  // the umask.
  EXPECT_EQ(QFile::permissions(xlsx), QFile::permissions(csv));
}

TEST(TableExport, AFailedWriteLeavesTheOldFile) {
  QTemporaryDir dir;
  for (const QString& name : {QStringLiteral("x.csv"), QStringLiteral("x.xlsx")}) {
    EXPECT_THROW(
        WriteTable(dir.filePath(QStringLiteral("missing/")) + name, QStringLiteral("s"), Sample()),
        FileError);
  }
  // A read-only folder: the existing export stays as it was (root may write anyway).
  const QString path = dir.filePath(QStringLiteral("keep.csv"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
  // Stays false where the write succeeds in spite of the folder's permissions; the old content is
  // then rightly gone and is not checked.
  bool threw = false;
  try {
    WriteTable(path, QStringLiteral("s"), Sample());
  } catch (const FileError&) {
    threw = true;
  }
  // Restored before any fatal check, so that the temporary folder can be deleted however the test
  // ends.
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  if (threw) {
    EXPECT_EQ(f.readAll(), QByteArray("old"));
  }
}

}  // namespace
}  // namespace hx
