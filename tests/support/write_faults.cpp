/*
 * Provokes genuine write errors from the kernel instead of simulating them. One class mounts a
 * tiny tmpfs and fills it with a filler file; the other lowers the process's file size limit for
 * its own lifetime. Both undo their change in the destructor, so the failure ends with the scope.
 * A test looks at mounted() before it calls fill(), and the free functions at the end set up and
 * read back the files under test.
 */
#include "support/write_faults.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace hx::test {
namespace {

const char kFiller[] = ".filler";

}  // namespace

FullFolder::FullFolder() {
  if (!dir_.isValid()) {
    skipReason_ = QStringLiteral("no temporary folder");
    return;
  }
  const QByteArray where = QFile::encodeName(dir_.path());
  // Mounted over the temporary folder itself, so path() stays valid. 256k is only 64 pages of 4096
  // bytes, which keeps filling quick.
  if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") !=
      0) {
    skipReason_ = QStringLiteral("cannot mount a tmpfs (needs root): %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  mounted_ = true;
}

FullFolder::~FullFolder() {
  // Runs before dir_ is destroyed, so the folder is no longer a mount point when it is removed.
  // MNT_DETACH works even while a file there is still open.
  if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

void FullFolder::fill(qint64 room) {
  ASSERT_TRUE(mounted_);
  QFile filler(filePath(QString::fromLatin1(kFiller)));
  // Unbuffered, so that each write reaches the file system and a short count shows at once that it
  // is full.
  ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  const QByteArray page(4096, 'f');
  while (filler.write(page) == page.size()) {
  }
  // Cutting the filler's end frees whole pages only: with 4096-byte pages, a room of 5000 frees
  // one page. A room larger than the filler empties it.
  ASSERT_TRUE(filler.resize(std::max<qint64>(0, filler.size() - room)));
  filler.close();
}

QStringList FullFolder::entries() const {
  QStringList names = QDir(path()).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  names.removeAll(QString::fromLatin1(kFiller));
  return names;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  // Without this the signal ends the process instead of failing the write.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &savedAction_);
  ::getrlimit(RLIMIT_FSIZE, &saved_);
  // Keeps the hard limit and lowers only the soft one, which the destructor may raise again
  // without privileges.
  rlimit limit = saved_;
  limit.rlim_cur = bytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0) << std::strerror(errno);
}

// The limit goes back first: the other way round, a write in between could still meet the low
// limit with the signal active again.
FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  ::sigaction(SIGXFSZ, &savedAction_, nullptr);
}

// A file that cannot be opened and an empty one give the same result.
QByteArray FileBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void PutFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
  ASSERT_EQ(f.write(bytes), bytes.size());
  // QFile buffers small writes, so a lack of space may show only here.
  ASSERT_TRUE(f.flush());
}

}  // namespace hx::test
