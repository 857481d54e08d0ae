#include "common/split_token.h"

#include "common/message_service.h"

namespace hx {
namespace {

enum : unsigned { kKeepText = 1, kAnyCharacter = 2, kFromEnd = 4 };

// Index of the first (or last) character of `text` that is one of `set`; -1 when none is.
qsizetype IndexOfAny(const QString& text, const QString& set, bool fromEnd) {
  const qsizetype n = text.size();
  for (qsizetype k = 0; k < n; ++k) {
    const qsizetype i = fromEnd ? n - 1 - k : k;
    if (set.contains(text[i])) return i;
  }
  return -1;
}

}  // namespace

QString SplitToken(QString& text, const QString& delimiter, int options) {
  if (delimiter.isEmpty()) {
    ShowMessage(QStringLiteral("參考字串不可以空白！"), MessageIcon::Error);
    return {};
  }
  // The absolute value, without overflowing on the most negative int.
  const unsigned bits = options < 0 ? 0u - static_cast<unsigned>(options) : options;
  const bool fromEnd = bits & kFromEnd;

  qsizetype pos;
  qsizetype length;
  if (bits & kAnyCharacter) {
    pos = IndexOfAny(text, delimiter, fromEnd);
    length = 1;
  } else {
    pos = fromEnd ? text.lastIndexOf(delimiter) : text.indexOf(delimiter);
    length = delimiter.size();
  }

  QString token;
  QString rest;
  if (pos < 0) {
    token = text;
  } else if (fromEnd) {
    token = text.mid(pos + length);
    rest = text.left(pos);
  } else {
    token = text.left(pos);
    rest = text.mid(pos + length);
  }
  if (!(bits & kKeepText)) text = rest;
  return token;
}

}  // namespace hx
