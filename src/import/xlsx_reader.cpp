/*
 * Turns the first sheet of a zipped XML workbook into rows of text cells, some with a date.
 * ReadXlsxFile drives it: the workbook part gives the first sheet's relationship id and the date
 * system, the relationships turn that id into a part path, and shared strings and cell styles are
 * loaded whole into tables. Only then is the sheet streamed, once, because its cells refer to both
 * tables by index. Problems found in the file are thrown as FileError.
 */
#include "import/xlsx_reader.h"

#include "common/file_error.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>
#include <memory>

namespace hx::import {
namespace {

// A part bigger than this is no sheet of employees but a damaged or hostile file.
constexpr zip_uint64_t kMaxPartSize = 512u * 1024u * 1024u;

// Gives 0 to 15, or -1 for any other character, which XlsxUnescaped takes to mean that the text is
// no escape.
int HexValue(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

// Owns the zip handle for its whole life; copying is deleted because two destructors would discard
// the same handle.
class Archive {
 public:
  explicit Archive(const QString& path) : path_(path) {
    int error = 0;
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive_) {
      zip_error_t e;
      zip_error_init_with_code(&e, error);
      const QString reason = QString::fromUtf8(zip_error_strerror(&e));
      // Must come after the copy into reason, since the message text belongs to the error object.
      zip_error_fini(&e);
      throw FileError(path, error == ZIP_ER_NOZIP || error == ZIP_ER_INCONS
                                ? QStringLiteral("不是 XLSX 活頁簿（%1）").arg(reason)
                                : QStringLiteral("無法開啟活頁簿：%1").arg(reason));
    }
  }
  // Discarding closes the archive without writing anything back.
  ~Archive() { zip_discard(archive_); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool has(const QString& name) const {
    return zip_name_locate(archive_, name.toUtf8().constData(), 0) >= 0;
  }

  // Returns a whole part unpacked. The buffer starts uninitialized, so it is handed out only once
  // the loop has filled every byte.
  QByteArray read(const QString& name) const {
    const QByteArray n = name.toUtf8();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive_, n.constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      throw FileError(path_, QStringLiteral("活頁簿缺少 %1").arg(name));
    }
    // Checked before the buffer is allocated, so an absurd stated size costs no memory.
    if (st.size > kMaxPartSize) {
      throw FileError(path_, QStringLiteral("活頁簿的 %1 過大").arg(name));
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive_, n.constData(), 0),
                                                           zip_fclose);
    if (!file) throw FileError(path_, QStringLiteral("無法讀取活頁簿的 %1").arg(name));
    QByteArray bytes(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    zip_int64_t done = 0;
    // One zip_fread may deliver less than was asked for, hence the loop.
    while (done < static_cast<zip_int64_t>(st.size)) {
      const zip_int64_t got = zip_fread(file.get(), bytes.data() + done,
                                        static_cast<zip_uint64_t>(bytes.size() - done));
      // Zero means the data ended before the stated size; without this exit the loop would never
      // finish.
      if (got <= 0) throw FileError(path_, QStringLiteral("無法讀取活頁簿的 %1").arg(name));
      done += got;
    }
    return bytes;
  }

 private:
  QString path_;
  zip_t* archive_ = nullptr;
};

// Always throws, so callers go on only when the XML was sound.
void Fail(const QString& path, const QString& part, const QXmlStreamReader& xml) {
  throw FileError(path, QStringLiteral("活頁簿的 %1 不是有效的 XML（第 %2 行：%3）")
                            .arg(part)
                            .arg(xml.lineNumber())
                            .arg(xml.errorString()));
}

// The text of a string item (<si> or <is>): its <t>, or its rich-text runs' <t>; phonetic
// guides (<rPh>) are no part of the text. The reader stands on the item's start.
QString StringItem(QXmlStreamReader& xml) {
  QString text;
  int phonetic = 0;
  // Counts open elements, the item itself being 1, so the loop ends exactly on the item's end tag
  // and the caller can read on from there.
  int depth = 1;
  while (depth > 0 && !xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      ++depth;
      if (xml.name() == u"rPh") {
        ++phonetic;
      } else if (xml.name() == u"t") {
        const QString t = xml.readElementText();
        // readElementText has already consumed the end tag, so the level added above is taken back
        // here.
        --depth;
        // Phonetic text is still read, to move the reader past it, but not kept.
        if (phonetic == 0) text += t;
      }
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
      if (xml.name() == u"rPh") --phonetic;
    }
  }
  // Runs are joined first, so an escape split between two runs is still recognized.
  return XlsxUnescaped(text);
}

// A part's path inside the archive from a relationship target relative to `base` ("xl/").
QString PartPath(const QString& base, const QString& target) {
  // A leading slash means the archive's root, and `base` is then ignored.
  if (target.startsWith(u'/')) return target.mid(1);
  QStringList parts = (base + target).split(u'/');
  QStringList out;
  for (const QString& p : parts) {
    // "xl/" with "../xl/styles.xml" drops the first "xl" and gives "xl/styles.xml"; a ".." at the
    // root has nothing to remove and is ignored.
    if (p == u"..") {
      if (!out.isEmpty()) out.removeLast();
    } else if (p != u"." && !p.isEmpty()) {
      out << p;
    }
  }
  return out.join(u'/');
}

// Targets are stored as full archive paths, ready for Archive::has and read. An empty
// sharedStrings or styles means that none was declared.
struct Relationships {
  QHash<QString, QString> byId;
  QString sharedStrings, styles;
};

Relationships ReadRelationships(const QString& path, const QByteArray& bytes) {
  Relationships rels;
  QXmlStreamReader xml(bytes);
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship") {
      const auto a = xml.attributes();
      const QString target =
          PartPath(QStringLiteral("xl/"), a.value(QLatin1String("Target")).toString());
      const QString type = a.value(QLatin1String("Type")).toString();
      rels.byId.insert(a.value(QLatin1String("Id")).toString(), target);
      // Only the end of the type is compared, because the URI before it differs between the
      // transitional and strict forms of the format.
      if (type.endsWith(u"/sharedStrings")) rels.sharedStrings = target;
      if (type.endsWith(u"/styles")) rels.styles = target;
    }
  }
  if (xml.hasError()) Fail(path, QStringLiteral("xl/_rels/workbook.xml.rels"), xml);
  return rels;
}

