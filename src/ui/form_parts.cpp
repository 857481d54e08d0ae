/*
 * Builds the parts that forms share: toolbar, format grid, field captions and status bar, and
 * shows in the status line that a gateway is busy. The builders hand back widgets owned by their
 * Qt parent. The wait feedback hooks one observer into a gateway and keeps a list of live feedback
 * objects per gateway, so that several windows can share it.
 */
#include "ui/form_parts.h"

#include "common/grid_format.h"
#include "layout/twips.h"
#include "ui/icons.h"
#include "ui/lock_keys.h"

#include <QApplication>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>

#include <algorithm>
#include <map>
#include <vector>

namespace hx {

QToolBar* MakeToolbar(QWidget* parent, const char* name, std::span<const ToolbarButton> buttons) {
  auto* bar = new QToolBar(parent);
  const QString barName = QString::fromLatin1(name);
  bar->setObjectName(barName);
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->setIconSize(QSize(24, 24));
  for (const ToolbarButton& b : buttons) {
    const QString key = QString::fromLatin1(b.key);
    QAction* a = bar->addAction(ToolbarIcon(key), QString::fromUtf8(b.caption));
    a->setObjectName(barName + QLatin1Char('_') + key);
    a->setData(key);
    a->setToolTip(QString::fromUtf8(b.tooltip));
  }
  return bar;
}

QTableView* MakeFormatGrid(QWidget* parent, const QString& format,
                           std::vector<GridColumnSource> sources) {
  auto* grid = new QTableView(parent);
  grid->setObjectName(QStringLiteral("grdHX40210"));
  const auto columns = ParseGridFormat(format);
  grid->setModel(new ResultGridModel(columns, std::move(sources), grid));
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
  // Qt's own minimum would otherwise widen narrow columns; the least widths set in the loop below
  // then decide.
  grid->horizontalHeader()->setMinimumSectionSize(0);
  grid->horizontalHeader()->setStretchLastSection(false);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setWordWrap(false);
  const QFontMetrics fm(grid->horizontalHeader()->font());
  for (int c = 0; c < columns.size(); ++c) {
    // Eight pixels of air are added before the conversion. A header 72 pixels wide, at 15 twips a
    // pixel, gives (72 + 8) * 15 = 1200 twips.
    const double twips = (fm.horizontalAdvance(columns[c].header) + 8) * TwipsPerPixelX(parent);
    SetColumnTwips(grid, c, twips);
    SetColumnMinimumTwips(grid, c, twips);
  }
  return grid;
}

void NameByCaption(QLabel* caption, QWidget* field, const char* name) {
  caption->setBuddy(field);
  QString text = name ? QString::fromUtf8(name) : caption->text();
  // With "☆姓名：" the mark goes first, then the colon, which leaves "姓名". The caption on screen
  // keeps both, as a copy is edited.
  if (text.startsWith(u'☆')) text.remove(0, 1);
  while (text.endsWith(u'：') || text.endsWith(u':')) text.chop(1);
  field->setAccessibleName(text.trimmed());
}

std::array<QLabel*, 4> FillStatusBar(QStatusBar* bar, const QString& message) {
  bar->setObjectName(QStringLiteral("stbStatus"));
  bar->setSizeGripEnabled(true);
  const QString texts[4] = {message, QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")),
                            QStringLiteral("CAPS"), QStringLiteral("NUM")};
  std::array<QLabel*, 4> panels{};
  for (int i = 0; i < 4; ++i) {
    panels[i] = new QLabel(texts[i], bar);
    panels[i]->setObjectName(QStringLiteral("stbStatusPanel%1").arg(i + 1));
    panels[i]->setFrameShape(QFrame::Panel);
    panels[i]->setFrameShadow(QFrame::Sunken);
    if (i == 0) {
      // The stretch of 1 lets the message take the room that the other three panels leave.
      bar->addWidget(panels[i], 1);
    } else {
      panels[i]->setAlignment(Qt::AlignCenter);
      panels[i]->setMinimumWidth(i == 1 ? 90 : 48);
      bar->addPermanentWidget(panels[i]);
    }
  }
  // window() gives the top-level widget of this moment, so the bar must already sit in its window
  // when it is filled.
  FollowLockKeys(bar->window(), panels[2], panels[3]);
  return panels;
}

void WriteStatusLine(QLabel* panel, const QString& text) {
  if (panel->text() == text) return;
  panel->setText(text);
  // setText alone waits for the event loop, which a caller that blocks right afterwards does not
  // reach.
  panel->repaint();
}

namespace {

// The feedback objects alive per gateway, newest last: the newest window shows the wait.
std::vector<DatabaseWaitFeedback*>& Alive(Gateway* gateway) {
  static std::map<Gateway*, std::vector<DatabaseWaitFeedback*>> alive;
  return alive[gateway];
}

}  // namespace

DatabaseWaitFeedback::DatabaseWaitFeedback(Gateway& gateway, QLabel* statusPanel)
    : gateway_(gateway), panel_(statusPanel) {
  auto& alive = Alive(&gateway_);
  if (alive.empty()) {
    // The first feedback object of a gateway installs the observer and holds the one it replaced.
    // The lambda captures the gateway and not `this`, and looks up the newest object at each call,
    // so it outlives the object that installed it.
    previous_ = gateway_.SetActivity([g = &gateway_](bool on) {
      if (!Alive(g).empty()) Alive(g).back()->waiting(on);
    });
  }
  alive.push_back(this);
}

DatabaseWaitFeedback::~DatabaseWaitFeedback() {
  auto& alive = Alive(&gateway_);
  // Asked before the erase, which changes what the front is.
  const bool first = !alive.empty() && alive.front() == this;
  Gateway::Activity previous = std::move(previous_);
  alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
  if (alive.empty()) {
    gateway_.SetActivity(std::move(previous));
  } else if (first) {
    // If window A opened before B and closes first, B inherits the observer A had saved and
    // restores it when it closes as the last one.
    alive.front()->previous_ = std::move(previous);  // the next one puts it back
  }
}

void DatabaseWaitFeedback::waiting(bool on) {
  // The thread is held until the answer comes: what shows must be painted before.
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!panel_) return;
    // Saved at each start of a wait, because the line may have changed since the previous one.
    shown_ = panel_->text();
    panel_->setText(kWaitingText);
    panel_->repaint();
  } else {
    QApplication::restoreOverrideCursor();
    // A status text written during the wait stays; the saved one returns only if the waiting text
    // still stands. The QPointer is null once the label is gone.
    if (panel_ && panel_->text() == kWaitingText) panel_->setText(shown_);
  }
}

}  // namespace hx
