#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QComboBox;
class QKeyEvent;
class QMouseEvent;
class QTabWidget;
class QWidget;
class QWindow;

namespace hx {

// The keyboard and focus rules of an entry window's fields.
//
// - One focus order over every page of the window's tab container: a control on a page that
//   is not in front is reached all the same, and its page comes to the front as soon as it
//   has focus, so the user always sees the field being typed in. Disabled and hidden
//   controls are skipped.
// - Enter moves to the next control (text fields and code lists) and never reaches the
//   field; Up and Down move to the previous and next control from a text field, while a
//   code list keeps stepping through its entries.
// - Entering a text field selects its whole text and clears the status line; every key in
//   a text field clears the status line.
// - Leaving checks run when the user tries to leave a field: before a key moves focus, before
//   a mouse press on another control takes focus or turns the page, and before a command
//   (leaveFocusedField). A refusal keeps focus in the field; the check itself shows its
//   message. Focus that leaves by any other way (the program moving it, a page turned by
//   the keyboard) is checked once the move is over, and a refusal brings it back. A focus
//   change caused by a message box, a menu or another window is no attempt to leave.
class FieldEntry : public QObject {
  Q_OBJECT

 public:
  // `clearStatus` empties the window's status line.
  FieldEntry(QWidget* window, QTabWidget* pages, std::function<void()> clearStatus);
  ~FieldEntry() override;

  // The window's focus order, head first; it wraps around at its end.
  void setOrder(std::vector<QWidget*> order);
  // An editable text field (QLineEdit or QPlainTextEdit).
  void addTextField(QWidget* field, bool clearsStatusOnEntry = true);
  // A code list. `clearsStatusOnCharacter`: every typed character clears the status line.
  void addCodeList(QComboBox* list, bool clearsStatusOnCharacter = false);
  // The check run when the user leaves `field`: false refuses, after showing its message.
  void setLeaveCheck(QWidget* field, std::function<bool()> check);

  // The control that takes focus after (forward) or before `from` in the focus order,
  // judging a control of a page not in front as if its page were; nullptr when none.
  QWidget* neighbour(QWidget* from, bool forward) const;
  // Moves focus from `from` to its neighbour, after the leaving check of `from`. True when
  // the move was handled (made, or refused by the check).
  bool moveFocus(QWidget* from, bool forward);
  // Runs the leaving check of the window's focus field, as when the user leaves it. True
  // when there is no check to run or it passed.
  bool leaveFocusedField();
  // Brings the page that holds `w` to the front (nothing for a control outside the pages).
  void showPageOf(QWidget* w);

  // Stops all handling; the window calls this before its controls go.
  void detach();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Field {
    bool text = false;  // a text field, else a code list
    bool clearsStatusOnEntry = true;
    bool clearsStatusOnCharacter = false;
    std::function<bool()> check;
  };

  void focusLeft(QWidget* w, Qt::FocusReason reason);
  bool keyPressed(QWidget* w, QKeyEvent* event);
  bool windowMouseEvent(QMouseEvent* event);
  bool pressLeaves(QWidget* field, QWidget* target, QPoint localPos) const;
  bool takesTabFocus(QWidget* w) const;
  int pageIndexOf(const QWidget* w) const;
  // The effects of entering a field: status line cleared, whole text selected.
  void entered(QWidget* w);
  // Runs the leaving check of `w`; true when there is none or it passed.
  bool tryLeave(QWidget* w);
  // After a refusal: focus (and its page) back to `w`, its text selected.
  void refuse(QWidget* w);
  void checkAfterFocusLeft(QPointer<QWidget> w, const QString& textThen);
  void watchWindow();
  void watch(QObject* o);
  Field* fieldOf(QWidget* w);

  QPointer<QWidget> window_;
  QPointer<QWindow> handle_;  // the window's own, which sees a mouse press first
  QPointer<QTabWidget> pages_;
  std::function<void()> clearStatus_;
  std::vector<QPointer<QWidget>> order_;
  std::map<QWidget*, Field> fields_;
  std::vector<QPointer<QObject>> watched_;  // what this filters, for detach()
  bool detached_ = false;
  bool checking_ = false;   // a leaving check (and its message box) is running
  bool restoring_ = false;  // focus is being given back after a refusal
  // The last field that passed its check, with its text then: the focus change that
  // follows needs no second check.
  QPointer<QWidget> passed_;
  QString passedText_;
  // The release of a press that a refusal swallowed.
  Qt::MouseButton swallowRelease_ = Qt::NoButton;
};

// Text of a line edit, a multi-line field or a list's edit line.
QString FieldText(const QWidget* w);

}  // namespace hx
