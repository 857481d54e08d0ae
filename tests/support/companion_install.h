#pragma once

#include "support/test_db.h"

#include <QString>
#include <QStringList>

namespace hx::test {

// Path of a program of the build tree's EXEFILE/.
QString BuiltCompanion(const QString& name);

// Puts the built program `target` into the installation's EXEFILE/ under `name`, as a link,
// so that it runs on that installation's connect.TXT.
void LinkCompanion(const TempInstall& install, const QString& name, const QString& target);

// EXEFILE/`name` as a script that runs the built `target` under the script's own name with
// its arguments followed by `extra`: the suite's start, then a batch command.
void WrapCompanion(const TempInstall& install, const QString& name, const QString& target,
                   const QStringList& extra);

struct RunResult {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs `program` with `args` to its end, with QT_QPA_PLATFORM=offscreen.
RunResult RunProgram(const QString& program, const QStringList& args);

// Grants `programCode` to the fixture user A001's group.
void GrantProgram(const TempInstall& install, const QString& programCode);

}  // namespace hx::test
