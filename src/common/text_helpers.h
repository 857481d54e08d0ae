#pragma once

#include <QString>
#include <QStringView>

// The small text routines every layer shares: trimming, reading numbers, zero padding.
namespace hx {

// `text` with leading and trailing blanks (32) removed; other white space stays.
QString TrimValue(const QString& text);

// What a number scanner accepts after an optional sign and the digits.
struct NumberSyntax {
  bool fraction = true;  // a decimal point and more digits
  bool exponent = true;  // "e" or "E", an optional sign and digits
};

// The number that leads `text` exactly (no blank is skipped): an optional sign, ASCII
// digits, then what `syntax` admits; a point or an exponent is taken only with digits.
struct ScannedNumber {
  double value = 0;      // 0 when there is no number
  qsizetype length = 0;  // characters taken; 0 when there is no digit at all
};
ScannedNumber ScanNumber(QStringView text, NumberSyntax syntax = {});

// `n` rounded to a whole number, with at least `width` digits, zero-padded after a minus
// sign: (-5, 2) gives "-05", (12, 4) "0012", (12345, 4) "12345".
QString ZeroPadded(double n, int width);

}  // namespace hx
