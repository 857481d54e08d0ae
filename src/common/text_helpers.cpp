/*
 * Trims blanks, scans a leading number and pads with zeros. The functions share no state, and the
 * scanner reports how many characters it took so that a caller can go on from there.
 */
#include "common/text_helpers.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace hx {

QString TrimValue(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin) == u' ') ++begin;
  while (end > begin && text.at(end - 1) == u' ') --end;
  return text.mid(begin, end - begin);
}

ScannedNumber ScanNumber(QStringView text, NumberSyntax syntax) {
  const auto isDigit = [&](qsizetype i) {
    return i < text.size() && text[i] >= u'0' && text[i] <= u'9';
  };
  qsizetype i = 0;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  qsizetype digits = 0;
  while (isDigit(i)) ++i, ++digits;
  if (syntax.fraction && i < text.size() && text[i] == u'.') {
    qsizetype j = i + 1;
    while (isDigit(j)) ++j, ++digits;
    // `digits` counts both sides of the point, so "5." and ".5" are taken whole, while a lone "."
    // is not a number.
    if (digits > 0) i = j;
  }
  if (digits == 0) return {};
  if (syntax.exponent && i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    qsizetype j = i + 1;
    if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) ++j;
    // Without a digit here `i` stays before the "e": "1.5e+" gives 1.5 with length 3.
    if (isDigit(j)) {
      while (isDigit(j)) ++j;
      i = j;
    }
  }
  // Everything taken is ASCII.
  std::string ascii(static_cast<size_t>(i), '\0');
  for (qsizetype k = 0; k < i; ++k)
    ascii[static_cast<size_t>(k)] = static_cast<char>(text[k].unicode());
  return {std::strtod(ascii.c_str(), nullptr), i};
}

QString ZeroPadded(double n, int width) {
  // Padded without the sign, since rightJustified would count the minus towards the width and
  // leave -5 as "-5" at width 2.
  const QString digits = QString::number(std::fabs(n), 'f', 0).rightJustified(width, u'0');
  return n < 0 ? QLatin1Char('-') + digits : digits;
}

}  // namespace hx
