#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace hx {

// How long the window waits for a picture file before it shows no picture.
inline constexpr std::chrono::milliseconds kPictureReadLimit{1000};

// The bytes of a picture file, for display. Only a regular file is read (a FIFO, a device
// or a directory never is), and the reading runs on a thread of its own: when it has not
// finished within `limit` (a dead network share), the caller gets nullopt at once and the
// reading is left to finish or hang by itself. nullopt also when there is no such file or it
// cannot be read.
std::optional<QByteArray> ReadPictureFile(const QString& path,
                                          std::chrono::milliseconds limit = kPictureReadLimit);

// Runs `read` on a thread of its own and waits at most `limit` for its result.
std::optional<QByteArray> ReadWithin(std::function<std::optional<QByteArray>()> read,
                                     std::chrono::milliseconds limit);

// The reading itself, on the calling thread: a regular file only, opened without waiting.
std::optional<QByteArray> ReadRegularFile(const QString& path);

}  // namespace hx
