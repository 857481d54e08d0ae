#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace hx {

// Reads up to `maxLines` lines of a text file, as UTF-8 or, when the bytes are not
// valid UTF-8, as Big5. Lines end at CR, LF or CRLF. nullopt when the file cannot be read.
std::optional<QStringList> ReadTextLines(const QString& path, int maxLines);

}  // namespace hx
