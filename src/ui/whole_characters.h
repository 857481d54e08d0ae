#pragma once

#include "common/text_limit.h"

#include <QValidator>

namespace hx {

// Keeps a line edit's text on whole characters: where its length limit cut a surrogate pair
// in half (a typed, pasted or loaded text), the half is dropped with the rest of the pair.
class WholeCharacters : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override {
    pos = DropUnpairedSurrogates(input, pos);
    return Acceptable;
  }
};

}  // namespace hx
