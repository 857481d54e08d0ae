#pragma once

#include <QString>

// Backups of a SQLite database through SQLite's online backup API: consistent while the
// application server and the clients keep writing, since the copy is read in one read
// transaction (in WAL mode writers go on meanwhile; in rollback-journal mode they wait for
// it, up to their busy time-out). Locks held by other programs are waited for up to
// busyTimeoutMs.
namespace hx::admin {

// Copies `database` to `target`: written beside it under a temporary name, checked
// (integrity_check), flushed to disk, then renamed over `target`, so that `target` is
// either the old file or the whole new copy. Returns the pages copied. Throws AdminError.
int BackupSqlite(const QString& database, const QString& target, int busyTimeoutMs);

// Brings `database` back to the content of the backup `source`. The backup is checked
// first (integrity, an HX40210 schema no newer than this program's). The database may be
// in use: the content is replaced in one write transaction of the backup API, so every
// connected program sees either the old content or the restored one, never a mixture,
// and a writer in the middle of a transaction makes the restore wait for it, then give
// up with an error, leaving the database unchanged. The content replaced is first copied
// to `keptCopy` (when not empty). Throws AdminError.
void RestoreSqlite(const QString& source, const QString& database, const QString& keptCopy,
                   int busyTimeoutMs);

}  // namespace hx::admin
