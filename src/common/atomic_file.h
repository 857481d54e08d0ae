#pragma once

#include <QString>

#include <memory>

class QIODevice;

namespace hx {

// A file that replaces its target whole or not at all. It is written into a temporary file
// in the target's folder; commit() checks that every write reached the file, syncs it to the
// disk, closes it and only then renames it over the target in one step. Until then, and
// after any failure, the old file stays as it was; the temporary file is removed unless
// committed. Failures throw FileError naming the path the caller gave.
//
// The rule for targets, the same for every file the suite writes:
// - a symbolic link is written through: the file it names is replaced in that file's
//   folder and the link stays;
// - an existing file that is read-only (no write permission, for root too) is refused, as
//   is a folder or anything else that is not a plain file;
// - a replaced file keeps its permissions; a new one gets 0666 less the umask.
class AtomicFile {
 public:
  explicit AtomicFile(const QString& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The file finally replaced: `path` with symbolic links followed.
  const QString& target() const { return target_; }
  // The temporary file, for a writer that opens a path itself; it must have closed the file
  // before commit().
  const QString& tempPath() const { return temp_; }
  // The temporary file as a write-only device, for a writer that takes one; a failed write
  // is kept and makes commit() fail.
  QIODevice& device();
  // Writes all of `bytes` to the temporary file.
  void write(const QByteArray& bytes);
  void commit();

  // Throws FileError(path, reason) after removing the temporary file.
  [[noreturn]] void fail(const QString& reason);

 private:
  class Device;
  QString path_;
  QString target_;
  QString temp_;
  int fd_ = -1;
  std::unique_ptr<Device> device_;
  bool committed_ = false;
};

// What a system error code means for a file being written, in words for the user.
QString FileErrorReason(int error);

}  // namespace hx
