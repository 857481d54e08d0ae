#include "employee/field_entry.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace hx {
namespace {

QWidget* DeepestProxy(QWidget* w) {
  while (w && w->focusProxy()) w = w->focusProxy();
  return w;
}

// Focus changes that are no move between the window's controls: another window (a message
// box, a dialog) became active, or a menu or popup opened.
bool IsPassingFocusChange(Qt::FocusReason reason) {
  return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
         reason == Qt::MenuBarFocusReason;
}

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// What a mouse press gives focus to, as the toolkit decides it.
bool TakesClickFocus(QWidget* w) {
  QWidget* f = DeepestProxy(w);
  if ((w->focusPolicy() & Qt::ClickFocus) != Qt::ClickFocus) return false;
  return w == f || (f->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus;
}

}  // namespace

QString FieldText(const QWidget* w) {
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) return p->toPlainText();
  if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  return {};
}

FieldEntry::FieldEntry(QWidget* window, QTabWidget* pages, std::function<void()> clearStatus)
    : QObject(window), window_(window), pages_(pages), clearStatus_(std::move(clearStatus)) {}

FieldEntry::~FieldEntry() { detach(); }

void FieldEntry::detach() {
  if (detached_) return;
  detached_ = true;
  for (const QPointer<QObject>& o : watched_) {
    if (o) o->removeEventFilter(this);
  }
  watched_.clear();
}

void FieldEntry::watch(QObject* o) {
  o->installEventFilter(this);
  watched_.emplace_back(o);
}

void FieldEntry::setOrder(std::vector<QWidget*> order) {
  order_.clear();
  for (QWidget* w : order) {
    order_.emplace_back(w);
    // A control on a page needs to hear of its focus, to bring its page to the front.
    if (pageIndexOf(w) >= 0) watch(w);
  }
}

void FieldEntry::addTextField(QWidget* field, bool clearsStatusOnEntry) {
  Field& f = fields_[field];
  f.text = true;
  f.clearsStatusOnEntry = clearsStatusOnEntry;
  watch(field);
}

void FieldEntry::addCodeList(QComboBox* list, bool clearsStatusOnCharacter) {
  Field& f = fields_[list];
  f.text = false;
  f.clearsStatusOnCharacter = clearsStatusOnCharacter;
  watch(list);
}

void FieldEntry::setLeaveCheck(QWidget* field, std::function<bool()> check) {
  fields_[field].check = std::move(check);
  watch(field);
}

FieldEntry::Field* FieldEntry::fieldOf(QWidget* w) {
  const auto it = fields_.find(w);
  return it == fields_.end() ? nullptr : &it->second;
}

int FieldEntry::pageIndexOf(const QWidget* w) const {
  if (!pages_ || !w) return -1;
  for (int i = 0; i < pages_->count(); ++i) {
    if (pages_->widget(i)->isAncestorOf(w)) return i;
  }
  return -1;
}

void FieldEntry::showPageOf(QWidget* w) {
  const int page = pageIndexOf(w);
  if (page >= 0 && pages_->currentIndex() != page) pages_->setCurrentIndex(page);
}

bool FieldEntry::takesTabFocus(QWidget* w) const {
  QWidget* f = DeepestProxy(w);
  if (!w->isEnabled() || !f->isEnabled()) return false;
  if ((f->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) return false;
  // A control on a page behind the front one counts as shown when it would be with its page.
  const int page = pageIndexOf(w);
  if (page >= 0) {
    QWidget* pageWidget = pages_->widget(page);
    return f->isVisibleTo(pageWidget) && pages_->isVisibleTo(window_);
  }
  return f->isVisibleTo(window_);
}

QWidget* FieldEntry::neighbour(QWidget* from, bool forward) const {
  const int n = static_cast<int>(order_.size());
  int at = -1;
  for (int i = 0; i < n && at < 0; ++i) {
    if (order_[i] && (order_[i] == from || DeepestProxy(order_[i]) == from)) at = i;
  }
  if (at < 0) return nullptr;
  for (int k = 1; k < n; ++k) {
    QWidget* c = order_[((at + (forward ? k : -k)) % n + n) % n];
    if (c && takesTabFocus(c)) return c;
  }
  return nullptr;
}

bool FieldEntry::tryLeave(QWidget* w) {
  Field* f = fieldOf(w);
  if (!f || !f->check || checking_) return true;
  checking_ = true;
  const auto done = qScopeGuard([this] { checking_ = false; });
  const bool passed = f->check();
  if (passed) {
    passed_ = w;
    passedText_ = FieldText(w);
  }
  return passed;
}

void FieldEntry::refuse(QWidget* w) {
  if (window_->focusWidget() != w) {
    restoring_ = true;
    const auto done = qScopeGuard([this] { restoring_ = false; });
    w->setFocus(Qt::OtherFocusReason);
  }
  showPageOf(w);
  entered(w);
}

bool FieldEntry::moveFocus(QWidget* from, bool forward) {
  if (detached_) return false;
  if (!tryLeave(from)) {
    refuse(from);
    return true;
  }
  QWidget* to = neighbour(from, forward);
  if (!to) return false;
  to->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  showPageOf(to);
  return true;
}

bool FieldEntry::leaveFocusedField() {
  if (detached_ || !window_) return true;
  QWidget* w = window_->focusWidget();
  if (!w || !fieldOf(w)) return true;
  if (tryLeave(w)) return true;
  refuse(w);
  return false;
}

void FieldEntry::entered(QWidget* w) {
  const Field* f = fieldOf(w);
  if (!f || !f->text) return;
  if (f->clearsStatusOnEntry) clearStatus_();
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->selectAll();
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    p->selectAll();
  }
}

