#include "common/text_file.h"

#include "common/big5.h"

#include <QFile>
#include <QStringDecoder>

namespace hx {
namespace {

QString DecodeText(const QByteArray& bytes) {
  // Stateless, so that a sequence cut off at the end counts as an error; the default flags
  // drop an initial byte order mark.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  if (std::optional<QString> big5 = big5::Decode(bytes)) return *big5;
  return big5::DecodeLossy(bytes);
}

QStringList SplitLines(const QString& text, int maxLines) {
  QStringList lines;
  const qsizetype n = text.size();
  qsizetype start = 0;
  while (start < n && (maxLines < 0 || lines.size() < maxLines)) {
    qsizetype end = start;
    while (end < n && text[end] != u'\r' && text[end] != u'\n') ++end;
    lines.append(text.mid(start, end - start));
    if (end + 1 < n && text[end] == u'\r' && text[end + 1] == u'\n') ++end;
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::optional<QStringList> ReadTextLines(const QString& path, int maxLines) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return SplitLines(DecodeText(bytes), maxLines);
}

}  // namespace hx
