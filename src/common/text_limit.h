#pragma once

#include <QString>

// Length limits of entry fields, kept on whole characters: a character outside the BMP (a
// surrogate pair) is never cut in half. Lengths are UTF-16 units, as the fields' limits
// and the database's NVARCHAR widths count them.
namespace hx {

// Removes every unpaired surrogate of `text` (what cutting a pair in half leaves); gives
// `cursor` moved with the text before it.
int DropUnpairedSurrogates(QString& text, int cursor);

// Multi-line texts are stored with Windows line breaks (CR LF) and edited with LF alone.
// `edited` with every line break as CR LF.
QString WithCrLf(const QString& edited);
// Length of `edited` once stored with CR LF.
qsizetype StoredLength(const QString& edited);

// Removes whole characters just before `cursor` (the text just typed or pasted) until the
// stored length of `text` is at most `limit`; gives the moved cursor.
int TrimBeforeCursor(QString& text, int cursor, qsizetype limit);

}  // namespace hx
