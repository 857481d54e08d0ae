/*
 * Writes small and large tables through WriteTable as CSV and as XLSX, then reads the files back
 * to check the cells, the column layout and what happens when a write fails. Sample and Large
 * supply the tables, with Sample's odd cells for content and Large's size for writes that must run
 * out of room. The failure tests share ExpectFailedWriteKeepsTheOld, which takes the state of the
 * path and its folder, runs the write, and compares both again. Whatever limits the write has to
 * be in place when that helper calls it, and an old file has to be put down before the room is
 * taken away.
 */
#include "common/table_export.h"
#include "common/file_error.h"
#include "support/spreadsheet_files.h"
#include "support/write_faults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace hx {
namespace {

// A table whose cells exercise quoting, line breaks, Chinese and would-be formulas.
ExportTable Sample() {
  ExportTable t;
  t.headers = {QStringLiteral("員工編號"), QStringLiteral("姓名"), QStringLiteral("備註")};
  // Tests reach into these rows by position: the link test expects the name of the first row at
  // {1, 1}, and the cell limit test overwrites rows[1][2]. Moving rows or columns breaks them.
  t.rows = {
      {QStringLiteral("0001"), QStringLiteral("王小明"), QStringLiteral("第一行\r\n第二行")},
      {QStringLiteral("0002"), QStringLiteral("Lee, \"Ann\""), QString()},
      {QStringLiteral("0003"), QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("+1")},
      {QStringLiteral("0004"), QStringLiteral("@SUM(A1)"), QStringLiteral("-2")},
  };
  return t;
}

using test::CsvGuarded;
using test::FileBytes;
using test::FileSizeLimit;
using test::FullFolder;
using test::ParseCsv;
using test::PutFile;
using test::ReadXlsxCells;

TEST(TableExport, CsvReadsBackCellForCell) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("out.csv"));
  const ExportTable t = Sample();
  WriteTable(path, QStringLiteral("員工"), t);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // An assertion and not an expectation, because the parse below drops these three bytes of the
  // UTF-8 byte order mark unseen.
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  const auto records = ParseCsv(QString::fromUtf8(bytes.mid(3)));
  // One record more than the rows, for the headers; the line break inside the first row's last
  // cell must not add another.
  ASSERT_EQ(records.size(), t.rows.size() + 1);
  EXPECT_EQ(records[0], t.headers);
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    ASSERT_EQ(records[r + 1].size(), t.rows[r].size());
    for (qsizetype c = 0; c < t.rows[r].size(); ++c) {
      // Compared with the guarded text, not the raw one, since CSV output puts an apostrophe
      // before a would-be formula: =1+1 is written as '=1+1.
      EXPECT_EQ(records[r + 1][c], CsvGuarded(t.rows[r][c])) << r << "," << c;
    }
  }
}

// Quotes appear around a comma, a quote or a line break, and inner quotes are doubled. The
// apostrophe depends on the first character alone, so "=1+1" gets one and "a=b" does not.
TEST(TableExport, CsvFieldQuotesOnlyWhatNeedsIt) {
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
  std::size_t expected = 0;
  for (qsizetype c = 0; c < t.headers.size(); ++c) {
    // Cells are keyed by row and column from zero with the headers in row 0, so rows[r] of the
    // table is found in row r + 1. A missing header makes at() throw, which fails the test.
    EXPECT_EQ(cells.at({0, static_cast<int>(c)}), t.headers[c]);
    ++expected;
  }
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    for (qsizetype c = 0; c < t.rows[r].size(); ++c) {
      // An empty text is expected to have no cell in the file, so it is left out of the count too.
      if (t.rows[r][c].isEmpty()) continue;
      const auto it = cells.find({static_cast<int>(r + 1), static_cast<int>(c)});
      ASSERT_NE(it, cells.end()) << r << "," << c;
      EXPECT_EQ(it->second, t.rows[r][c]) << r << "," << c;
      ++expected;
    }
  }
  // Catches cells the loops did not ask for. Sample gives 3 headers and 12 cells, one of them
  // empty, so 14 are expected.
  EXPECT_EQ(cells.size(), expected);
}

