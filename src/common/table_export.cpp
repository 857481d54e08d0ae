/*
 * Writes a table of texts as CSV or XLSX; WriteTable chooses the writer by the ending of the path.
 * Both writers work through an AtomicFile and call commit() last, so an exception on the way never
 * reaches it. WriteCsv builds its lines from CsvField and hands them over in blocks. WriteXlsx
 * checks text lengths first, then fills a libxlsxwriter workbook cell by cell, sets the column
 * widths and closes it onto the temporary path. AppendCsvField applies the rules of CsvField to
 * UTF-8 bytes, so the two have to change together.
 */
#include "common/table_export.h"

#include "common/atomic_file.h"
#include "common/file_error.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace hx {

ExportFormat ExportFormatFor(const QString& path) {
  return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? ExportFormat::Csv
                                                                   : ExportFormat::Xlsx;
}

QString CsvField(const QString& text) {
  QString field = text;
  if (!field.isEmpty()) {
    const QChar first = field.front();
    // The apostrophe goes in before the quoting test and so ends up inside the quotes: =A1,B1
    // becomes "'=A1,B1". A negative number is treated alike: -5 becomes '-5.
    if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') ||
        first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r')) {
      field.prepend(QLatin1Char('\''));
    }
  }
  const bool quote = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
                     field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
  if (!quote) return field;
  // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
  // a"b becomes "a""b".
  field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + field + QLatin1Char('"');
}

// Searching bytes is enough, because in UTF-8 an ASCII byte never occurs inside a longer
// character. `out` is only appended to; separators and line ends are up to the caller.
void AppendCsvField(std::string_view text, std::string& out) {
  const bool formula =
      !text.empty() && (text.front() == '=' || text.front() == '+' || text.front() == '-' ||
                        text.front() == '@' || text.front() == '\t' || text.front() == '\r');
  const bool quote = text.find_first_of(",\"\n\r") != std::string_view::npos;
  if (quote) out += '"';
  if (formula) out += '\'';
  if (!quote) {
    out.append(text);
    return;
  }
  // Each pass copies up to and including the next quote, then adds a second one; the last pass
  // copies the tail. A quote at the very end leaves `at` equal to the size, where substr still
  // gives an empty view instead of throwing.
  for (size_t at = 0;;) {
    const size_t q = text.find('"', at);
    out.append(text.substr(at, q == std::string_view::npos ? std::string_view::npos : q - at + 1));
    if (q == std::string_view::npos) break;
    out += '"';  // doubled
    at = q + 1;
  }
  out += '"';
}