struct Workbook {
  // A relationship id to look up in Relationships::byId, not the sheet's name or number.
  QString firstSheetId;
  bool date1904 = false;
};

Workbook ReadWorkbook(const QString& path, const QByteArray& bytes) {
  Workbook book;
  QXmlStreamReader xml(bytes);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"workbookPr") {
      const QStringView v = xml.attributes().value(QLatin1String("date1904"));
      book.date1904 = v == u"1" || v == u"true";
    } else if (xml.name() == u"sheet" && book.firstSheetId.isEmpty()) {
      // Only the first sheet with an id gets here. The sheetId attribute has a different local
      // name and does not match.
      for (const QXmlStreamAttribute& a : xml.attributes()) {
        // r:id, whatever the prefix of the relationships namespace.
        if (a.name() == u"id") book.firstSheetId = a.value().toString();
      }
    }
  }
  if (xml.hasError()) Fail(path, QStringLiteral("xl/workbook.xml"), xml);
  return book;
}

// Cells refer to strings by position, so an empty item must be stored too or every later index
// would shift.
std::vector<QString> ReadSharedStrings(const QString& path, const QString& part,
                                       const QByteArray& bytes) {
  std::vector<QString> strings;
  QXmlStreamReader xml(bytes);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"sst") {
      const int count = xml.attributes().value(QLatin1String("uniqueCount")).toInt();
      // The stated count is only a hint for reserving memory; the upper limit keeps a damaged
      // count from asking for a huge block.
      if (count > 0 && count < 10'000'000) strings.reserve(static_cast<size_t>(count));
    } else if (xml.name() == u"si") {
      strings.push_back(StringItem(xml));
    }
  }
  if (xml.hasError()) Fail(path, part, xml);
  return strings;
}

// Built-in formats are used by id alone, without a format code in the styles part, so their ids
// have to be listed here.
bool IsBuiltinDateFormat(int id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58);
}

