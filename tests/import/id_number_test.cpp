#include "import/id_number.h"

#include <gtest/gtest.h>

namespace hx::import {
namespace {

TEST(IdNumber, CheckDigitsOfAllThreeForms) {
  struct Case {
    const char* id;
    IdKind kind;
    bool valid;
  };
  const Case cases[] = {
      {"A123456789", IdKind::NationalId, true},  // the textbook example
      {"a123456789", IdKind::NationalId, true},  // case does not matter
      {" A123456789 ", IdKind::NationalId, true},
      {"A123456788", IdKind::NationalId, false},  // check digit off by one
      {"B123456789", IdKind::NationalId, false},  // another region
      {"F131104093", IdKind::NationalId, true},
      {"O100000001", IdKind::NationalId, false},
      {"A800000014", IdKind::ResidentNew, true},  // the form in use since 2021
      {"A800000015", IdKind::ResidentNew, false},
      {"AA00000009", IdKind::ResidentOld, true},  // two letters, eight digits
      {"AA00000008", IdKind::ResidentOld, false},
      {"AB00000019", IdKind::ResidentOld, false},  // B counts 1, not A's 0
      {"A312345678", IdKind::Unknown, false},      // no such second character
      {"A12345678", IdKind::Unknown, false},       // too short
      {"1234567890", IdKind::Unknown, false},
      {"A1234567X9", IdKind::NationalId, false},  // a letter among the digits
      {"", IdKind::Unknown, false},
  };
  for (const Case& c : cases) {
    const IdCheck check = CheckIdNumber(QString::fromLatin1(c.id));
    EXPECT_EQ(check.kind, c.kind) << c.id;
    EXPECT_EQ(check.valid, c.valid) << c.id;
    EXPECT_EQ(check.problem.isEmpty(), c.valid) << c.id;
  }
}

TEST(IdNumber, ComputedNumbersPassAndEveryOtherLastDigitFails) {
  // Numbers completed by the check-digit rule, for every region letter and each form.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    for (const auto& [second, kind] : {std::pair{QStringLiteral("2"), IdKind::NationalId},
                                       std::pair{QStringLiteral("9"), IdKind::ResidentNew},
                                       std::pair{QStringLiteral("D"), IdKind::ResidentOld}}) {
      const QString nine = QChar(letter) + second + QStringLiteral("7654321");
      const int digit = IdCheckDigit(nine, kind);
      ASSERT_GE(digit, 0) << nine.toStdString();
      for (int d = 0; d <= 9; ++d) {
        EXPECT_EQ(CheckIdNumber(nine + QString::number(d)).valid, d == digit) << nine.toStdString();
      }
    }
  }
}

TEST(IdNumber, RegionLettersOutOfAlphabeticalOrder) {
  // I, O, W, X, Y, Z stand for 34, 35, 32, 30, 31, 33; a table read in plain alphabetical
  // order would give other check digits.
  EXPECT_EQ(IdCheckDigit(QStringLiteral("I10000000"), IdKind::NationalId),
            (10 - (3 + 4 * 9 + 8) % 10) % 10);
  EXPECT_EQ(IdCheckDigit(QStringLiteral("O10000000"), IdKind::NationalId),
            (10 - (3 + 5 * 9 + 8) % 10) % 10);
  EXPECT_EQ(IdCheckDigit(QStringLiteral("W10000000"), IdKind::NationalId),
            (10 - (3 + 2 * 9 + 8) % 10) % 10);
  EXPECT_EQ(IdCheckDigit(QStringLiteral("X10000000"), IdKind::NationalId),
            (10 - (3 + 0 * 9 + 8) % 10) % 10);
  EXPECT_EQ(IdCheckDigit(QStringLiteral("A1000000"), IdKind::NationalId), -1);
}

}  // namespace
}  // namespace hx::import
