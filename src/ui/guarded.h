#pragma once

#include "common/message_service.h"
#include "data/database_error.h"
#include "data/error_text.h"

#include <QString>

namespace hx {

inline const QString kDatabaseErrorTitle = QStringLiteral("資料庫錯誤");

// Runs one window event; a database error stops it and is shown to the user, as is a
// result set read the wrong way (a program error: the form stays as the user typed it).
template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const DatabaseError& e) {
    ShowMessage(ErrorText(e), MessageIcon::Error, kDatabaseErrorTitle);
  } catch (const ResultSetMisuse& e) {
    ShowMessage(ErrorText(e), MessageIcon::Error, kProgramErrorTitle);
  }
}

}  // namespace hx
