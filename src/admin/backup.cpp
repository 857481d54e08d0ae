/*
 * Copies a SQLite database into a new file, and puts such a copy back over a live database. Both
 * directions run through CopyPages, which moves the pages between two Db handles, and IntegrityOf,
 * whose answer must be exactly "ok". A backup is built under a temporary name and reaches its
 * target only by a rename, after the check and a flush. A restore judges the source first, then
 * overwrites the database in place, or falls back on the backup path when there is no database
 * file. Failures leave as AdminError.
 */
#include "admin/backup.h"

#include "admin/schema_version.h"
#include "admin/texts.h"
#include "data/database_error.h"
#include "data/sqlite_connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace hx::admin {
namespace {

// Owns one SQLite handle. Copying is deleted because two owners would close the handle twice;
// OpenSource can still return a Db by value, as the object is built directly in the caller's
// variable.
class Db {
 public:
  Db(const QString& path, int flags, int busyTimeoutMs) {
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite usually hands out a handle even when opening fails, and it holds the detailed
      // message. It must be closed here, since the destructor does not run for a constructor that
      // throws.
      const QString why =
          db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
      sqlite3_close(db_);
      db_ = nullptr;
      throw AdminError(Tr("cannot open %1: %2", "無法開啟 %1：%2").arg(path, why));
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* get() const { return db_; }
  QString error() const { return QString::fromUtf8(sqlite3_errmsg(db_)); }

 private:
  sqlite3* db_ = nullptr;
};

// Gives "ok" for a sound database and otherwise the problems joined by "; ". SQLite's own failures
// come back as text too, so callers need a single comparison with "ok".
QString IntegrityOf(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  QStringList lines;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) {
    return QString::fromUtf8(sqlite3_errmsg(db));
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  }
  // An error after some rows is appended, so a check that broke off can't read as plain "ok".
  if (rc != SQLITE_DONE) lines << QString::fromUtf8(sqlite3_errmsg(db));
  sqlite3_finalize(st);
  return lines.join(QStringLiteral("; "));
}

// Copies every page of `from` into `to` in one step: one read transaction on `from`, one
// write transaction on `to`. Waits for locks up to busyTimeoutMs. Returns the pages.
int CopyPages(sqlite3* to, sqlite3* from, const QString& what, int busyTimeoutMs) {
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  // The backup API leaves the error of a failed init in the destination's handle, not the
  // source's.
  if (!b) throw AdminError(what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(to)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
  int rc;
  while (true) {
    rc = sqlite3_backup_step(b, -1);
    if (rc == SQLITE_DONE) break;
    // The deadline is looked at only after a step has failed, so one attempt is made even with a
    // time-out of 0.
    if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    break;
  }
  // Has to be read before the finish call, which frees b and rolls back an unfinished write to the
  // destination.
  const int pages = sqlite3_backup_pagecount(b);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    // Extended result codes are on for these handles, so the low byte is compared:
    // SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5, SQLITE_BUSY.
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
      throw AdminError(what + Tr(": the database stayed locked by another program's write; "
                                 "nothing was changed, try again",
                                 "：資料庫一直被其他程式的寫入鎖住；沒有任何變更，請稍後再試"));
    }
    throw AdminError(what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errstr(rc)));
  }
  return pages;
}

// A directory is flushed to make a rename in it durable; it can only be opened for reading, hence
// the two sets of flags.
void SyncPath(const QString& path, bool directory) {
  const int fd = ::open(QFile::encodeName(path).constData(),
                        (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    if (fd >= 0) ::close(fd);
    throw AdminError(Tr("cannot flush %1 to disk", "無法將 %1 寫入磁碟").arg(path));
  }
  ::close(fd);
}

// Compares the paths with symbolic links resolved. A path that does not exist yet matches nothing,
// which is the usual case for a new backup target.
bool SameFile(const QString& a, const QString& b) {
  const QFileInfo fa(a), fb(b);
  return fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath();
}

Db OpenSource(const QString& path, int busyTimeoutMs) {
  if (!QFileInfo(path).isFile()) {
    throw AdminError(Tr("there is no database file %1", "找不到資料庫檔案 %1").arg(path));
  }
  // Read-write (never created) so that the WAL index can be used; read-only where this
  // user may not write there.
  try {
    return Db(path, SQLITE_OPEN_READWRITE, busyTimeoutMs);
  } catch (const AdminError&) {
    return Db(path, SQLITE_OPEN_READONLY, busyTimeoutMs);
  }
}

}  // namespace

