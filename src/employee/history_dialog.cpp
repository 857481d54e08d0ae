/*
 * Shows the field changes recorded for one employee in a read-only grid, lets the user narrow them
 * to one column, and exports them to a file. The full history stays untouched in lines_; setFilter
 * derives shown_ from it, and fill redraws the grid and the count from shown_. The export builds
 * its table from shown_ too, so the file follows the filter in force.
 */
#include "employee/history_dialog.h"

#include "ui/export_command.h"
#include "ui/guarded.h"

#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hx {

HistoryDialog::HistoryDialog(QWidget* parent, const QString& storedEmpNo, const QString& name,
                             std::vector<access::HistoryLine> lines)
    : QDialog(parent), storedEmpNo_(storedEmpNo), lines_(std::move(lines)) {
  setObjectName(QStringLiteral("dlgHistory"));
  // The title drops the first two characters of the stored number ("01A123" would show as "A123");
  // storedEmpNo_ keeps it whole for the export's file name.
  setWindowTitle(QStringLiteral("異動紀錄 - %1 %2").arg(storedEmpNo.mid(2), name));
  resize(860, 480);
  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* caption = new QLabel(QStringLiteral("欄位："), this);
  top->addWidget(caption);
  cboFIELD = new QComboBox(this);
  cboFIELD->setObjectName(QStringLiteral("cboFIELD"));
  caption->setBuddy(cboFIELD);
  cboFIELD->setAccessibleName(QStringLiteral("欄位"));
  cboFIELD->addItem(QStringLiteral("全部欄位"), QString());
  // Read from lines_, since the parameter `lines` has been moved from by now.
  for (const QString& c : access::ColumnsOf(lines_)) cboFIELD->addItem(access::ColumnLabel(c), c);
  top->addWidget(cboFIELD);
  top->addStretch(1);
  column->addLayout(top);

  grdHISTORY = new QTableWidget(this);
  grdHISTORY->setObjectName(QStringLiteral("grdHISTORY"));
  grdHISTORY->setAccessibleName(QStringLiteral("異動紀錄"));
  grdHISTORY->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdHISTORY->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdHISTORY->verticalHeader()->hide();
  // An empty history still yields the headers, so grid and export share one set of columns.
  const ExportTable headers = access::HistoryExportTable({});
  grdHISTORY->setColumnCount(static_cast<int>(headers.headers.size()));
  grdHISTORY->setHorizontalHeaderLabels(headers.headers);
  grdHISTORY->horizontalHeader()->setStretchLastSection(true);
  column->addWidget(grdHISTORY, 1);

  status = new QLabel(this);
  status->setObjectName(QStringLiteral("labStatus"));
  column->addWidget(status);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* exportButton =
      buttons->addButton(QStringLiteral("匯出…"), QDialogButtonBox::ActionRole);
  exportButton->setObjectName(QStringLiteral("cmdExport"));
  connect(exportButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { mnuExport_Click(); }); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);

  // Connected only now: adding the first entry already changes the index, and setFilter would then
  // reach for a grid and status label not yet created.
  connect(cboFIELD, &QComboBox::currentIndexChanged, this,
          [this] { setFilter(cboFIELD->currentData().toString()); });
  setFilter(QString());
}

void HistoryDialog::setFilter(const QString& column) {
  const int index = std::max(0, cboFIELD->findData(column));
  // Moving the box fires currentIndexChanged, whose handler calls setFilter again with that
  // entry's data. The inner call finds the index in place and fills the grid, so returning here
  // avoids a second fill.
  if (cboFIELD->currentIndex() != index) {
    cboFIELD->setCurrentIndex(index);  // comes back here
    return;
  }
  shown_ = access::FilterByColumn(lines_, column);
  fill();
}

void HistoryDialog::fill() {
  const ExportTable table = access::HistoryExportTable(shown_);
  grdHISTORY->setRowCount(static_cast<int>(table.rows.size()));
  for (int r = 0; r < grdHISTORY->rowCount(); ++r) {
    const QStringList& row = table.rows[static_cast<size_t>(r)];
    // The grid owns its items: setItem deletes the one it replaces, and a lower row count deletes
    // those cut off.
    for (int c = 0; c < row.size(); ++c) grdHISTORY->setItem(r, c, new QTableWidgetItem(row[c]));
  }
  grdHISTORY->resizeColumnsToContents();
  status->setText(shown_.empty() ? QStringLiteral("沒有異動紀錄")
                                 : QStringLiteral("共 %1 筆異動").arg(shown_.size()));
}

void HistoryDialog::mnuExport_Click() {
  const ExportTable table = access::HistoryExportTable(shown_);
  RunExportCommand(
      this, access::DefaultHistoryExportName(storedEmpNo_, QDate::currentDate()),
      [this](const QString& text) { status->setText(text); },
      [&](const QString& path) {
        // Runs ahead of the write, so if it throws, no table is written.
        if (beforeExport_) beforeExport_();
        WriteTable(path, QStringLiteral("異動紀錄"), table);
        return static_cast<int>(table.rows.size());
      });
}

}  // namespace hx
