#pragma once

#include <QPlainTextEdit>

namespace hx {

// A multi-line text field with a character limit, like a single-line field's maxLength.
class MultiLineEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit MultiLineEdit(QWidget* parent = nullptr);

  QString text() const { return toPlainText(); }
  void setText(const QString& text);
  int maxLength() const { return maxLength_; }
  void setMaxLength(int length);

 private:
  void enforceLimit();

  int maxLength_ = 32767;
  bool enforcing_ = false;
};

}  // namespace hx
