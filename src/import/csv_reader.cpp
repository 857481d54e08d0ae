/*
 * Turns the bytes of a CSV file into a Sheet in two steps: the whole text is decoded first, then
 * one loop over its characters cuts it into fields and records. ReadCsvFile loads the bytes and
 * hands them to ReadCsv. The loop's state is the open field, the open row and whether the next
 * character starts a field; endField and endRecord close the first two and leave them empty for
 * what follows.
 */
#include "import/csv_reader.h"

#include "common/big5.h"
#include "common/file_error.h"

#include <QFile>
#include <QStringDecoder>

namespace hx::import {
namespace {

// Only the guard itself goes: '=1+1 becomes =1+1, while 'abc and a lone ' stay as they are.
bool Guarded(const QString& field) {
  if (field.size() < 2 || field.front() != u'\'') return false;
  const QChar c = field.at(1);
  return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

bool HasText(const SheetRow& row) {
  for (const SheetCell& c : row.cells) {
    if (!c.text.isEmpty()) return true;
  }
  return false;
}

}  // namespace

Sheet ReadCsv(const QByteArray& bytes, const QString& path) {
  Sheet sheet;
  sheet.format = SourceFormat::Csv;
  QString text;
  QByteArray body = bytes;
  const bool bom = body.startsWith("\xEF\xBB\xBF");
  if (bom) body.remove(0, 3);
  // Stateless makes a sequence cut off at the end of the bytes an error, instead of being held
  // back for a next call.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  text = utf8.decode(body);
  if (!utf8.hasError()) {
    sheet.encoding = QStringLiteral("UTF-8");
  } else if (bom) {
    // The mark promises UTF-8, so Big5 is not tried: it could turn a damaged file into wrong text.
    throw FileError(path, QStringLiteral("檔案開頭標明 UTF-8，內容卻不是有效的 UTF-8 文字"));
  } else if (std::optional<QString> big5 = big5::Decode(body)) {
    text = std::move(*big5);
    sheet.encoding = QStringLiteral("Big5");
  } else {
    throw FileError(path, QStringLiteral("不是 UTF-8 或 Big5 的文字檔"));
  }

  SheetRow row;
  row.number = 1;
  QString field;
  int record = 1;
  const auto endField = [&] {
    if (Guarded(field)) field.remove(0, 1);
    row.cells.push_back(SheetCell{std::move(field), std::nullopt});
    field = QString();
  };
  const auto endRecord = [&] {
    endField();
    // A record with only empty fields is dropped but keeps its number: when record 3 is blank, the
    // next row is number 4.
    if (HasText(row)) sheet.rows.push_back(std::move(row));
    row = SheetRow();
    row.number = ++record;
  };

  const qsizetype n = text.size();
  qsizetype i = 0;
  bool atFieldStart = true;
  while (i < n) {
    const QChar c = text.at(i);
    // A quote opens a quoted field only as its first character; in ab"c it is plain text.
    if (atFieldStart && c == u'"') {
      // A quoted field runs to the quote that is not doubled.
      const int startRecord = record;
      ++i;
      bool closed = false;
      while (i < n) {
        const QChar q = text.at(i);
        if (q == u'"') {
          if (i + 1 < n && text.at(i + 1) == u'"') {
            field += u'"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        field += q;
        ++i;
      }
      if (!closed) {
        throw FileError(path,
                        QStringLiteral("第 %1 列有一個引號開頭的欄位沒有結束").arg(startRecord));
      }
      atFieldStart = false;
      continue;
    }
    atFieldStart = false;
    if (c == u',') {
      endField();
      atFieldStart = true;
      ++i;
    } else if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') {
      endRecord();
      atFieldStart = true;
      i += 2;
    } else if (c == u'\n') {
      endRecord();
      atFieldStart = true;
      ++i;
    } else {
      // A CR without LF lands here too, as text.
      field += c;
      ++i;
    }
  }
  // Closes a last record that has no line break. After a final line break nothing is pending, so
  // no extra row arises; a final comma still yields its empty last field.
  if (!atFieldStart || !row.cells.empty() || !field.isEmpty()) endRecord();
  return sheet;
}

Sheet ReadCsvFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileError(path, QStringLiteral("無法開啟檔案：%1").arg(file.errorString()));
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw FileError(path, QStringLiteral("無法讀取檔案：%1").arg(file.errorString()));
  }
  return ReadCsv(bytes, path);
}

}  // namespace hx::import
