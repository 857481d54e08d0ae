/*
 * Replaces a file in one step by writing a temporary file beside it and renaming that over the
 * target. The constructor settles the real target, its permissions and the temporary file; data
 * then goes through write() or device(), and commit() syncs, closes and renames. Errors from the
 * inner device are remembered until commit() looks at them. Whichever way it ends, fd_ and temp_
 * record what is still left to close or remove.
 */
#include "common/atomic_file.h"

#include "common/file_error.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hx {

// Writes straight to the descriptor, keeping the first error for commit().
class AtomicFile::Device : public QIODevice {
 public:
  // Borrows the descriptor; AtomicFile closes it.
  explicit Device(int fd) : fd_(fd) {}
  int error() const { return error_; }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  // The first error sticks and later writes are refused, so a gap cannot be followed by more data.
  // A short write is continued: if 4 of 10 bytes go out, the next call starts at data + 4 with 6
  // left.
  qint64 writeData(const char* data, qint64 len) override {
    if (error_ != 0) return -1;
    qint64 done = 0;
    while (done < len) {
      const ssize_t n = ::write(fd_, data + done, static_cast<size_t>(len - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return -1;
      }
      done += n;
    }
    return done;
  }

 private:
  int fd_;
  int error_ = 0;
};

QString FileErrorReason(int error) {
  switch (error) {
    case ENOSPC:
      return QStringLiteral("磁碟空間不足");
    case EDQUOT:
      return QStringLiteral("超過磁碟配額");
    case EFBIG:
      return QStringLiteral("檔案超過可寫入的大小");
    case EACCES:
    case EPERM:
      return QStringLiteral("沒有寫入這個資料夾的權限");
    case EROFS:
      return QStringLiteral("磁碟是唯讀的");
    case ENOENT:
      return QStringLiteral("資料夾不存在");
    case ENOTDIR:
      return QStringLiteral("路徑中有不是資料夾的部分");
    case EISDIR:
      return QStringLiteral("這是一個資料夾");
    case ENAMETOOLONG:
      return QStringLiteral("檔名太長");
    case EIO:
      return QStringLiteral("磁碟讀寫錯誤");
    default:
      return QString::fromLocal8Bit(std::strerror(error));
  }
}

namespace {

// Stops links that point at each other. A chain of 40 links is still followed; a 41st is refused.
constexpr int kMaxLinks = 40;

}  // namespace

AtomicFile::AtomicFile(const QString& path) : path_(path) {
  QFileInfo info(path);
  for (int depth = 0; info.isSymLink(); ++depth) {
    if (depth == kMaxLinks) throw FileError(path_, QStringLiteral("符號連結的層次太多"));
    info.setFile(info.symLinkTarget());
  }
  // Made absolute now, so a later change of the working folder does not move the target.
  target_ = info.absoluteFilePath();
  const QByteArray target = QFile::encodeName(target_);

  mode_t mode = 0;
  struct stat st {};
  if (::stat(target.constData(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw FileError(path_, FileErrorReason(EISDIR));
    if (!S_ISREG(st.st_mode)) throw FileError(path_, QStringLiteral("這不是一般的檔案"));
    // The permission bits count for root too, who could replace anything.
    if ((st.st_mode & 0222) == 0 || ::access(target.constData(), W_OK) != 0) {
      throw FileError(path_, QStringLiteral("檔案是唯讀的"));
    }
    // Keeps the permission bits and drops the file type: 0100644 becomes 0644.
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    throw FileError(path_, FileErrorReason(errno));
  } else {
    // The umask can be read just by setting it, so it is put back at once. With a mask of 022 a
    // new file gets 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  // Hidden, and named after the target so that one left by a crash tells what it was.
  QByteArray name = QFile::encodeName(info.fileName()).left(64);
  // The same folder means the same file system, which rename() needs to replace the target in one
  // step.
  QByteArray pattern = QFile::encodeName(info.absolutePath()) + "/." + name + ".XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw FileError(path_, FileErrorReason(errno));
  // mkostemp has written the chosen name over the X's in pattern.
  temp_ = QFile::decodeName(pattern);
  // mkostemp creates the file with mode 0600, so the wanted mode is set here. A constructor that
  // throws gets no destructor call, hence fail(), which cleans up by itself.
  if (::fchmod(fd_, mode) != 0) fail(FileErrorReason(errno));
}

AtomicFile::~AtomicFile() {
  device_.reset();
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.isEmpty()) ::unlink(QFile::encodeName(temp_).constData());
}

void AtomicFile::fail(const QString& reason) {
  device_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(QFile::encodeName(temp_).constData());
  // Cleared so that the destructor does not unlink the name a second time.
  temp_.clear();
  throw FileError(path_, reason);
}

QIODevice& AtomicFile::device() {
  if (!device_) {
    device_ = std::make_unique<Device>(fd_);
    // Unbuffered, so no bytes are still waiting when commit() asks for the error.
    device_->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  return *device_;
}

void AtomicFile::write(const QByteArray& bytes) {
  if (device().write(bytes) != bytes.size()) fail(FileErrorReason(device_->error()));
}

void AtomicFile::commit() {
  // Catches a failed write whose result the user of device() did not look at.
  if (device_ && device_->error() != 0) fail(FileErrorReason(device_->error()));
  device_.reset();
  // A file system may report a failed write only now.
  if (::fsync(fd_) != 0 && errno != EINVAL) fail(FileErrorReason(errno));
  const int fd = fd_;
  // Given up before close(), so that neither fail() nor the destructor closes the same number
  // twice.
  fd_ = -1;
  if (::close(fd) != 0) fail(FileErrorReason(errno));
  const QByteArray temp = QFile::encodeName(temp_);
  if (::rename(temp.constData(), QFile::encodeName(target_).constData()) != 0) {
    fail(FileErrorReason(errno));
  }
  // Set after the rename and not earlier: until then the destructor must still remove the
  // temporary file.
  committed_ = true;
  // The rename itself reaches the disk with the folder; the file is complete either way.
  const int folder = ::open(QFile::encodeName(QFileInfo(target_).absolutePath()).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // From here on nothing throws, since the target has already been replaced.
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace hx
