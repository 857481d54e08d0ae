#pragma once

#include <QString>

// Taiwan identity numbers and their check digits.
//
//   national ID            A123456789   a letter, 1 or 2, seven digits, a check digit
//   resident certificate   AB12345678   (before 2021) a letter, A to D, seven digits, a check
//                                       digit
//   resident certificate   A800000014   (since 2021) a letter, 8 or 9, seven digits, a check
//                                       digit, computed as for a national ID
//
// The first letter stands for a two-digit number (A=10 … H=17, I=34, J=18 … N=22, O=35,
// P=23 … V=29, W=32, X=30, Y=31, Z=33); its tens digit weighs 1 and its units digit 9. The
// next eight digits weigh 8, 7, … 1 and the check digit 1; the sum must end in 0. In the old
// resident number the second letter counts as the units digit of its own number (A=0 … D=3).
// Letters are judged without regard to case.
namespace hx::import {

enum class IdKind { NationalId, ResidentOld, ResidentNew, Unknown };

struct IdCheck {
  IdKind kind = IdKind::Unknown;
  bool valid = false;
  QString problem;  // Traditional Chinese; empty when valid
};

// Judges `idNo` (blanks around it are ignored).
IdCheck CheckIdNumber(const QString& idNo);

// The check digit that completes the first nine characters of a number of `kind` (not
// Unknown); -1 when those characters are not of that kind.
int IdCheckDigit(const QString& firstNine, IdKind kind);

}  // namespace hx::import
