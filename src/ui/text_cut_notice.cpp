#include "ui/text_cut_notice.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace hx {
namespace {

// Watches one line edit: each input is measured against the room the limit leaves before
// the edit runs it, and what did not go in is reported.
class CutTextWatcher : public QObject {
 public:
  CutTextWatcher(QLineEdit* edit, std::function<void(const QString&)> report)
      : QObject(edit), edit_(edit), report_(std::move(report)) {
    edit->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only input events are looked at: others come while the edit is being destroyed too.
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::InputMethod:
      case QEvent::Drop:
      case QEvent::MouseButtonRelease:
      case QEvent::ContextMenu:
        break;
      default:
        return false;
    }
    if (watched != parent() || edit_->isReadOnly()) return false;
    QString offered;
    bool pasted = true;
    switch (event->type()) {
      case QEvent::KeyPress: {
        const auto* k = static_cast<QKeyEvent*>(event);
        if (k->matches(QKeySequence::Paste)) {
          offered = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
        } else if (!k->text().isEmpty() && k->text().at(0).isPrint() &&
                   !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
          offered = k->text();
          pasted = false;
        }
        break;
      }
      case QEvent::InputMethod:
        offered = static_cast<QInputMethodEvent*>(event)->commitString();
        pasted = false;
        break;
      case QEvent::Drop:
        if (const QMimeData* m = static_cast<QDropEvent*>(event)->mimeData()) offered = m->text();
        break;
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
            QGuiApplication::clipboard()->supportsSelection()) {
          offered = QGuiApplication::clipboard()->text(QClipboard::Selection);
        }
        break;
      case QEvent::ContextMenu:
        showMenu(static_cast<QContextMenuEvent*>(event));
        return true;
      default:
        break;
    }
    if (offered.isEmpty()) return false;
    // The edit runs the input now, so that its outcome can be measured; it is not given
    // the event a second time.
    const Measure before = measure();
    edit_->event(event);
    reportCut(before, offered, pasted);
    return true;
  }

 private:
  struct Measure {
    qsizetype kept = 0;  // characters that stay whatever is inserted
  };
  Measure measure() const { return {edit_->text().size() - edit_->selectedText().size()}; }

  void reportCut(const Measure& before, const QString& offered, bool pasted) {
    if (!edit_) return;
    // A line edit keeps a pasted text up to its first line break.
    QString wanted = offered;
    const qsizetype lineEnd = wanted.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd >= 0) wanted.truncate(lineEnd);
    const qsizetype room = edit_->maxLength() - before.kept;
    if (wanted.size() <= room) return;
    const qsizetype inserted = edit_->text().size() - before.kept;
    const qsizetype cut = wanted.size() - std::max<qsizetype>(inserted, 0);
    if (cut > 0) report_(CutTextNotice(static_cast<int>(cut), edit_->maxLength(), pasted));
  }

  // The edit's own menu, its paste measured as the keys' is.
  void showMenu(QContextMenuEvent* event) {
    QMenu* menu = edit_->createStandardContextMenu();
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Its paste entry, named as Qt names it, or shown with the paste key as Qt shows it.
    const QString pasteKey =
        u'\t' + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction* a : menu->actions()) {
      if (a->objectName() != QLatin1String("edit-paste") && !a->text().endsWith(pasteKey)) {
        continue;
      }
      disconnect(a, &QAction::triggered, edit_, nullptr);
      connect(a, &QAction::triggered, this, [this] {
        if (!edit_) return;
        const QString offered = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
        const Measure before = measure();
        edit_->paste();
        reportCut(before, offered, true);
      });
    }
    menu->popup(event->globalPos());
    event->accept();
  }

  QPointer<QLineEdit> edit_;
  std::function<void(const QString&)> report_;
};

}  // namespace

QString CutTextNotice(int cut, int limit, bool pasted) {
  if (pasted) return QStringLiteral("貼上的文字超過欄位長度，已截去 %1 個字").arg(cut);
  return QStringLiteral("此欄位最多 %1 個字，多出的字未輸入").arg(limit);
}

void ReportCutText(QLineEdit* edit, std::function<void(const QString&)> report) {
  new CutTextWatcher(edit, std::move(report));
}

}  // namespace hx
