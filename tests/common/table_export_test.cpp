#include "common/table_export.h"
#include "common/file_error.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>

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

// RFC 4180 records of a CSV text.
std::vector<QStringList> ParseCsv(const QString& text) {
  std::vector<QStringList> records;
  QStringList record;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == QLatin1Char('"')) {
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
          field += c;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == QLatin1Char(',')) {
      record << field;
      field.clear();
    } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
      record << field;
      field.clear();
      records.push_back(record);
      record.clear();
      ++i;
    } else {
      field += c;
    }
  }
  EXPECT_TRUE(field.isEmpty() && record.isEmpty()) << "the last record ends with CRLF";
  return records;
}

// What a spreadsheet shows of a CSV field: the guard quote is its own.
QString Guarded(const QString& text) {
  const bool formula = !text.isEmpty() && QStringLiteral("=+-@").contains(text.front());
  return formula ? QLatin1Char('\'') + text : text;
}

TEST(TableExport, CsvReadsBackCellForCell) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("out.csv"));
  const ExportTable t = Sample();
  WriteTable(path, QStringLiteral("員工"), t);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  const auto records = ParseCsv(QString::fromUtf8(bytes.mid(3)));
  ASSERT_EQ(records.size(), t.rows.size() + 1);
  EXPECT_EQ(records[0], t.headers);
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    ASSERT_EQ(records[r + 1].size(), t.rows[r].size());
    for (qsizetype c = 0; c < t.rows[r].size(); ++c) {
      EXPECT_EQ(records[r + 1][c], Guarded(t.rows[r][c])) << r << "," << c;
    }
  }
}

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

// The cells of the first sheet of a workbook, by (row, column), read from its XML.
std::map<std::pair<int, int>, QString> ReadSheet(const QString& path) {
  const auto unzip = [&](const char* member) {
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QString::fromLatin1(member)});
    EXPECT_TRUE(p.waitForFinished(10000));
    return p.readAllStandardOutput();
  };
  QStringList shared;
  QXmlStreamReader strings(unzip("xl/sharedStrings.xml"));
  while (!strings.atEnd()) {
    if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == u"t") {
      // OOXML writes control characters as _xHHHH_.
      QString text = strings.readElementText();
      static const QRegularExpression escaped(QStringLiteral("_x([0-9A-F]{4})_"));
      for (auto m = escaped.match(text); m.hasMatch(); m = escaped.match(text)) {
        text.replace(m.capturedStart(), m.capturedLength(),
                     QChar(static_cast<char16_t>(m.captured(1).toUShort(nullptr, 16))));
      }
      shared << text;
    }
  }
  std::map<std::pair<int, int>, QString> cells;
  QXmlStreamReader sheet(unzip("xl/worksheets/sheet1.xml"));
  QString ref;
  QString type;
  while (!sheet.atEnd()) {
    if (sheet.readNext() != QXmlStreamReader::StartElement) continue;
    if (sheet.name() == u"c") {
      ref = sheet.attributes().value(QStringLiteral("r")).toString();
      type = sheet.attributes().value(QStringLiteral("t")).toString();
    } else if (sheet.name() == u"v" || sheet.name() == u"f") {
      EXPECT_EQ(sheet.name(), u"v") << "no formula in " << ref.toStdString();
      EXPECT_EQ(type, QStringLiteral("s")) << "a string cell at " << ref.toStdString();
      const QString v = sheet.readElementText();
      qsizetype i = 0;
      int col = 0;
      while (i < ref.size() && ref[i].isLetter()) col = col * 26 + (ref[i++].unicode() - 'A' + 1);
      const int row = ref.mid(i).toInt();
      cells[{row - 1, col - 1}] = shared.value(v.toInt());
    }
  }
  return cells;
}

TEST(TableExport, XlsxReadsBackCellForCellAsText) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("員工.xlsx"));
  const ExportTable t = Sample();
  WriteTable(path, QStringLiteral("員工"), t);
  const auto cells = ReadSheet(path);
  std::size_t expected = 0;
  for (qsizetype c = 0; c < t.headers.size(); ++c) {
    EXPECT_EQ(cells.at({0, static_cast<int>(c)}), t.headers[c]);
    ++expected;
  }
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    for (qsizetype c = 0; c < t.rows[r].size(); ++c) {
      if (t.rows[r][c].isEmpty()) continue;
      const auto it = cells.find({static_cast<int>(r + 1), static_cast<int>(c)});
      ASSERT_NE(it, cells.end()) << r << "," << c;
      EXPECT_EQ(it->second, t.rows[r][c]) << r << "," << c;
      ++expected;
    }
  }
  EXPECT_EQ(cells.size(), expected);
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
  bool threw = false;
  try {
    WriteTable(path, QStringLiteral("s"), Sample());
  } catch (const FileError&) {
    threw = true;
  }
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  if (threw) {
    EXPECT_EQ(f.readAll(), QByteArray("old"));
  }
}

}  // namespace
}  // namespace hx
