/*
 * Reads exported CSV and XLSX files back as plain strings, and reports what is wrong as failures
 * of the running test. CSV text goes through a parser that works character by character. For a
 * workbook the shared strings are read first, because the cells of the sheet hold only indexes
 * into them; ReadXlsxRows then spreads the cells found over rows of equal length.
 */
#include "support/spreadsheet_files.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace hx::test {

std::vector<QStringList> ParseCsv(const QString& text) {
  std::vector<QStringList> records;
  QStringList record;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // Between quotes, commas and line ends are part of the field, so a,"b,""c""" gives the two
    // fields a and b,"c".
    if (quoted) {
      if (c == QLatin1Char('"')) {
        // A doubled quote stands for one quote; the second is skipped so that it does not end the
        // field.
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
      // Outside quotes, a CR or LF that is not part of a CRLF pair stays in the field.
      field += c;
    }
  }
  // Text after the last CRLF is reported here and is not among the returned records.
  EXPECT_TRUE(field.isEmpty() && record.isEmpty()) << "the last record ends with CRLF";
  return records;
}

std::vector<QStringList> ReadCsvFile(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "a byte-order mark";
  return ParseCsv(QString::fromUtf8(bytes.mid(3)));
}

std::map<std::pair<int, int>, QString> ReadXlsxCells(const QString& path) {
  const auto unzip = [&](const char* member) {
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QString::fromLatin1(member)});
    EXPECT_TRUE(p.waitForFinished(10000));
    return p.readAllStandardOutput();
  };
  QStringList shared;
  QXmlStreamReader strings(unzip("xl/sharedStrings.xml"));
  while (!strings.atEnd()) {
    // Cells refer to strings by position, so this relies on one t element for each shared string,
    // without formatted runs.
    if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == u"t") {
      // OOXML writes control characters as _xHHHH_.
      QString text = strings.readElementText();
      static const QRegularExpression escaped(QStringLiteral("_x([0-9A-F]{4})_"));
      // Decodes one escape at a time until none is left: _x000D_ becomes the character with code
      // 13.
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
      // The value comes in a child element, so the cell's reference and type are kept until it is
      // read.
      ref = sheet.attributes().value(QStringLiteral("r")).toString();
      type = sheet.attributes().value(QStringLiteral("t")).toString();
    } else if (sheet.name() == u"v" || sheet.name() == u"f") {
      EXPECT_EQ(sheet.name(), u"v") << "no formula in " << ref.toStdString();
      EXPECT_EQ(type, QStringLiteral("s")) << "a string cell at " << ref.toStdString();
      const QString v = sheet.readElementText();
      qsizetype i = 0;
      // Letters count in base 26 with A as 1: AB12 gives column 1 * 26 + 2 = 28 and row 12, stored
      // under {11, 27}.
      int col = 0;
      while (i < ref.size() && ref[i].isLetter()) col = col * 26 + (ref[i++].unicode() - 'A' + 1);
      const int row = ref.mid(i).toInt();
      cells[{row - 1, col - 1}] = shared.value(v.toInt());
    }
  }
  // Also catches empty output from unzip, which the XML reader takes as a document that ends too
  // early.
  EXPECT_FALSE(sheet.hasError()) << sheet.errorString().toStdString();
  return cells;
}

std::vector<QStringList> ReadXlsxRows(const QString& path, int columns) {
  std::vector<QStringList> rows;
  for (const auto& [at, text] : ReadXlsxCells(path)) {
    const auto [row, column] = at;
    EXPECT_LT(column, columns) << "a cell beyond the last column";
    // EXPECT_LT does not stop the loop, so a cell beyond the width is skipped before it would
    // index past the row.
    if (column >= columns) continue;
    // Rows without cells do not occur in the map: when row 3 follows row 0, rows 1 and 2 are added
    // empty.
    while (static_cast<int>(rows.size()) <= row) {
      QStringList empty;
      for (int c = 0; c < columns; ++c) empty << QString();
      rows.push_back(empty);
    }
    rows[static_cast<size_t>(row)][column] = text;
  }
  return rows;
}

QString CsvGuarded(const QString& text) {
  // front() needs a text that is not empty. A leading =, +, - or @ gets the quote, so -5 becomes
  // '-5.
  const bool formula = !text.isEmpty() && QStringLiteral("=+-@").contains(text.front());
  return formula ? QLatin1Char('\'') + text : text;
}

}  // namespace hx::test