namespace {

QByteArray CsvLine(const QStringList& cells) {
  QStringList fields;
  fields.reserve(cells.size());
  for (const QString& c : cells) fields << CsvField(c);
  return (fields.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}

}  // namespace

void WriteCsv(const QString& path, const ExportTable& table) {
  AtomicFile file(path);
  // The byte-order mark makes spreadsheet programs read the file as UTF-8.
  QByteArray bytes("\xEF\xBB\xBF");
  bytes += CsvLine(table.headers);
  for (const QStringList& row : table.rows) {
    bytes += CsvLine(row);
    // Handing over at 64 KiB keeps memory bounded for long tables. The test follows a whole row,
    // so a block may be larger by up to that row.
    if (bytes.size() >= (1 << 16)) {
      file.write(bytes);
      bytes.clear();
    }
  }
  // Writes what is left since the last block; for a small table this is everything, mark and
  // headers included.
  file.write(bytes);
  file.commit();
}

QString XlsxEscaped(const QString& text) {
  if (!text.contains(QLatin1String("_x"), Qt::CaseInsensitive)) return text;
  // The lookahead leaves all but the first `_` unconsumed, so two sequences sharing an underscore
  // are both escaped: _x0041_x0042_ becomes _x005F_x0041_x005F_x0042_.
  static const QRegularExpression escape(QStringLiteral("_(?=x[0-9A-Fa-f]{4}_)"));
  QString out = text;
  return out.replace(escape, QStringLiteral("_x005F_"));
}

namespace {

constexpr double kMinWidth = 8;
// Also the limit in NeedsWrap: a text too wide for the widest column is wrapped.
constexpr double kMaxWidth = 60;

bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Width of the longest line, wide characters counting two.
int TextWidth(const QString& text) {
  int widest = 0;
  int line = 0;
  // Whole code points, so a surrogate pair is measured once and can match the last range of
  // IsWide. CR LF resets the line twice, which does no harm.
  for (const char32_t c : text.toUcs4()) {
    if (c == U'\n' || c == U'\r') {
      line = 0;
      continue;
    }
    line += IsWide(c) ? 2 : 1;
    widest = std::max(widest, line);
  }
  return widest;
}

bool NeedsWrap(const QString& text) {
  return text.contains(u'\n') || text.contains(u'\r') || TextWidth(text) > kMaxWidth;
}

// "A", "B", … "Z", "AA": the column as a spreadsheet names it.
QString ColumnName(qsizetype column) {
  QString name;
  // Base 26 without a zero digit, hence the n - 1. Column 27 starts with n = 28: 27 % 26 = 1 gives
  // B, then n = 1 gives A in front, so "AB".
  for (qsizetype n = column + 1; n > 0; n = (n - 1) / 26) {
    name.prepend(QChar(u'A' + static_cast<char16_t>((n - 1) % 26)));
  }
  return name;
}

// nullopt makes the caller write the text as a string cell, as for 2023/02/30 or 1899/12/31.
std::optional<lxw_datetime> GregorianDateCell(const QString& text) {
  if (text.size() != 10) return std::nullopt;
  const QDate d = QDate::fromString(text, QStringLiteral("yyyy/MM/dd"));
  // Spreadsheet dates start in 1900.
  if (!d.isValid() || d.year() < 1900) return std::nullopt;
  return lxw_datetime{d.year(), d.month(), d.day(), 0, 0, 0.0};
}

}  // namespace

double XlsxColumnWidth(const QStringList& texts) {
  int widest = 0;
  for (const QString& t : texts) widest = std::max(widest, TextWidth(t));
  // Two units of margin are added before the bounds apply: no texts give 2, raised to 8; a width
  // of 20 gives 22; 59 gives 61, cut to 60.
  return std::clamp(widest + 2.0, kMinWidth, kMaxWidth);
}

void WriteXlsx(const QString& path, const QString& sheetName, const ExportTable& table) {
  // A cell that a spreadsheet cannot hold fails the export before a file is touched.
  const auto checkLength = [&](const QStringList& cells, std::size_t sheetRow) {
    for (qsizetype c = 0; c < cells.size(); ++c) {
      // Counts the text before XlsxEscaped lengthens it; exactly kXlsxCellLimit units still pass.
      if (cells[c].size() <= kXlsxCellLimit) continue;
      throw FileError(path, QStringLiteral("第 %1 列 %2 欄（%3）有 %4 個字，超過 XLSX 一格最多的 "
                                           "%5 個字")
                                .arg(sheetRow)
                                .arg(ColumnName(c), table.headers.value(c))
                                .arg(cells[c].size())
                                .arg(kXlsxCellLimit));
    }
  };
  checkLength(table.headers, 1);
  // Sheet rows count from 1 and the headers take the first, so rows[0] is reported as row 2.
  for (std::size_t r = 0; r < table.rows.size(); ++r) checkLength(table.rows[r], r + 2);

  AtomicFile file(path);
  const QByteArray tempName = QFile::encodeName(file.tempPath());
  lxw_workbook* book = workbook_new(tempName.constData());
  if (!book) file.fail(QStringLiteral("無法建立活頁簿"));
  // A failure before the end drops the workbook unwritten.
  bool closed = false;
  // Declared after `file`, so on an exception the workbook is freed before the AtomicFile is
  // destroyed.
  const auto dropBook = qScopeGuard([&] {
    if (!closed) lxw_workbook_free(book);
  });
  lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName.toUtf8().constData());
  if (!sheet) file.fail(QStringLiteral("無法建立工作表「%1」").arg(sheetName));
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_format* wrap = workbook_add_format(book);
  format_set_text_wrap(wrap);
  format_set_align(wrap, LXW_ALIGN_VERTICAL_TOP);
  lxw_format* date = workbook_add_format(book);
  format_set_num_format(date, "yyyy/mm/dd");