// Per cell style (xf) index: whether it shows a date.
std::vector<bool> ReadDateStyles(const QString& path, const QString& part,
                                 const QByteArray& bytes) {
  // Filled before it is needed, because the styles part places its number formats ahead of
  // cellXfs.
  QHash<int, bool> custom;
  std::vector<bool> styles;
  QXmlStreamReader xml(bytes);
  // The xf elements also occur under cellStyleXfs. Counting those would shift the indexes that
  // cells use.
  bool inCellXfs = false;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") inCellXfs = false;
    if (token != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"numFmt") {
      const auto a = xml.attributes();
      custom.insert(a.value(QLatin1String("numFmtId")).toInt(),
                    IsDateFormatCode(a.value(QLatin1String("formatCode")).toString()));
    } else if (xml.name() == u"cellXfs") {
      inCellXfs = true;
    } else if (inCellXfs && xml.name() == u"xf") {
      const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
      // A format the file defines itself takes precedence over the built-in list.
      styles.push_back(custom.contains(id) ? custom.value(id) : IsBuiltinDateFormat(id));
    }
  }
  if (xml.hasError()) Fail(path, part, xml);
  return styles;
}

// Column (from 0) and row (from 1) of a reference such as "AB12"; -1 when malformed.
std::pair<int, int> CellReference(QStringView ref) {
  int column = 0;
  qsizetype i = 0;
  while (i < ref.size() && ref[i] >= u'A' && ref[i] <= u'Z') {
    // Letters count from A = 1: "AB" gives 1, then 1 * 26 + 2 = 28, returned as column 27.
    column = column * 26 + (ref[i].unicode() - u'A' + 1);
    // 16384 is XFD, the last column of the format; stopping here also keeps a long run of letters
    // from overflowing the int.
    if (column > 16384) return {-1, -1};
    ++i;
  }
  // Both parts are required: "12" has no letters and "AB" no row.
  if (i == 0 || i == ref.size()) return {-1, -1};
  bool ok = false;
  const int row = ref.mid(i).toInt(&ok);
  if (!ok || row < 1) return {-1, -1};
  return {column - 1, row};
}

// A number as a spreadsheet shows it in the General format, near enough: an integral value
// without a decimal point or exponent.
QString NumberText(const QString& raw) {
  if (!raw.contains(u'E') && !raw.contains(u'e')) return raw;
  bool ok = false;
  const double v = raw.toDouble(&ok);
  // Below 1e15 a double holds whole numbers exactly and fits a qint64. "1.2E3" becomes "1200",
  // while "1.5E-3" is not whole and stays as written.
  if (ok && std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
    return QString::number(static_cast<qint64>(v));
  }
  return raw;
}

// Ten characters cover YYYY-MM-DD, so a time after it is dropped. Other text gives an invalid
// date, which the caller must test for.
QDate IsoDate(const QString& text) { return QDate::fromString(text.left(10), Qt::ISODate); }

}  // namespace

QString XlsxUnescaped(const QString& text) {
  if (!text.contains(QLatin1String("_x"))) return text;
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    // An escape is seven characters long, so the closing underscore at i + 6 must still lie inside
    // the text.
    if (text[i] == u'_' && i + 6 < n && text[i + 1] == u'x' && text[i + 6] == u'_') {
      int value = 0;
      bool hex = true;
      for (qsizetype k = i + 2; k < i + 6; ++k) {
        const int h = HexValue(text[k]);
        if (h < 0) {
          hex = false;
          break;
        }
        value = value * 16 + h;
      }
      if (hex) {
        out += QChar(static_cast<char16_t>(value));
        // Together with the loop's ++i this passes the whole escape: "_x005F_x0041_" yields an
        // underscore, then copies "x0041_" unchanged, and does not become "A".
        i += 6;
        continue;
      }
    }
    // After a failed match only one character is copied, so an escape starting further on is still
    // found: "_x00_x0041_" gives "_x00A".
    out += text[i];
  }
  return out;
}

