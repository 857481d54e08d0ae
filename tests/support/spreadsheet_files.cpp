/*
 * Turns exported CSV and XLSX files back into strings that tests can compare. CSV text goes
 * through a character-by-character parser; a workbook's members are unpacked by the external unzip
 * program and their XML is streamed. ReadXlsxSheet collects the shared strings and the cell
 * formats before the sheet itself, because a cell holds only indexes into them, and the simpler
 * workbook readers reduce its result. Failed checks are reported without ending the read, so a
 * caller still gets a value back.
 */
#include "support/spreadsheet_files.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace hx::test {

// Walks the text once, with `quoted` telling whether commas and line breaks are data or
// separators. The text "x,y",z and CRLF gives one record of two fields, x,y and z.
std::vector<QStringList> ParseCsv(const QString& text) {
  std::vector<QStringList> records;
  QStringList record;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == QLatin1Char('"')) {
        // Inside quotes a doubled quote is one literal quote, and the second is skipped so that it
        // does not end the quoting: "a""b" gives a"b.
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
      // Only the pair CR LF ends a record; a lone CR or LF falls through to the last branch and
      // stays in the field.
      record << field;
      field.clear();
      records.push_back(record);
      record.clear();
      ++i;
    } else {
      field += c;
    }
  }
  // Right after a CRLF both are empty. Leftover text here belongs to a record without its
  // terminator, which is not in the result.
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

namespace {

// With -p the member's bytes go to standard output, without file names mixed in. The wait is
// limited to ten seconds.
QByteArray Unzip(const QString& path, const char* member) {
  QProcess p;
  p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QString::fromLatin1(member)});
  EXPECT_TRUE(p.waitForFinished(10000));
  return p.readAllStandardOutput();
}

