#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace hx {

// Reads up to `maxLines` lines of a text file (all of them when `maxLines` is negative).
// The file is read as UTF-8 (a byte order mark dropped) when all of it is valid UTF-8, else
// as Big5; bytes that are neither stand as U+FFFD, one per byte. Lines end at CR, LF or
// CRLF; a last line without an end counts, an empty file has no lines.
// nullopt when the file does not exist or cannot be read.
std::optional<QStringList> ReadTextLines(const QString& path, int maxLines);

}  // namespace hx