// Scans for date letters that would really be shown. "[Red]0" has its d inside brackets only, so
// it is a number format.
bool IsDateFormatCode(const QString& code) {
  bool quoted = false;
  int bracket = 0;
  for (qsizetype i = 0; i < code.size(); ++i) {
    const QChar c = code[i];
    if (quoted) {
      if (c == u'"') quoted = false;
      continue;
    }
    if (c == u'"') {
      quoted = true;
    } else if (c == u'\\' || c == u'_' || c == u'*') {
      ++i;  // the next character is shown as it is, or is padding
    } else if (c == u'[') {
      ++bracket;
    } else if (c == u']') {
      if (bracket > 0) --bracket;
    } else if (bracket == 0) {
      // The letter m is not tested, as it stands for minutes as well as months; "h:mm" therefore
      // does not count as a date.
      const QChar l = c.toLower();
      if (l == u'y' || l == u'd' || l == u'e' || l == u'g') return true;
    }
  }
  return false;
}

QDate SerialDate(double serial, bool system1904) {
  const auto days = static_cast<qint64>(std::floor(serial));
  // Here serial 0 is the first day, so serial 1 is 2 January 1904.
  if (system1904) return QDate(1904, 1, 1).addDays(days);
  // Serial 60 is 29 February 1900, a day that never was; serial 1 is 1 January 1900.
  if (days < 1 || days == 60) return {};
  // The base moves by one day around the phantom date: 59 gives 28 February 1900 and 61 gives 1
  // March 1900.
  return QDate(1899, 12, days < 60 ? 31 : 30).addDays(days);
}

