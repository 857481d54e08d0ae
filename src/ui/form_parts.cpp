#include "ui/form_parts.h"

#include "common/grid_format.h"
#include "data/database_error.h"
#include "data/secrets.h"
#include "layout/twips.h"
#include "ui/guarded.h"
#include "ui/icons.h"

#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>

namespace hx {

QString DatabaseErrorText(const DatabaseError& e, const QString& connectionString) {
  QString text = WithoutSecrets(e.message(), connectionString);
  if (!e.sqlState().isEmpty() || e.nativeCode() != 0) {
    text += QStringLiteral("\n\n(SQLSTATE %1, %2)").arg(e.sqlState()).arg(e.nativeCode());
  }
  return text;
}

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
  grid->horizontalHeader()->setMinimumSectionSize(0);
  grid->horizontalHeader()->setStretchLastSection(false);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setWordWrap(false);
  const QFontMetrics fm(grid->horizontalHeader()->font());
  for (int c = 0; c < columns.size(); ++c) {
    const double twips = (fm.horizontalAdvance(columns[c].header) + 8) * TwipsPerPixelX(parent);
    SetColumnTwips(grid, c, twips);
    SetColumnMinimumTwips(grid, c, twips);
  }
  return grid;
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
      bar->addWidget(panels[i], 1);
    } else {
      panels[i]->setAlignment(Qt::AlignCenter);
      panels[i]->setMinimumWidth(i == 1 ? 90 : 48);
      bar->addPermanentWidget(panels[i]);
    }
  }
  return panels;
}

void WriteStatusLine(QLabel* panel, const QString& text) {
  if (panel->text() == text) return;
  panel->setText(text);
  panel->repaint();
}

}  // namespace hx
