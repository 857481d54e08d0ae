#pragma once

#include <QPlainTextEdit>

namespace hx {

// A multi-line text field with a character limit, like a single-line field's maxLength.
// It gives back exactly the text it was given (CR LF and all) until the user changes it;
// an edited text comes back with every line break as CR LF, as the Windows system stores
// it. The limit counts the text as stored and holds against typing and pasting only: a
// longer text from the database is shown whole.
class MultiLineEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit MultiLineEdit(QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  int maxLength() const { return maxLength_; }
  void setMaxLength(int length);

 signals:
  // The limit cut `cut` characters (as stored) of what was just pasted, dropped or typed.
  void textCut(int cut, bool pasted);

 protected:
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void enforceLimit();

  int maxLength_ = 32767;
  QString given_;             // the text last given
  QString givenShown_;        // the same as the editor holds it
  qsizetype lastLength_ = 0;  // stored length before the latest edit
  bool setting_ = false;
  bool pasting_ = false;  // a paste or a drop is being inserted
};

}  // namespace hx
