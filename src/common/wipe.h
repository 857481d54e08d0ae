#pragma once

#include <QByteArray>
#include <QString>

namespace hx {

// Overwrites the characters of `text` with zeros, then empties it. A buffer shared with
// another copy is only let go (zeroing it would first detach a fresh copy and leave the
// shared one as it was): whoever holds the last copy wipes it.
void Wipe(QString& text);
void Wipe(QByteArray& bytes);

}  // namespace hx