  // `r` and `c` count from 0 as the library does; the message turns them into row r + 1 and a
  // column letter.
  const auto check = [&](lxw_error error, std::size_t r, qsizetype c) {
    if (error == LXW_NO_ERROR) return;
    file.fail(QStringLiteral("第 %1 列 %2 欄：%3")
                  .arg(r + 1)
                  .arg(ColumnName(c), QString::fromUtf8(lxw_strerror(error))));
  };
  const auto put = [&](std::size_t r, const QStringList& cells, lxw_format* format) {
    for (qsizetype c = 0; c < cells.size(); ++c) {
      const QString& text = cells[c];
      if (text.isEmpty()) continue;
      const auto row = static_cast<lxw_row_t>(r);
      const auto col = static_cast<lxw_col_t>(c);
      // Only the header call passes a format, so the title of a date column is never tried as a
      // date.
      if (!format && table.kindOf(c) == ColumnKind::GregorianDate) {
        if (std::optional<lxw_datetime> d = GregorianDateCell(text)) {
          check(worksheet_write_datetime(sheet, row, col, &*d, date), r, c);
          continue;
        }
      }
      // Always a string cell: a spreadsheet never evaluates it as a formula.
      lxw_format* f = format ? format : (NeedsWrap(text) ? wrap : nullptr);
      check(worksheet_write_string(sheet, row, col, XlsxEscaped(text).toUtf8().constData(), f), r,
            c);
    }
  };
  put(0, table.headers, bold);
  for (std::size_t r = 0; r < table.rows.size(); ++r) put(r + 1, table.rows[r], nullptr);

  for (qsizetype c = 0; c < table.headers.size(); ++c) {
    QStringList texts{table.headers[c]};
    // value(c) gives an empty text where a row is shorter than the headers, so such a row cannot
    // index out of range.
    for (const QStringList& row : table.rows) texts << row.value(c);
    check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                               XlsxColumnWidth(texts), nullptr),
          0, c);
  }
  worksheet_freeze_panes(sheet, 1, 0);

  // Cleared so that an error number left by an earlier call is not taken for the cause; it is read
  // back right after the close, before other calls can change it.
  errno = 0;
  const lxw_error error = workbook_close(book);
  const int systemError = errno;
  // workbook_close frees the workbook even when it fails. The flag must be set before file.fail
  // throws, or dropBook would free it a second time.
  closed = true;
  if (error != LXW_NO_ERROR) {
    // The library reports a failed write as a zip error; errno tells which.
    const bool io = error == LXW_ERROR_CREATING_XLSX_FILE || error == LXW_ERROR_CREATING_TMPFILE ||
                    error == LXW_ERROR_ZIP_FILE_OPERATION || error == LXW_ERROR_ZIP_CLOSE ||
                    error == LXW_ERROR_ZIP_FILE_ADD;
    file.fail(io && systemError != 0 ? FileErrorReason(systemError)
                                     : QString::fromUtf8(lxw_strerror(error)));
  }
  file.commit();
}

void WriteTable(const QString& path, const QString& sheetName, const ExportTable& table) {
  if (ExportFormatFor(path) == ExportFormat::Csv) {
    WriteCsv(path, table);
  } else {
    WriteXlsx(path, sheetName, table);
  }
}

}  // namespace hx