Sheet ReadXlsxFile(const QString& path) {
  const Archive zip(path);
  // Other zip-based files open without error, so this is where they are turned away.
  if (!zip.has(QStringLiteral("xl/workbook.xml"))) {
    throw FileError(path, QStringLiteral("不是 XLSX 活頁簿（缺少 xl/workbook.xml）"));
  }
  const Workbook book = ReadWorkbook(path, zip.read(QStringLiteral("xl/workbook.xml")));
  Relationships rels;
  if (zip.has(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
    rels = ReadRelationships(path, zip.read(QStringLiteral("xl/_rels/workbook.xml.rels")));
  }
  QString sheetPart = rels.byId.value(book.firstSheetId);
  // Reached when the relationships part is absent or does not know the id.
  if (sheetPart.isEmpty()) sheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
  if (!zip.has(sheetPart)) throw FileError(path, QStringLiteral("活頁簿沒有工作表"));

  // The usual names are tried when none was declared. If the part is absent too, its table stays
  // empty: a shared-string cell is then refused, and no number is read as a date.
  if (rels.sharedStrings.isEmpty()) rels.sharedStrings = QStringLiteral("xl/sharedStrings.xml");
  if (rels.styles.isEmpty()) rels.styles = QStringLiteral("xl/styles.xml");
  const std::vector<QString> strings =
      zip.has(rels.sharedStrings)
          ? ReadSharedStrings(path, rels.sharedStrings, zip.read(rels.sharedStrings))
          : std::vector<QString>();
  const std::vector<bool> dateStyles =
      zip.has(rels.styles) ? ReadDateStyles(path, rels.styles, zip.read(rels.styles))
                           : std::vector<bool>();

  Sheet sheet;
  sheet.format = SourceFormat::Xlsx;
  const QByteArray bytes = zip.read(sheetPart);
  QXmlStreamReader xml(bytes);
  SheetRow row;
  bool inRow = false;
  bool inData = false;
  // nextRow and nextColumn are the lowest positions still allowed. They also supply the position
  // when a row or cell carries no reference of its own.
  int nextRow = 1;
  int nextColumn = 0;
  // Always throws, and the code after each call relies on that. The line reported is that of the
  // XML, not the sheet's row.
  const auto bad = [&](const QString& what) {
    throw FileError(path, QStringLiteral("工作表第 %1 行：%2").arg(xml.lineNumber()).arg(what));
  };
  // Keeps the row only if some cell has text. Left-out rows leave a gap in the numbers, so
  // row.number, not the index in sheet.rows, identifies a row.
  const auto endRow = [&] {
    bool text = false;
    for (const SheetCell& c : row.cells) text = text || !c.text.isEmpty();
    if (text) sheet.rows.push_back(std::move(row));
    row = SheetRow();
    inRow = false;
  };
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::EndElement) {
      if (xml.name() == u"row" && inRow) endRow();
      if (xml.name() == u"sheetData") inData = false;
      continue;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"sheetData") {
      inData = true;
    } else if (inData && xml.name() == u"row") {
      row = SheetRow();
      const QStringView r = xml.attributes().value(QLatin1String("r"));
      // A malformed number reads as 0, which is below nextRow and so refused by the next check.
      row.number = r.isEmpty() ? nextRow : r.toInt();
      if (row.number < nextRow) bad(QStringLiteral("列的次序錯亂"));
      nextRow = row.number + 1;
      nextColumn = 0;
      inRow = true;
    } else if (inRow && xml.name() == u"c") {
      const auto a = xml.attributes();
      const QString type = a.value(QLatin1String("t")).toString();
      // A missing style attribute reads as 0, the first cell style.
      const int style = a.value(QLatin1String("s")).toInt();
      int column = nextColumn;
      if (a.hasAttribute(QLatin1String("r"))) {
        const auto [c, r] = CellReference(a.value(QLatin1String("r")));
        // The structured binding's r hides the row attribute above; a cell must name the row that
        // contains it.
        if (c < 0 || r != row.number)
          bad(QStringLiteral("儲存格位置「%1」不對").arg(a.value(QLatin1String("r"))));
        column = c;
      }
      if (column < nextColumn) bad(QStringLiteral("儲存格的次序錯亂"));
      nextColumn = column + 1;
      QString value;
      QString inline_;
      bool hasInline = false;
      // The cell's children: <v>, <is>, <f> (whose cached result is <v>).
      while (!xml.atEnd()) {
        const auto t = xml.readNext();
        if (t == QXmlStreamReader::EndElement && xml.name() == u"c") break;
        if (t != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"v") {
          value = xml.readElementText();
        } else if (xml.name() == u"is") {
          inline_ = StringItem(xml);
          hasInline = true;
        } else {
          // Skips the formula with its whole content, so its text is not mistaken for the result.
          xml.skipCurrentElement();
        }
      }
      SheetCell cell;
      if (type == u"s") {
        bool ok = false;
        // An empty or non-numeric value fails the conversion, so the unchecked vector access below
        // gets a valid index only.
        const qsizetype index = value.toLongLong(&ok);
        if (!ok || index < 0 || index >= static_cast<qsizetype>(strings.size())) {
          bad(QStringLiteral("共用字串編號「%1」不存在").arg(value));
        }
        cell.text = strings[static_cast<size_t>(index)];
      } else if (type == u"inlineStr") {
        // StringItem has already unescaped its text; a second pass would turn a literal "_x0041_"
        // into "A".
        cell.text = hasInline ? inline_ : XlsxUnescaped(value);
      } else if (type == u"str" || type == u"e") {
        cell.text = XlsxUnescaped(value);
      } else if (type == u"b") {
        cell.text = value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
      } else if (type == u"d") {
        const QDate d = IsoDate(value);
        if (d.isValid()) {
          cell.date = d;
          cell.text = d.toString(QStringLiteral("yyyy/MM/dd"));
        } else {
          cell.text = value;
        }
      } else if (!value.isEmpty()) {
        // A style index outside the table makes the cell a plain number, not an error.
        const bool isDate = style >= 0 && static_cast<size_t>(style) < dateStyles.size() &&
                            dateStyles[static_cast<size_t>(style)];
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok) bad(QStringLiteral("數值「%1」不是數字").arg(value));
        // With a date style in the 1900 system, 45292 becomes 2024/01/01. A serial without a date,
        // such as 60, stays a number.
        const QDate d = isDate ? SerialDate(number, book.date1904) : QDate();
        if (d.isValid()) {
          cell.date = d;
          cell.text = d.toString(QStringLiteral("yyyy/MM/dd"));
        } else {
          cell.text = NumberText(value);
        }
      }
      // The blank cell's column is already counted in nextColumn, so skipping it does not move the
      // cells after it.
      if (cell.text.isEmpty() && !cell.date) continue;
      // Pads the gap left by absent cells and never cuts, as columns only rise: after A, a cell in
      // D grows the row to 3 and lands at index 3.
      row.cells.resize(static_cast<size_t>(column));
      row.cells.push_back(std::move(cell));
    }
  }
  // The loop also ends on an XML error; without this test a truncated part would pass for a
  // shorter sheet.
  if (xml.hasError()) Fail(path, sheetPart, xml);
  return sheet;
}

}  // namespace hx::import
