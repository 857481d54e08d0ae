#pragma once

#include "app/startup.h"
#include "companion/companion.h"

// The import of the maintenance window without a window, for scripts: the file is read and
// judged, the plan printed one line per row and issue, and written unless --dry-run.
namespace hx {

// The options of the batch import and how many values each takes.
const std::vector<std::pair<QString, int>>& ImportOptionCounts();
extern const char kImportUsage[];

// Exit status: 0 done (or, with --dry-run, a plan that could be written), 1 refused or
// failed (file, plan or database), 2 a usage error.
int RunImportBatch(AppSession& session, const companion::Arguments& a);

}  // namespace hx
