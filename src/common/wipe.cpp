#include "common/wipe.h"

#include <cstring>

namespace hx {
namespace {

// Zeroing through a volatile pointer: the compiler may not drop stores to memory about to
// be freed.
void Zero(void* data, std::size_t size) {
  auto* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace

void Wipe(QString& text) {
  if (text.isDetached() && text.capacity() > 0) {
    // data() on an unshared string does not copy; the whole allocation is cleared,
    // including what an earlier, longer value left behind the current end.
    Zero(text.data(), static_cast<std::size_t>(text.capacity()) * sizeof(QChar));
  }
  text = QString();
}

void Wipe(QByteArray& bytes) {
  if (bytes.isDetached() && bytes.capacity() > 0) {
    Zero(bytes.data(), static_cast<std::size_t>(bytes.capacity()));
  }
  bytes = QByteArray();
}

}  // namespace hx
