#pragma once

#include <QString>
#include <QVector>

#include <Qt>

namespace hx {

// One column of a grid header format such as "<員工姓名       |<職稱    ".
struct GridColumnFormat {
  QString header;           // as written, trailing blanks included (they set the width)
  Qt::Alignment alignment;  // "<" left, "^" centre, ">" right
};

QVector<GridColumnFormat> ParseGridFormat(const QString& format);

}  // namespace hx