TEST(TableExport, BothFormatsGetTheSamePermissions) {
  QTemporaryDir dir;
  const QString csv = dir.filePath(QStringLiteral("a.csv"));
  const QString xlsx = dir.filePath(QStringLiteral("a.xlsx"));
  WriteTable(csv, QStringLiteral("s"), Sample());
  WriteTable(xlsx, QStringLiteral("s"), Sample());
  // The two files are compared with each other and not with a fixed mode, so the result does not
  // depend on the umask of whoever runs the test.
  EXPECT_EQ(QFile::permissions(xlsx), QFile::permissions(csv));
}

// Many distinct texts, so that neither format compresses the table below a few pages.
ExportTable Large() {
  ExportTable t;
  t.headers = {QStringLiteral("編號"), QStringLiteral("甲"), QStringLiteral("乙")};
  // The fixed seed makes the same table on every run. The unsigned arithmetic wraps, which is well
  // defined, and the braces below evaluate the two calls from left to right.
  quint32 x = 12345;
  const auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return QString::number(x, 16) + QStringLiteral("王小明");
  };
  // A row takes up to about 40 bytes of CSV in UTF-8, so 600 rows come to well over 20 KB, beyond
  // both the 8192 bytes left free and the 4096 byte limit used below. Keep that margin when
  // changing the count.
  for (int r = 0; r < 600; ++r) t.rows.push_back({QString::number(r), next(), next()});
  return t;
}

struct FileState {
  QByteArray bytes;
  // Tells a file left alone from one replaced by another with the same bytes. Zero stands for no
  // file.
  ino_t inode = 0;
};

FileState StateOf(const QString& path) {
  struct stat st {};
  // A missing file gives empty bytes and inode 0. For a path that did not exist before, equal
  // states therefore mean that the failed write made nothing there, not even an empty file.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return {FileBytes(path), st.st_ino};
}

// A write that fails for real midway: the old export stays as it was, byte for byte and the
// same file, no temporary file is left, and the failure is told.
void ExpectFailedWriteKeepsTheOld(const QString& path, const std::function<QStringList()>& entries,
                                  const std::function<void()>& write, const char* what) {
  const FileState before = StateOf(path);
  const QStringList entriesBefore = entries();
  try {
    write();
    // Records the failure without leaving the function, so the checks on the file and the folder
    // still run.
    ADD_FAILURE() << what << ": no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), path) << what;
    EXPECT_FALSE(e.reason().isEmpty()) << what;
  }
  const FileState after = StateOf(path);
  // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not thousands of bytes.
  EXPECT_TRUE(after.bytes == before.bytes)
      << what << ": " << after.bytes.size() << " bytes where " << before.bytes.size() << " were";
  EXPECT_EQ(after.inode, before.inode) << what << ": the old file was replaced";
  EXPECT_EQ(entries().join(' ').toStdString(), entriesBefore.join(' ').toStdString())
      << what << ": a temporary file is left";
}

