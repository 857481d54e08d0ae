/*
 * Judges an identity number in steps that build on one another: the first two characters announce
 * the kind, the kind fixes how the second character counts, the first nine give a check digit, and
 * the tenth is compared with it. CheckIdNumber stops at the first step that fails and leaves the
 * reason in `problem`.
 */
#include "import/id_number.h"

namespace hx::import {
namespace {

// The number a region letter stands for; -1 for no letter.
int LetterValue(QChar c) {
  static constexpr int kValues[26] = {10, 11, 12, 13, 14, 15, 16, 17, 34, 18, 19, 20, 21,
                                      22, 35, 23, 24, 25, 26, 27, 28, 29, 32, 30, 31, 33};
  const QChar u = c.toUpper();
  if (u < u'A' || u > u'Z') return -1;
  return kValues[u.unicode() - u'A'];
}

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The kind the first two characters of `id` announce.
IdKind KindOf(const QString& id) {
  if (id.size() < 2 || LetterValue(id[0]) < 0) return IdKind::Unknown;
  const QChar second = id[1].toUpper();
  if (second == u'1' || second == u'2') return IdKind::NationalId;
  if (second == u'8' || second == u'9') return IdKind::ResidentNew;
  if (second >= u'A' && second <= u'D') return IdKind::ResidentOld;
  return IdKind::Unknown;
}

}  // namespace

int IdCheckDigit(const QString& firstNine, IdKind kind) {
  // Requiring the announced kind to match means a region letter and a fitting second character are
  // present, so the sum below meets no -1 from LetterValue.
  if (firstNine.size() != 9 || kind == IdKind::Unknown || KindOf(firstNine) != kind) return -1;
  for (qsizetype i = 2; i < 9; ++i) {
    if (!IsDigit(firstNine[i])) return -1;
  }
  const int region = LetterValue(firstNine[0]);
  const int second =
      kind == IdKind::ResidentOld ? LetterValue(firstNine[1]) % 10 : firstNine[1].unicode() - u'0';
  // A12345678 gives 1 + 0 + 8 here and 14 + 18 + 20 + 20 + 18 + 14 + 8 from the loop, 121 in all,
  // so its check digit is 9.
  int sum = region / 10 + (region % 10) * 9 + second * 8;
  for (int i = 2; i < 9; ++i) sum += (firstNine[i].unicode() - u'0') * (9 - i);
  // The outer remainder turns 10 into 0 for a sum that already ends in 0.
  return (10 - sum % 10) % 10;
}

IdCheck CheckIdNumber(const QString& idNo) {
  const QString id = idNo.trimmed();
  IdCheck check;
  check.kind = KindOf(id);
  if (check.kind == IdKind::Unknown || id.size() != 10) {
    // A fitting beginning with the wrong length is reported as no kind at all.
    check.kind = IdKind::Unknown;
    check.problem = QStringLiteral(
        "不是身分證或居留證號碼的格式（一個英文字母與九碼，"
        "或兩個英文字母與八位數字）");
    return check;
  }
  const int digit = IdCheckDigit(id.left(9), check.kind);
  if (digit < 0 || !IsDigit(id[9])) {
    check.problem = check.kind == IdKind::ResidentOld
                        ? QStringLiteral("居留證號碼應為兩個英文字母與八位數字")
                        : QStringLiteral("號碼應為一個英文字母與九位數字");
    return check;
  }
  if (id[9].unicode() - u'0' != digit) {
    check.problem = QStringLiteral("%1的檢查碼不符")
                        .arg(check.kind == IdKind::NationalId ? QStringLiteral("身分證字號")
                                                              : QStringLiteral("居留證號碼"));
    return check;
  }
  check.valid = true;
  return check;
}

}  // namespace hx::import
