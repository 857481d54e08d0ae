#pragma once

#include "import/sheet.h"

#include <QByteArray>
#include <QString>

// CSV as RFC 4180 writes it, read leniently: records end in CRLF or LF, a quoted field may
// hold commas, quotes written twice and line breaks. The text is UTF-8 (with or without a
// byte-order mark) when its bytes are valid UTF-8, else Big5.
namespace hx::import {

// The sheet of CSV bytes. A field that the export guarded against formulas (a ' before a
// leading =, +, -, @, tab or CR) loses that '. Throws FileError, naming `path`, for bytes
// that are neither UTF-8 nor Big5 and for a quoted field that never ends.
Sheet ReadCsv(const QByteArray& bytes, const QString& path = QString());

// The same, of a file. Throws FileError also when the file cannot be read.
Sheet ReadCsvFile(const QString& path);

}  // namespace hx::import
