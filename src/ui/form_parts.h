#pragma once

#include "data/gateway.h"
#include "ui/result_grid.h"

#include <QPointer>
#include <QString>

#include <array>
#include <span>
#include <vector>

class QLabel;
class QStatusBar;
class QTableView;
class QToolBar;
class QWidget;

namespace hx {

// Height of the picture toolbars, in twips: a picture with its caption under it.
inline constexpr double kToolbarHeight = 840;

struct ToolbarButton {
  const char* key;
  const char* caption;
  const char* tooltip;
};

// A toolbar of picture buttons; each action carries its key as data and is named
// "<toolbar>_<key>".
QToolBar* MakeToolbar(QWidget* parent, const char* name, std::span<const ToolbarButton> buttons);

// A read-only grid named grdHX40210 whose columns come from a header format text: each
// column headed and aligned as its part says, as wide as its header with trailing blanks
// (also its least width when fitted to its cells). Its model is a ResultGridModel over
// `columns`, showing one empty data row; whole rows are selected.
QTableView* MakeFormatGrid(QWidget* parent, const QString& format,
                           std::vector<GridColumnSource> columns);

// Makes `caption` the buddy of `field` and gives the field the caption's text (without its
// "☆" mark and closing colon), or `name` when one is given, as its accessible name.
void NameByCaption(QLabel* caption, QWidget* field, const char* name = nullptr);

// The four panels of a window's status bar: the status line (opening with `message`), the
// date, Caps Lock and Num Lock (following the lock keys, see FollowLockKeys).
std::array<QLabel*, 4> FillStatusBar(QStatusBar* bar, const QString& message);

// Writes the status line; an unchanged text is not rewritten, a new one is painted at once.
void WriteStatusLine(QLabel* panel, const QString& text);

// The status-line text while the database or the server is being waited for.
inline const QString kWaitingText = QStringLiteral("資料庫處理中，請稍候…");

// For its lifetime, every request of `gateway` shows the wait pointer and kWaitingText in
// `statusPanel`, both at once, and puts the line's own text back when the answer has come.
// The observer it replaced comes back afterwards.
class DatabaseWaitFeedback {
 public:
  DatabaseWaitFeedback(Gateway& gateway, QLabel* statusPanel);
  ~DatabaseWaitFeedback();
  DatabaseWaitFeedback(const DatabaseWaitFeedback&) = delete;
  DatabaseWaitFeedback& operator=(const DatabaseWaitFeedback&) = delete;

 private:
  void waiting(bool on);

  Gateway& gateway_;
  QPointer<QLabel> panel_;
  Gateway::Activity previous_;
  QString shown_;
};

}  // namespace hx
