#pragma once

#include "common/message_service.h"
#include "data/database_error.h"

#include <QApplication>
#include <QString>

#include <array>
#include <span>

class QLabel;
class QStatusBar;
class QTableWidget;
class QToolBar;
class QWidget;

namespace hx {

// Height of the picture toolbars, in twips: a picture with its caption under it.
inline constexpr double kToolbarHeight = 840;
inline const QString kDatabaseErrorTitle = QStringLiteral("資料庫錯誤");

// Wait pointer for the life of the object.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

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

struct ToolbarButton {
  const char* key;
  const char* caption;
  const char* tooltip;
};

// A toolbar of picture buttons; each action carries its key as data and is named
// "<toolbar>_<key>".
QToolBar* MakeToolbar(QWidget* parent, const char* name, std::span<const ToolbarButton> buttons);

// A read-only grid named grdHX40210 whose columns come from a header format text: each
// column headed and aligned as its part says, as wide as its header with trailing blanks.
// One empty data row; whole rows are selected.
QTableWidget* MakeFormatGrid(QWidget* parent, const QString& format);

// The four panels of a window's status bar: the status line (opening with `message`), the
// date, Caps Lock and Num Lock.
std::array<QLabel*, 4> FillStatusBar(QStatusBar* bar, const QString& message);

// Writes the status line; an unchanged text is not rewritten, a new one is painted at once.
void WriteStatusLine(QLabel* panel, const QString& text);

}  // namespace hx