TEST(TableExport, AFullDiskLeavesTheOldFileAsItWas) {
  // A small table stays in a write buffer until the file is closed; a large one fails at once.
  const struct {
    const char* name;
    bool old;
    qint64 room;
    ExportTable table;
  } cases[] = {
      {"x.csv", true, 0, Sample()},    {"x.xlsx", true, 0, Sample()},
      {"x.csv", true, 0, Large()},     {"x.xlsx", true, 0, Large()},
      {"x.csv", true, 8192, Large()},  {"x.xlsx", true, 8192, Large()},
      {"new.csv", false, 0, Sample()}, {"new.xlsx", false, 8192, Large()},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that neither the filling nor a leftover of one case reaches
    // the next.
    FullFolder disk;
    // Skipping returns from the whole test, so the remaining cases are not tried either.
    if (!disk.mounted()) GTEST_SKIP() << qPrintable(disk.skipReason());
    const QString path = disk.filePath(QString::fromUtf8(c.name));
    // Has to come before the fill, which leaves only c.room bytes free; the old file alone takes
    // 12014.
    if (c.old) PutFile(path, QByteArray(12000, 'o') + "the old export");
    disk.fill(c.room);
    const QString what = QStringLiteral("%1 of %2 rows, %3 bytes free")
                             .arg(QString::fromUtf8(c.name))
                             .arg(c.table.rows.size())
                             .arg(c.room);
    ExpectFailedWriteKeepsTheOld(
        path, [&] { return disk.entries(); },
        [&] { WriteTable(path, QStringLiteral("s"), c.table); }, qPrintable(what));
  }
}

TEST(TableExport, AWriteCutShortLeavesTheOldFileAsItWas) {
  // Any user, any folder: a file size limit fails the writes past 4 KiB.
  for (const char* name : {"x.csv", "x.xlsx"}) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8(name));
    PutFile(path, QByteArray(12000, 'o') + "the old export");
    const auto entries = [&] {
      return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    ExpectFailedWriteKeepsTheOld(
        path, entries,
        [&] {
          // Held only around the write, so that putting down the 12014-byte old file above is not
          // subject to the limit.
          const FileSizeLimit limit(4096);
          WriteTable(path, QStringLiteral("s"), Large());
        },
        name);
  }
}

TEST(TableExport, AMissingFolderIsAnError) {
  QTemporaryDir dir;
  for (const QString& name : {QStringLiteral("x.csv"), QStringLiteral("x.xlsx")}) {
    const QString path = dir.filePath(QStringLiteral("missing/")) + name;
    EXPECT_THROW(WriteTable(path, QStringLiteral("s"), Sample()), FileError) << qPrintable(name);
    // The missing folder must not be created on the way, which would let this file appear.
    EXPECT_FALSE(QFile::exists(path));
  }
}

// Hidden entries are listed so that a leftover temporary file with a leading dot shows up, and
// sorting by name lets callers compare with a fixed list.
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// One rule for both formats: a read-only file or a folder is refused, a symbolic link is
// written through to the file it names, in that file's folder, and the link stays.
TEST(TableExport, ReadOnlyTargetsAndLinksAreTreatedAlike) {
  for (const char* ext : {".csv", ".xlsx"}) {
    const QString e = QString::fromLatin1(ext);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("real"));
    QDir(dir.path()).mkdir(QStringLiteral("links"));

    const QString readOnly = dir.filePath(QStringLiteral("real/ro") + e);
    PutFile(readOnly, "old");
    // On Unix, renaming a new file over this one needs write permission on the folder only, so the
    // file's own mode would not stop a replacement. The refusal has to come from an explicit
    // check.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup));
    try {
      WriteTable(readOnly, QStringLiteral("s"), Sample());
      ADD_FAILURE() << ext << ": a read-only file replaced";
    } catch (const FileError& error) {
      EXPECT_EQ(error.reason(), QStringLiteral("檔案是唯讀的")) << ext;
    }
    EXPECT_EQ(FileBytes(readOnly), QByteArray("old")) << ext;
    EXPECT_THROW(WriteTable(dir.filePath(QStringLiteral("real")), QStringLiteral("s"), Sample()),
                 FileError);

    // Through a link: the file it names is replaced and keeps its permissions.
    const QString real = dir.filePath(QStringLiteral("real/list") + e);
    PutFile(real, "old");
    // Owner only, which is narrower than the mode a new file commonly gets, so lost permissions
    // would show.
    ASSERT_TRUE(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner));
    const QString link = dir.filePath(QStringLiteral("links/list") + e);
    ASSERT_TRUE(QFile::link(real, link));
    WriteTable(link, QStringLiteral("s"), Sample());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), real) << ext;
    EXPECT_NE(FileBytes(real), QByteArray("old")) << ext;
    // Qt reports the rights of the current user beside those of the owner. The test owns the file,
    // so the User flags come back although only the Owner flags were set.
    EXPECT_EQ(QFile::permissions(real),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
        << ext;
    if (e == u".csv") {
      EXPECT_EQ(test::ReadCsvFile(link).size(), Sample().rows.size() + 1);
    } else {
      EXPECT_EQ(ReadXlsxCells(link).at({1, 1}), QStringLiteral("王小明"));
    }
    // A link to a file not there yet makes the file.
    const QString later = dir.filePath(QStringLiteral("real/later") + e);
    const QString dangling = dir.filePath(QStringLiteral("links/later") + e);
    ASSERT_TRUE(QFile::link(later, dangling));
    WriteTable(dangling, QStringLiteral("s"), Sample());
    EXPECT_TRUE(QFileInfo(dangling).isSymLink()) << ext;
    EXPECT_FALSE(FileBytes(later).isEmpty()) << ext;

    // Exact lists, so a temporary file left in either folder by any of the writes above, the
    // refused ones included, fails here.
    EXPECT_EQ(Entries(dir.filePath(QStringLiteral("real"))),
              QStringList({QStringLiteral("later") + e, QStringLiteral("list") + e,
                           QStringLiteral("ro") + e}));
    EXPECT_EQ(Entries(dir.filePath(QStringLiteral("links"))),
              QStringList({QStringLiteral("later") + e, QStringLiteral("list") + e}));
  }
}

