#pragma once

#include <QString>

namespace hx {

// Takes the token before the first `delimiter` off the front of `text`.
// Options (bit set, absolute value used): 1 leave `text` unchanged, 2 every character
// of `delimiter` is a delimiter, 4 search from the end.
// An empty delimiter shows "參考字串不可以空白！" and returns an empty token.
QString SplitToken(QString& text, const QString& delimiter = QStringLiteral(" "), int options = 0);

}  // namespace hx
