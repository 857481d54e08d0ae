#pragma once

#include "common/message_service.h"
#include "data/database_error.h"
#include "data/error_text.h"

#include <QString>

#include <exception>
#include <utility>

namespace hx {

// One window event tells one fault once: when a field's leaving check and then the command
// of the same click fail alike (the database down), only the first box is shown. Guarded
// opens a scope of its own; an event that runs several Guarded steps opens one around them.
class OneBoxPerEvent {
 public:
  OneBoxPerEvent() {
    if (depth()++ == 0) shown() = FailureKind::Other;
  }
  ~OneBoxPerEvent() { --depth(); }
  OneBoxPerEvent(const OneBoxPerEvent&) = delete;
  OneBoxPerEvent& operator=(const OneBoxPerEvent&) = delete;

  // False when a box of the same kind was shown already in this event.
  static bool FirstOfItsKind(FailureKind kind) {
    if (kind != FailureKind::Other && kind == shown()) return false;
    shown() = kind;
    return true;
  }

 private:
  static int& depth() {
    static int d = 0;
    return d;
  }
  static FailureKind& shown() {
    static FailureKind k = FailureKind::Other;
    return k;
  }
};

// What a window event tells when the database fails in one of its steps.
struct EventStep {
  QString step;         // what failed, e.g. "存檔失敗"
  QString consequence;  // what that leaves, e.g. "資料未儲存，畫面上的資料保持不變"
  // What it leaves when the failure may have come after the database did the work (the
  // connection broke, no answer in time); `consequence` when empty.
  QString consequenceIfUnsure = {};
};

namespace detail {
// The step of the database error now on its way to the boundary.
struct PendingStep {
  std::exception_ptr error;
  EventStep step;
};
inline PendingStep& Pending() {
  static PendingStep pending;
  return pending;
}
}  // namespace detail

// Runs `f` as `step` of a window event: a database error inside it reaches the boundary as
// it was thrown, and is told as a failure of that step. Of nested steps the outermost names
// the failure: it knows what the event had done already ("已存檔，但…").
template <typename F>
decltype(auto) AtStep(const EventStep& step, F&& f) {
  try {
    return f();
  } catch (const DatabaseError&) {
    detail::Pending() = {std::current_exception(), step};
    throw;
  }
}

// The context ErrorText gives `e`, caught at the boundary as `error`: the step it was thrown
// in (none outside every step), what that leaves for the failure's kind, and the connection.
// A failure the user cannot mend is for the system staff to hear of.
inline FailureContext EventContext(const DatabaseError& e, const std::exception_ptr& error,
                                   const QString& connectionString) {
  FailureContext context;
  context.connectionString = connectionString;
  detail::PendingStep& pending = detail::Pending();
  // An outcome nobody knows is told by its own line alone: a step's "failed" would say more
  // than is known.
  if (pending.error && pending.error == error && KindOf(e) != FailureKind::OutcomeUnknown) {
    const FailureKind kind = KindOf(e);
    const bool unsure = kind == FailureKind::ConnectionLost || kind == FailureKind::TimedOut;
    context.step = pending.step.step;
    context.consequence = unsure && !pending.step.consequenceIfUnsure.isEmpty()
                              ? pending.step.consequenceIfUnsure
                              : pending.step.consequence;
    if (kind == FailureKind::Other) {
      context.consequence += (context.consequence.isEmpty() ? QString() : QStringLiteral("；")) +
                             QStringLiteral("若一再發生，請將以下訊息告知系統人員");
    }
  }
  pending = {};
  return context;
}

// Runs one window event: the one boundary of its database errors. An error stops the event
// and is shown to the user with the step it failed in (AtStep) and the masked
// `connectionString`; a result set read the wrong way is a program error. Either way the
// form stays as the user typed it.
template <typename F>
void Guarded(const QString& connectionString, F&& f) {
  const OneBoxPerEvent event;
  try {
    f();
  } catch (const DatabaseError& e) {
    const FailureContext context = EventContext(e, std::current_exception(), connectionString);
    if (OneBoxPerEvent::FirstOfItsKind(KindOf(e))) {
      ShowMessage(ErrorText(e, context), MessageIcon::Error, kDatabaseErrorTitle);
    }
  } catch (const ResultSetMisuse& e) {
    ShowMessage(ErrorText(e), MessageIcon::Error, kProgramErrorTitle);
  }
}

// A window that names no connection.
template <typename F>
void Guarded(F&& f) {
  Guarded(QString(), std::forward<F>(f));
}

}  // namespace hx