TEST(TableExport, AnXlsxCellHoldsAtMost32767Characters) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("x.xlsx"));
  ExportTable t = Sample();
  // Exactly at the limit, with a different last character so that a text cut by one would be
  // noticed.
  t.rows[1][2] = QString(kXlsxCellLimit - 1, u'長') + u'尾';
  WriteTable(path, QStringLiteral("s"), t);
  EXPECT_EQ(ReadXlsxCells(path).at({2, 2}), t.rows[1][2]);

  const QByteArray before = FileBytes(path);
  // One character over the limit. The message counts from one and includes the header row, so
  // rows[1][2] is row 3, column C.
  t.rows[1][2] += u'多';
  try {
    WriteTable(path, QStringLiteral("s"), t);
    ADD_FAILURE() << "an over-long text written";
  } catch (const FileError& e) {
    EXPECT_EQ(e.reason(),
              QStringLiteral("第 3 列 C 欄（備註）有 32768 個字，超過 XLSX 一格最多的 32767 個字"));
  }
  // The over-long text is refused without touching the file of the previous, successful write.
  EXPECT_TRUE(FileBytes(path) == before);
  EXPECT_EQ(Entries(dir.path()), QStringList({QStringLiteral("x.xlsx")}));
  // CSV has no such limit.
  WriteTable(dir.filePath(QStringLiteral("x.csv")), QStringLiteral("s"), t);
  EXPECT_EQ(test::ReadCsvFile(dir.filePath(QStringLiteral("x.csv")))[2][2], t.rows[1][2]);
}

TEST(TableExport, XlsxKeepsTextsThatLookLikeEscapes) {
  // XLSX reads _xHHHH_ as the character with that hex code, so a literal "_x0041_" stored as it is
  // would come back as "A". The list also has near misses, such as two digits or a capital X,
  // escapes sharing an underscore, and a real control character next to the text of its own
  // escape.
  const QStringList texts = {
      QStringLiteral("_x0041_"),   QStringLiteral("前_x4e2D_後"),   QStringLiteral("_x005F_"),
      QStringLiteral("__x0041__"), QStringLiteral("_x0041_x0042_"), QStringLiteral("_x41_"),
      QStringLiteral("_X0041_"),   QStringLiteral("a\x01_x0001_b"),
  };
  ExportTable t;
  t.headers = {QStringLiteral("_x0048_")};
  for (const QString& text : texts) t.rows.push_back({text});
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("x.xlsx"));
  WriteTable(path, QStringLiteral("s"), t);
  const auto cells = ReadXlsxCells(path);
  EXPECT_EQ(cells.at({0, 0}), t.headers[0]);
  for (qsizetype r = 0; r < texts.size(); ++r) {
    EXPECT_EQ(cells.at({static_cast<int>(r + 1), 0}), texts[r]) << qPrintable(texts[r]);
  }
}

