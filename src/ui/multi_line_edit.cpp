/*
 * Corrects an edit after the editor has made it: textChanged leads to enforceLimit, which measures
 * the stored length, cuts the excess and reports it by textCut. The setting_ flag keeps the
 * class's own setPlainText calls from being taken for edits.
 */
#include "ui/multi_line_edit.h"

#include "common/text_limit.h"

#include <QScopeGuard>
#include <QTextCursor>

namespace hx {

MultiLineEdit::MultiLineEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  connect(this, &QPlainTextEdit::textChanged, this, &MultiLineEdit::enforceLimit);
}

QString MultiLineEdit::text() const {
  const QString shown = toPlainText();
  // Undoing back to the given text also brings back its original line breaks.
  return shown == givenShown_ ? given_ : WithCrLf(shown);
}

void MultiLineEdit::setText(const QString& text) {
  if (text == this->text()) return;  // an unchanged text raises no change
  setting_ = true;
  setPlainText(text);
  given_ = text;
  givenShown_ = toPlainText();
  lastLength_ = given_.size();
  setting_ = false;
}

void MultiLineEdit::setMaxLength(int length) { maxLength_ = length; }

void MultiLineEdit::insertFromMimeData(const QMimeData* source) {
  pasting_ = true;
  const auto done = qScopeGuard([this] { pasting_ = false; });
  QPlainTextEdit::insertFromMimeData(source);
}

void MultiLineEdit::enforceLimit() {
  if (setting_) return;
  const QString shown = toPlainText();
  const qsizetype length = shown == givenShown_ ? given_.size() : StoredLength(shown);
  // An edit may not go past the limit, nor make a text already past it longer.
  const qsizetype allowed = qMax<qsizetype>(maxLength_, lastLength_);
  if (length <= allowed) {
    // The allowance shrinks with the text: at limit 10, a loaded 15 cut to 12 may not grow past 12
    // again.
    lastLength_ = length;
    return;
  }
  QString kept = shown;
  const int pos = TrimBeforeCursor(kept, textCursor().position(), allowed);
  setting_ = true;
  setPlainText(kept);
  QTextCursor c = textCursor();
  // setPlainText puts the cursor at the start, so it is set again.
  c.setPosition(pos);
  setTextCursor(c);
  setting_ = false;
  lastLength_ = StoredLength(kept);
  emit textCut(static_cast<int>(length - lastLength_), pasting_);
}

}  // namespace hx