// OOXML's _xHHHH_ stands for the character HHHH, read once from left to right, so that
// _x005F_x0041_ is the text _x0041_.
QString Unescaped(const QString& text) {
  static const QRegularExpression escaped(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
  QString out;
  qsizetype at = 0;
  // The search goes on behind each match, so a decoded character is never read again: in
  // _x005F_x0041_ the first seven characters become an underscore, and the remaining x0041_ no
  // longer matches.
  for (auto it = escaped.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    out += text.mid(at, m.capturedStart() - at);
    out += QChar(static_cast<char16_t>(m.captured(1).toUShort(nullptr, 16)));
    at = m.capturedEnd();
  }
  return out + text.mid(at);
}

struct CellFormat {
  QString numberFormat;
  bool wraps = false;
};

// The result is indexed by a cell's s attribute. Only xf elements inside cellXfs may be counted:
// cellStyleXfs holds xf elements too, and they would shift the indexes.
std::vector<CellFormat> CellFormats(const QString& path) {
  QXmlStreamReader xml(Unzip(path, "xl/styles.xml"));
  std::map<int, QString> numberFormats;
  std::vector<CellFormat> formats;
  bool inCellXfs = false;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    // Has to come before the next line, which skips every token but a start element.
    if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") inCellXfs = false;
    if (token != QXmlStreamReader::StartElement) continue;
    const auto attr = [&](const char* name) {
      return xml.attributes().value(QString::fromLatin1(name)).toString();
    };
    if (xml.name() == u"numFmt") {
      numberFormats[attr("numFmtId").toInt()] = attr("formatCode");
    } else if (xml.name() == u"cellXfs") {
      inCellXfs = true;
    } else if (inCellXfs && xml.name() == u"xf") {
      // An id without a numFmt element, such as a built-in format, gets an empty format code here.
      formats.push_back({numberFormats[attr("numFmtId").toInt()], false});
    } else if (inCellXfs && xml.name() == u"alignment" && !formats.empty()) {
      // alignment is nested in its xf, so it describes the format added last.
      formats.back().wraps = attr("wrapText") == u"1";
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return formats;
}

}  // namespace

XlsxSheet ReadXlsxSheet(const QString& path) {
  QStringList shared;
  QXmlStreamReader strings(Unzip(path, "xl/sharedStrings.xml"));
  while (!strings.atEnd()) {
    // Relies on each shared string having a single t element, so that a position in this list is
    // the index a cell gives.
    if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == u"t") {
      shared << Unescaped(strings.readElementText());
    }
  }
  const std::vector<CellFormat> formats = CellFormats(path);
  XlsxSheet out;
  QXmlStreamReader sheet(Unzip(path, "xl/worksheets/sheet1.xml"));
  QString ref;
  QString type;
  CellFormat format;
  while (!sheet.atEnd()) {
    if (sheet.readNext() != QXmlStreamReader::StartElement) continue;
    const auto attr = [&](const char* name) {
      return sheet.attributes().value(QString::fromLatin1(name)).toString();
    };
    if (sheet.name() == u"col") {
      // One col element covers a range counted from 1: min 2 and max 4 set the keys 1, 2 and 3.
      for (int c = attr("min").toInt(); c <= attr("max").toInt(); ++c) {
        out.widths[c - 1] = attr("width").toDouble();
      }
    } else if (sheet.name() == u"c") {
      ref = attr("r");
      type = attr("t");
      const auto s = static_cast<size_t>(attr("s").toInt());
      // A cell without an s attribute uses format 0. An index past the list gives an empty format,
      // so a number cell with it is reported below as not being a date.
      format = s < formats.size() ? formats[s] : CellFormat{};
    } else if (sheet.name() == u"v" || sheet.name() == u"f") {
      EXPECT_EQ(sheet.name(), u"v") << "no formula in " << ref.toStdString();
      const QString v = sheet.readElementText();
      qsizetype i = 0;
      // Column letters are digits in base 26 with A as 1: AB12 gives 1 * 26 + 2 = 28 and row 12,
      // stored under (11, 27).
      int col = 0;
      while (i < ref.size() && ref[i].isLetter()) col = col * 26 + (ref[i++].unicode() - 'A' + 1);
      const int row = ref.mid(i).toInt();
      XlsxCell cell;
      cell.wraps = format.wraps;
      if (type == u"s") {
        cell.text = shared.value(v.toInt());
      } else if ((type.isEmpty() || type == u"n") && format.numberFormat == u"yyyy/mm/dd") {
        // Day 1 is 1900-01-01 and the (absent) 1900-02-29 is day 60.
        const int serial = v.toInt();
        // toInt yields 0 for a text such as 45000.5, so converting back exposes a value with a
        // time of day.
        EXPECT_EQ(QString::number(serial), v) << "a whole day at " << ref.toStdString();
        cell.date = true;
        // Two base days step over the absent leap day: 59 counts from 1899-12-31 to 1900-02-28,
        // and 61 from 1899-12-30 to 1900-03-01.
        cell.text = QDate(1899, 12, serial < 60 ? 31 : 30)
                        .addDays(serial)
                        .toString(QStringLiteral("yyyy/MM/dd"));
      } else {
        ADD_FAILURE() << "a string or date cell at " << ref.toStdString() << ", not type "
                      << type.toStdString() << " in format " << format.numberFormat.toStdString();
      }
      out.cells[{row - 1, col - 1}] = cell;
    }
  }
  EXPECT_FALSE(sheet.hasError()) << sheet.errorString().toStdString();
  return out;
}

std::map<std::pair<int, int>, QString> ReadXlsxCells(const QString& path) {
  std::map<std::pair<int, int>, QString> cells;
  for (const auto& [at, cell] : ReadXlsxSheet(path).cells) cells[at] = cell.text;
  return cells;
}

// Cells arrive in row order, so rows are added as they are reached. A gap between used rows
// becomes rows of empty cells, while empty rows after the last cell do not appear.
std::vector<QStringList> ReadXlsxRows(const QString& path, int columns) {
  std::vector<QStringList> rows;
  for (const auto& [at, text] : ReadXlsxCells(path)) {
    const auto [row, column] = at;
    EXPECT_LT(column, columns) << "a cell beyond the last column";
    // The check above does not stop the test, so the cell is skipped to keep the index below in
    // range.
    if (column >= columns) continue;
    while (static_cast<int>(rows.size()) <= row) {
      QStringList empty;
      for (int c = 0; c < columns; ++c) empty << QString();
      rows.push_back(empty);
    }
    rows[static_cast<size_t>(row)][column] = text;
  }
  return rows;
}

// The text =1+1 becomes '=1+1; an empty text, or one with another first character, is returned
// unchanged.
QString CsvGuarded(const QString& text) {
  const bool formula = !text.isEmpty() && QStringLiteral("=+-@").contains(text.front());
  return formula ? QLatin1Char('\'') + text : text;
}

}  // namespace hx::test
