/*
 * Looks columns up in the record table and hides the tail of the masked ones' values behind
 * asterisks, unless the viewer may see them.
 */
#include "access/masking.h"

#include <QList>

#include <algorithm>

namespace hx::access {

bool RevealPermitted(const QString& flags) {
  return flags.size() > kRevealFlag && flags.at(kRevealFlag) == QLatin1Char('Y');
}

bool IsMasked(const employee::RecordField& field) { return field.has(employee::kMasked); }

bool IsMaskedColumn(std::string_view column) {
  const employee::RecordField* f = employee::FindField(column);
  return f && IsMasked(*f);
}

QString MaskedText(const QString& value) {
  if (value.isEmpty()) return value;
  // Counting code points keeps a surrogate pair whole; a seven-character value keeps three
  // characters and ends in "****", a three-character one becomes "***".
  const QList<uint> points = value.toUcs4();
  const qsizetype keep = std::max<qsizetype>(0, points.size() - 4);
  QString out = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), keep);
  out += QString(points.size() - keep, QLatin1Char('*'));
  return out;
}

QString Viewer::Shown(std::string_view column, const QString& value) const {
  return reveal || !IsMaskedColumn(column) ? value : MaskedText(value);
}

}  // namespace hx::access