void FieldEntry::checkAfterFocusLeft(QPointer<QWidget> w, const QString& textThen) {
  if (detached_ || !w || checking_) return;
  // Focus came back meanwhile (a refused save gave it back): the field was not left.
  if (window_->focusWidget() == w) return;
  // The field was refilled meanwhile (another record shown): nothing typed is left to judge.
  if (FieldText(w) != textThen) return;
  if (!w->isEnabled() || !window_->isVisible()) return;
  if (!tryLeave(w)) refuse(w);
}

void FieldEntry::watchWindow() {
  QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  if (!handle || handle == handle_) return;
  if (handle_) handle_->removeEventFilter(this);
  handle_ = handle;
  watch(handle);
}

bool FieldEntry::eventFilter(QObject* watched, QEvent* event) {
  if (detached_) return false;
  if (watched == handle_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
        return windowMouseEvent(static_cast<QMouseEvent*>(event));
      default:
        return false;
    }
  }
  if (!watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::FocusIn: {
      watchWindow();
      showPageOf(w);
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (IsPassingFocusChange(reason)) return false;
      // Back in the field: leaving it again is a new attempt.
      if (passed_ == w) passed_ = nullptr;
      entered(w);
      return false;
    }
    case QEvent::FocusOut:
      focusLeft(w, static_cast<QFocusEvent*>(event)->reason());
      return false;
    case QEvent::KeyPress:
      return keyPressed(w, static_cast<QKeyEvent*>(event));
    case QEvent::InputMethod: {
      const Field* f = fieldOf(w);
      if (f && f->text && !static_cast<QInputMethodEvent*>(event)->commitString().isEmpty()) {
        clearStatus_();  // typing through an input method is typing too
      }
      return false;
    }
    default:
      return false;
  }
}

void FieldEntry::focusLeft(QWidget* w, Qt::FocusReason reason) {
  const Field* f = fieldOf(w);
  if (!f || !f->check) return;
  if (IsPassingFocusChange(reason) || checking_ || restoring_) return;
  if (passed_ == w && passedText_ == FieldText(w)) {
    passed_ = nullptr;  // checked just before focus moved
    return;
  }
  passed_ = nullptr;
  if (!window_->isVisible()) return;
  // Focus left without a check beforehand (the program moved it, or a page was turned): the
  // check runs once the focus change is complete, never inside it.
  QTimer::singleShot(0, this, [this, field = QPointer<QWidget>(w), text = FieldText(w)] {
    checkAfterFocusLeft(field, text);
  });
}

bool FieldEntry::keyPressed(QWidget* w, QKeyEvent* k) {
  const Field* f = fieldOf(w);
  if (!f) return false;
  const int key = k->key();
  if (f->text) {
    // Tab belongs to the toolkit's focus handling, not to the field.
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab) clearStatus_();
    if (IsEnter(key) || key == Qt::Key_Down) {
      moveFocus(w, true);
      return true;
    }
    if (key == Qt::Key_Up) {
      moveFocus(w, false);
      return true;
    }
    return false;
  }
  if (f->clearsStatusOnCharacter && !k->text().isEmpty()) clearStatus_();
  if (IsEnter(key)) {
    moveFocus(w, true);
    return true;
  }
  return false;  // the arrow keys step through the entries
}

bool FieldEntry::windowMouseEvent(QMouseEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    if (swallowRelease_ == Qt::NoButton || event->button() != swallowRelease_) return false;
    swallowRelease_ = Qt::NoButton;
    return true;
  }
  // A release the message box kept from this window is not waited for past the next press.
  swallowRelease_ = Qt::NoButton;
  if (checking_ || QApplication::activePopupWidget() || QApplication::activeModalWidget()) {
    return false;
  }
  QWidget* field = QApplication::focusWidget();
  const Field* f = field ? fieldOf(field) : nullptr;
  if (!f || !f->check || field->window() != window_) return false;
  const QPoint pos = event->position().toPoint();
  QWidget* target = window_->childAt(pos);
  if (!target) target = window_;
  if (!pressLeaves(field, target, target->mapFrom(window_, pos))) return false;
  if (tryLeave(field)) return false;  // the press goes on and takes focus
  refuse(field);
  swallowRelease_ = event->button();
  return true;
}

bool FieldEntry::pressLeaves(QWidget* field, QWidget* target, QPoint localPos) const {
  // The tab strip turns its page on a press, which takes focus off a field of that page.
  if (pages_ && target == pages_->tabBar()) {
    const int index = pages_->tabBar()->tabAt(localPos);
    return index >= 0 && index != pages_->currentIndex() &&
           pageIndexOf(field) == pages_->currentIndex();
  }
  // The control the toolkit gives focus to on a press, if any.
  for (QWidget* w = target; w; w = w->parentWidget()) {
    if (w->isEnabled() && w->rect().contains(localPos) && TakesClickFocus(w)) {
      return DeepestProxy(w) != field;
    }
    if (w->isWindow()) return false;
    QWidget* f = w->focusProxy() ? w->focusProxy() : w;
    if (f->hasFocus()) return false;
    localPos += w->pos();
  }
  return false;
}

}  // namespace hx