TEST(TableExport, XlsxColumnsFitTheirTextsWrapLongOnesAndHoldDates) {
  ExportTable t;
  t.headers = {QStringLiteral("員工編號"), QStringLiteral("姓名"), QStringLiteral("備註"),
               QStringLiteral("到職日期(西元)"), QStringLiteral("到職日期")};
  // One kind fewer than the headers: the last column has no entry and is expected to be treated as
  // text.
  t.kinds = {ColumnKind::Text, ColumnKind::Text, ColumnKind::Text, ColumnKind::GregorianDate};
  t.rows = {
      {QStringLiteral("0001"), QStringLiteral("王小明"), QStringLiteral("第一行\n第二行"),
       QStringLiteral("2015/07/01"), QStringLiteral("104/07/01")},
      {QStringLiteral("0002"), QStringLiteral("Lee"), QString(70, u'備'),
       QStringLiteral("20160230"), QStringLiteral("105/02/30")},
      {QStringLiteral("0003"), QString(), QStringLiteral("短"), QStringLiteral("1900/01/01"),
       QString()},
      {QStringLiteral("0004"), QString(), QStringLiteral("短"), QStringLiteral("2016/02/30"),
       QString()},
  };
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("x.xlsx"));
  WriteTable(path, QStringLiteral("s"), t);
  const test::XlsxSheet sheet = test::ReadXlsxSheet(path);

  // The longest line, a wide character counting two, and room for the edges; within bounds.
  // The file holds the width with the cell padding the spreadsheet adds (under one unit).
  std::map<int, int> widths;
  // The cast drops the fraction that the padding adds, leaving whole units to compare.
  for (const auto& [column, width] : sheet.widths) widths[column] = static_cast<int>(width);
  // Column 0: four wide characters count 8, plus 2 for the edges, gives 10. Column 4: "104/07/01"
  // counts 9 and beats its header's 8, giving 11. Column 2: 70 wide characters would need 142 and
  // are held at 60.
  EXPECT_EQ(widths, (std::map<int, int>{{0, 10}, {1, 8}, {2, 60}, {3, 16}, {4, 11}}));

  const auto cell = [&](int r, int c) { return sheet.cells.at({r, c}); };
  EXPECT_TRUE(cell(1, 2).wraps);  // several lines
  EXPECT_TRUE(cell(2, 2).wraps);  // wider than its column
  EXPECT_FALSE(cell(3, 2).wraps);
  EXPECT_FALSE(cell(1, 1).wraps);

  // A cell becomes a date only if its text names a real day. 30 February does not exist, so both
  // spellings of it stay text, unchanged.
  const struct {
    int row;
    bool date;
    const char* text;
  } dates[] = {{1, true, "2015/07/01"},
               {2, false, "20160230"},
               {3, true, "1900/01/01"},
               {4, false, "2016/02/30"}};
  for (const auto& d : dates) {
    EXPECT_EQ(cell(d.row, 3).date, d.date) << d.text;
    EXPECT_EQ(cell(d.row, 3).text, QString::fromUtf8(d.text));
  }
  EXPECT_FALSE(cell(1, 4).date);  // a column not marked stays text
  // The column's kind applies to the rows, not to its header.
  EXPECT_FALSE(cell(0, 3).date);
}

}  // namespace
}  // namespace hx
