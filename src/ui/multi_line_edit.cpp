#include "ui/multi_line_edit.h"

#include <QSignalBlocker>
#include <QTextCursor>

namespace hx {

MultiLineEdit::MultiLineEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  connect(this, &QPlainTextEdit::textChanged, this, &MultiLineEdit::enforceLimit);
}

void MultiLineEdit::setText(const QString& text) {
  if (text == toPlainText()) return;  // an unchanged text raises no change
  setPlainText(text.left(maxLength_));
}

void MultiLineEdit::setMaxLength(int length) {
  maxLength_ = length;
  enforceLimit();
}

void MultiLineEdit::enforceLimit() {
  if (enforcing_) return;
  const QString t = toPlainText();
  if (t.size() <= maxLength_) return;
  enforcing_ = true;
  QTextCursor c = textCursor();
  const int pos = qMin(c.position(), maxLength_);
  setPlainText(t.left(maxLength_));
  c = textCursor();
  c.setPosition(pos);
  setTextCursor(c);
  enforcing_ = false;
}

}  // namespace hx
