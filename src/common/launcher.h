#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace hx {

// The argument list a companion receives for the argument text of RunAndWait: the text is
// cut at every single blank, so two blanks in a row stand for an empty argument
// ("A001  B1 Y" gives "A001", "", "B1", "Y"). No text gives no arguments at all.
QStringList CompanionArguments(const std::optional<QString>& arguments);

// Starts the program at `path` (not searched in PATH) with the caller's environment and
// current folder, and returns true once it has ended; its exit code is not used. The exit is
// polled every 100 ms; between polls pending non-input events (timers, repaints) are
// processed when a QCoreApplication exists, so the windows stay painted but take no input.
// Returns false at once, with no message, when the program cannot be started.
bool RunAndWait(const QString& path, const std::optional<QString>& arguments = std::nullopt);

// Starts the example player programFolder + "scplayer.exe" for the recording of `code` in
// programFolder + "../EXE/語音/", without waiting. Does nothing when the recording is
// missing; a player that cannot be started is ignored.
void PlayExample(const QString& programFolder, const QString& code);

}  // namespace hx