int BackupSqlite(const QString& database, const QString& target, int busyTimeoutMs) {
  if (SameFile(database, target)) {
    throw AdminError(Tr("the backup cannot be the database itself", "備份檔不能是資料庫本身"));
  }
  const QFileInfo targetInfo(target);
  const QString dir = targetInfo.absolutePath();
  if (!QFileInfo(dir).isDir()) {
    throw AdminError(Tr("there is no folder %1", "找不到資料夾 %1").arg(dir));
  }
  // The temporary file lies in the target's own folder because rename() replaces a file atomically
  // only within one file system. For target hx.db and random number 42 the name is
  // .hx.db.0000002a.tmp.
  const QString temp =
      dir + QStringLiteral("/.%1.%2.tmp")
                .arg(targetInfo.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
  auto removeTemp = [&] {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
      QFile::remove(temp + QLatin1String(suffix));
  };
  int pages = 0;
  try {
    {
      // The inner block closes both handles before the flush and the rename, so what SQLite does
      // on closing still happens under the temporary name.
      Db source = OpenSource(database, busyTimeoutMs);
      Db copy(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE,
              busyTimeoutMs);
      pages = CopyPages(copy.get(), source.get(), Tr("backup", "備份"), busyTimeoutMs);
      const QString integrity = IntegrityOf(copy.get());
      if (integrity != QLatin1String("ok")) {
        throw AdminError(Tr("the copy fails its integrity check: %1", "備份檔未通過完整性檢查：%1")
                             .arg(integrity));
      }
    }
    SyncPath(temp, false);
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
      throw AdminError(Tr("cannot write %1: %2", "無法寫入 %1：%2")
                           .arg(target, QString::fromLocal8Bit(strerror(errno))));
    }
    SyncPath(dir, true);
  } catch (...) {
    removeTemp();
    throw;
  }
  // The main file has been renamed by now, so this clears only side files left under the temporary
  // name.
  removeTemp();
  return pages;
}

void RestoreSqlite(const QString& source, const QString& database, const QString& keptCopy,
                   int busyTimeoutMs) {
  if (SameFile(source, database)) {
    throw AdminError(Tr("the backup is the database itself", "備份檔就是資料庫本身"));
  }
  {
    Db backup = OpenSource(source, busyTimeoutMs);
    const QString integrity = IntegrityOf(backup.get());
    if (integrity != QLatin1String("ok")) {
      throw AdminError(
          Tr("the backup %1 fails its integrity check: %2", "備份檔 %1 未通過完整性檢查：%2")
              .arg(source, integrity));
    }
  }
  try {
    sqlite::Connection check(source, busyTimeoutMs);
    const int version = schema::InstalledVersion(check);
    // Version 0 stands for a file without this program's schema, which would otherwise replace the
    // site's data.
    if (version == 0) {
      throw AdminError(Tr("%1 holds no HX40210 database", "%1 不是 HX40210 的資料庫").arg(source));
    }
    if (version > schema::kSchemaVersion) {
      throw AdminError(Tr("the backup's schema version %1 is newer than this tool's (%2)",
                          "備份檔的結構版本 %1 比本工具（%2）新")
                           .arg(version)
                           .arg(schema::kSchemaVersion));
    }
  } catch (const DatabaseError& e) {
    throw AdminError(source + QStringLiteral(": ") + e.message());
  }
  // Without a database file there is nothing to overwrite or keep, so keptCopy is not used here.
  if (!QFileInfo(database).isFile()) {
    BackupSqlite(source, database, busyTimeoutMs);
    return;
  }
  if (!keptCopy.isEmpty()) BackupSqlite(database, keptCopy, busyTimeoutMs);
  Db from = OpenSource(source, busyTimeoutMs);
  Db to(database, SQLITE_OPEN_READWRITE, busyTimeoutMs);
  CopyPages(to.get(), from.get(), Tr("restore", "還原"), busyTimeoutMs);
  // The copying transaction has ended by now, so an error here concerns content that is already in
  // place.
  const QString integrity = IntegrityOf(to.get());
  if (integrity != QLatin1String("ok")) {
    throw AdminError(Tr("the restored database fails its integrity check: %1",
                        "還原後的資料庫未通過完整性檢查：%1")
                         .arg(integrity));
  }
}

}  // namespace hx::admin
