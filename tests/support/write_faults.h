#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>

// Real write failures for the tests of files written whole or not at all.
namespace hx::test {

// A folder on a small tmpfs of its own, which fill() makes full: writes there fail for want
// of space as on a full disk. Mounting needs root (CI runs the tests as root); elsewhere
// skipReason() says why there is none.
class FullFolder {
 public:
  FullFolder();
  ~FullFolder();
  FullFolder(const FullFolder&) = delete;
  FullFolder& operator=(const FullFolder&) = delete;

  bool mounted() const { return mounted_; }
  const QString& skipReason() const { return skipReason_; }
  QString path() const { return dir_.path(); }
  QString filePath(const QString& name) const { return dir_.filePath(name); }
  // Takes up the free space but `room` bytes (rounded to pages) with a filler file.
  void fill(qint64 room = 0);
  // The entries of the folder but the filler, sorted.
  QStringList entries() const;

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
  QString skipReason_;
};

// While it lives, no file of this process grows past `bytes`: a write beyond fails (EFBIG)
// in any folder and for any user, as a disk quota would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  struct sigaction savedAction_ {};
};

// The whole content of a file; an empty array for a missing one.
QByteArray FileBytes(const QString& path);

// Writes `bytes` to `path`, failing the test when it cannot.
void PutFile(const QString& path, const QByteArray& bytes);

}  // namespace hx::test
