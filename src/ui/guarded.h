#pragma once

#include "common/message_service.h"
#include "data/database_error.h"
#include "data/error_text.h"

#include <QString>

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

// Runs one window event; a database error stops it and is shown to the user, as is a
// result set read the wrong way (a program error: the form stays as the user typed it).
template <typename F>
void Guarded(F&& f) {
  const OneBoxPerEvent event;
  try {
    f();
  } catch (const DatabaseError& e) {
    if (OneBoxPerEvent::FirstOfItsKind(KindOf(e))) {
      ShowMessage(ErrorText(e), MessageIcon::Error, kDatabaseErrorTitle);
    }
  } catch (const ResultSetMisuse& e) {
    ShowMessage(ErrorText(e), MessageIcon::Error, kProgramErrorTitle);
  }
}

}  // namespace hx
