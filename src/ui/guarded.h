#pragma once

#include "common/message_service.h"
#include "data/database_error.h"

#include <QString>

namespace hx {

inline const QString kDatabaseErrorTitle = QStringLiteral("資料庫錯誤");

// The driver's message with its SQLSTATE and code, passwords of `connectionString` hidden.
QString DatabaseErrorText(const DatabaseError& e, const QString& connectionString = {});

// Runs one window event; a database error stops it and is shown to the user.
template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const DatabaseError& e) {
    ShowMessage(DatabaseErrorText(e), MessageIcon::Error, kDatabaseErrorTitle);
  }
}

}  // namespace hx
