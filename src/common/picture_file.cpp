#include "common/picture_file.h"

#include <QFile>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <thread>

namespace hx {
namespace {

// Larger than any photo; a file past it is no photo to show.
constexpr qint64 kMaxPictureBytes = 64 * 1024 * 1024;

}  // namespace

std::optional<QByteArray> ReadRegularFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  // Opening a FIFO would wait for its writer: look before opening.
  if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The name may have been replaced meanwhile: what was opened must be a regular file too.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxPictureBytes;
  QByteArray bytes;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || bytes.size() + n > kMaxPictureBytes) {
      ok = false;
    } else {
      bytes.append(buffer, n);
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

std::optional<QByteArray> ReadWithin(std::function<std::optional<QByteArray>()> read,
                                     std::chrono::milliseconds limit) {
  auto result = std::make_shared<std::promise<std::optional<QByteArray>>>();
  std::future<std::optional<QByteArray>> future = result->get_future();
  std::thread([result, read = std::move(read)] { result->set_value(read()); }).detach();
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

std::optional<QByteArray> ReadPictureFile(const QString& path, std::chrono::milliseconds limit) {
  if (path.isEmpty()) return std::nullopt;
  return ReadWithin([path] { return ReadRegularFile(path); }, limit);
}

}  // namespace hx
