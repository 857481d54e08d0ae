#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <utility>
#include <vector>

// What the suite's companion programs (the print program and the code-table editor) share:
// they live in EXEFILE/, a sibling of the client's bin/, and read the client's connect.TXT.
class QWidget;

namespace hx {
class DatabaseError;
}

namespace hx::companion {

// The client's program folder bin/ (no trailing "/") for a companion started as `argv0`.
// The folder of argv0 as it was started counts, without following links, so a link named
// HX57110.EXE in some suite's EXEFILE/ works on that suite; a bare name (found through PATH)
// falls back to the folder of the program file.
QString SuiteProgramFolder(const QString& argv0, const QString& programFileFolder);

// Base name of argv0 in upper case, without a final ".EXE": "/x/EXEFILE/hx57110.exe" gives
// "HX57110".
QString ProgramName(const QString& argv0);

// Command-line arguments split into options ("--name" and the values that follow it) and
// the rest, the four start-up arguments as the suite passes them.
struct Arguments {
  QStringList startup;
  // Each option with its values, in order, e.g. {"--add", "99", "新職稱"}.
  std::vector<QStringList> options;
  // Options that were not known, or known but short of values.
  QString error;

  bool has(const QString& name) const;
  // Values of the last `name`; empty when absent.
  QStringList values(const QString& name) const;
};

// `valueCounts` maps each known option to how many values follow it.
Arguments ParseArguments(const QStringList& args,
                         const std::vector<std::pair<QString, int>>& valueCounts);

// Locale, font and Qt's own texts in Chinese (standard buttons, print dialogs) as the
// client sets them, for a program that shows text.
void PrepareApplication();

// Shows `window` in the middle of its screen's work area, made smaller first where it would
// not fit there, title bar and frame included.
void ShowPlaced(QWidget& window);

// One line of a batch command's output (UTF-8), to stdout or stderr.
void PrintLine(std::FILE* to, const QString& text);
// A database error of a batch command, as the windows' box would say it.
void PrintDatabaseError(const DatabaseError& e);

}  // namespace hx::companion
