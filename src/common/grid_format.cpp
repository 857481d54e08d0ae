/*
 * Cuts a grid header format at each "|" into columns, taking one leading mark off as the
 * alignment: "<A|^B|C" gives A left, B centred and C left. An empty part still yields a column,
 * keeping later positions unchanged.
 */
#include "common/grid_format.h"

#include <QStringList>

namespace hx {

QVector<GridColumnFormat> ParseGridFormat(const QString& format) {
  QVector<GridColumnFormat> columns;
  for (const QString& part : format.split(QLatin1Char('|'))) {
    GridColumnFormat c{part, Qt::AlignLeft | Qt::AlignVCenter};
    if (!part.isEmpty()) {
      const QChar mark = part.at(0);
      if (mark == QLatin1Char('<') || mark == QLatin1Char('^') || mark == QLatin1Char('>')) {
        c.header = part.mid(1);
        if (mark == QLatin1Char('^')) c.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
        if (mark == QLatin1Char('>')) c.alignment = Qt::AlignRight | Qt::AlignVCenter;
      }
    }
    columns << c;
  }
  return columns;
}

}  // namespace hx
