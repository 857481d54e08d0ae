/*
 * Shows the employee report of one branch in a window, where it can be previewed, printed or saved
 * as PDF. A changed option leads to refresh, which reads the data into a new report_, sets up
 * printer_ and has the preview repaint; the paint handlers draw report_ as it stands and query
 * nothing. Form_Load comes after the start employee is set and does the first read, along with the
 * viewer and branch caption that later refreshes reuse. Printing and saving work from the report_
 * already in memory and record its employees as accessed.
 */
#include "print/frm_print.h"

#include "app/access_session.h"
#include "app/startup.h"
#include "common/message_service.h"
#include "ui/accessible_parts.h"
#include "ui/form_parts.h"
#include "ui/guarded.h"
#include "ui/wait_cursor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace hx {
namespace {

// The first string of each entry is the key that the toolbar handler in the constructor compares,
// so both must change together.
constexpr ToolbarButton kButtons[] = {{"Print", "預覽列印", "預覽並列印"},
                                      {"Save", "存成PDF", "存成 PDF 檔"},
                                      {"End", "離開", "離開"}};

// The ROC year is the Gregorian year less 1911, with month and day padded to two digits: 5 March
// 2024 gives 113/03/05.
QString TodayRoc() {
  const QDate d = QDate::currentDate();
  return QStringLiteral("%1/%2/%3")
      .arg(d.year() - 1911)
      .arg(d.month(), 2, 10, QLatin1Char('0'))
      .arg(d.day(), 2, 10, QLatin1Char('0'));
}

}  // namespace

// The option signals are connected last, so filling the boxes and ticking 在籍 here starts no
// database read; the first one waits for Form_Load.
frmPrint::frmPrint(AppSession& session, QWidget* parent)
    : QMainWindow(parent), session_(session), printer_(QPrinter::HighResolution) {
  setObjectName(QStringLiteral("frmPrint"));
  InstallAccessibleParts();  // its lists named by their captions
  setWindowTitle(QStringLiteral("員工資料列印"));
  resize(900, 760);
  choosePath_ = [](QWidget* parent, const QString& suggested) -> std::optional<QString> {
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("存成 PDF"), suggested,
                                                      QStringLiteral("PDF (*.pdf)"));
    // Qt returns an empty path when the user cancels; as nullopt it makes mnuSavePdf_Click stop
    // before anything is recorded or written.
    if (path.isEmpty()) return std::nullopt;
    return path;
  };

  Toolbar1 = MakeToolbar(this, "Toolbar1", kButtons);
  addToolBar(Toolbar1);
  connect(Toolbar1, &QToolBar::actionTriggered, this, [this](QAction* a) {
    const QString key = a->data().toString();
    if (key == QLatin1String("End")) close();
    if (key == QLatin1String("Print")) mnuPreview_Click();
    if (key == QLatin1String("Save")) mnuSavePdf_Click();
  });

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  auto* options = new QHBoxLayout;
  options->addWidget(new QLabel(QStringLiteral("報表："), central));
  cboREPORT = new QComboBox(central);
  cboREPORT->setObjectName(QStringLiteral("cboREPORT"));
  // The order counts: refresh takes index 0 as the cards and any other index as the roster.
  cboREPORT->addItems({print::ReportTitle(print::Report::Kind::Cards),
                       print::ReportTitle(print::Report::Kind::Roster)});
  options->addWidget(cboREPORT);
  chkON_DUTY = new QCheckBox(QStringLiteral("在籍"), central);
  chkON_DUTY->setObjectName(QStringLiteral("chkON_DUTY"));
  chkON_DUTY->setChecked(true);
  chkOFF_DUTY = new QCheckBox(QStringLiteral("未在籍"), central);
  chkOFF_DUTY->setObjectName(QStringLiteral("chkOFF_DUTY"));
  options->addWidget(chkON_DUTY);
  options->addWidget(chkOFF_DUTY);
  options->addWidget(new QLabel(QStringLiteral("員工："), central));
  cboEMPLOYEE = new QComboBox(central);
  cboEMPLOYEE->setObjectName(QStringLiteral("cboEMPLOYEE"));
  cboEMPLOYEE->setMinimumContentsLength(14);
  options->addWidget(cboEMPLOYEE);
  options->addWidget(new QLabel(QStringLiteral("紙張："), central));
  cboPAPER = new QComboBox(central);
  cboPAPER->setObjectName(QStringLiteral("cboPAPER"));
  cboPAPER->addItems({QStringLiteral("A4"), QStringLiteral("A5")});
  options->addWidget(cboPAPER);
  options->addStretch(1);
  column->addLayout(options);

  preview = new QPrintPreviewWidget(&printer_, central);
  preview->setObjectName(QStringLiteral("preview"));
  column->addWidget(preview, 1);
  setCentralWidget(central);
  status_ = FillStatusBar(statusBar(), QString())[0];

  connect(preview, &QPrintPreviewWidget::paintRequested, this,
          [this](QPrinter* p) { print::PaintReport(*p, report_); });
  // filling_ mutes these handlers while the code itself changes the controls. The argument says
  // whether the employee list must be rebuilt: the status boxes change who is listed, while the
  // report, employee and paper do not.
  auto changed = [this](bool employees) {
    if (!filling_) Guarded([&] { refresh(employees); });
  };
  connect(cboREPORT, &QComboBox::currentIndexChanged, this, [changed] { changed(false); });
  connect(chkON_DUTY, &QCheckBox::toggled, this, [changed] { changed(true); });
  connect(chkOFF_DUTY, &QCheckBox::toggled, this, [changed] { changed(true); });
  connect(cboEMPLOYEE, &QComboBox::currentIndexChanged, this, [changed] { changed(false); });
  connect(cboPAPER, &QComboBox::currentIndexChanged, this, [changed] { changed(false); });
}

// Any index but 1, even -1 for no selection, counts as A4.
print::Paper frmPrint::paper() const {
  return cboPAPER->currentIndex() == 1 ? print::Paper::A5 : print::Paper::A4;
}

int frmPrint::previewPages() const { return preview->pageCount(); }

// Looks for the start employee with the boxes as they are, then with both ticked. If neither read
// lists the number, the boxes go back to their former state and the window opens on everyone, with
// a note in the status line.
void frmPrint::Form_Load() {
  Guarded([&] {
    viewer_ = ReadViewer(session_);
    report_.branch = print::BranchCaption(session_.gateway, session_.startupArgs.Branch);
    refresh(true, startEmployee_);
    // The selection itself has to be checked, because refresh falls back to the first entry, whose
    // data is empty, when the number is not in the list.
    auto listed = [&] { return cboEMPLOYEE->currentData().toString() == startEmployee_; };
    if (startEmployee_.isEmpty() || listed()) return;
    // An employee off the books is listed once the boxes admit everyone.
    const bool on = chkON_DUTY->isChecked(), off = chkOFF_DUTY->isChecked();
    // Each setChecked that changes a box emits toggled and would run its own refresh; with
    // filling_ set, the caller reads once after both boxes are in place.
    auto tick = [&](bool onDuty, bool offDuty) {
      filling_ = true;
      chkON_DUTY->setChecked(onDuty);
      chkOFF_DUTY->setChecked(offDuty);
      filling_ = false;
    };
    tick(true, true);
    refresh(true, startEmployee_);
    if (listed()) return;
    tick(on, off);
    refresh(true);
    // Written after refresh, whose own head count would otherwise replace this note.
    WriteStatusLine(status_, QStringLiteral("分公司 %1 沒有員工 %2")
                                 .arg(session_.startupArgs.Branch, startEmployee_.mid(2)));
  });
}

// The report is built in `next` and moved into report_ only after the last read, so a read that
// throws leaves report_ as it was. The reads also stay outside the stretch where filling_ is set;
// an exception in there would leave the option handlers muted.
void frmPrint::refresh(bool employees, const QString& choose) {
  WaitCursor wait;
  const print::StatusFilter filter{chkON_DUTY->isChecked(), chkOFF_DUTY->isChecked()};
  const QString& branch = session_.startupArgs.Branch;
  const bool cards = cboREPORT->currentIndex() == 0;
  cboEMPLOYEE->setEnabled(cards);

  print::Report next;
  next.kind = cards ? print::Report::Kind::Cards : print::Report::Kind::Roster;
  next.branch = report_.branch;
  next.filter = print::FilterCaption(filter);
  next.printedOn = TodayRoc();
  // Read for the cards as well, since the employee list is filled from the roster.
  next.roster = print::ReadRoster(session_.gateway, branch, filter);
  if (employees) {
    // The chosen employee stays chosen while still listed.
    const QString chosen = choose.isEmpty() ? cboEMPLOYEE->currentData().toString() : choose;
    filling_ = true;
    cboEMPLOYEE->clear();
    // Empty data stands for everyone; further down it becomes nullopt, and ReadCards then goes by
    // the status filter.
    cboEMPLOYEE->addItem(QStringLiteral("全部員工"), QString());
    for (const print::RosterRow& r : next.roster)
      cboEMPLOYEE->addItem(r.empNo + QLatin1Char(' ') + r.name, r.storedEmpNo);
    // findData gives -1 for an employee no longer listed, which max turns into 0, the entry for
    // everyone.
    cboEMPLOYEE->setCurrentIndex(std::max(0, cboEMPLOYEE->findData(chosen)));
    filling_ = false;
  }
  if (cards) {
    // Taken after the list is rebuilt, so that a chosen employee who dropped out has already given
    // way to everyone.
    const QString one = cboEMPLOYEE->currentData().toString();
    next.cards =
        print::ReadCards(session_.gateway, branch, filter,
                         one.isEmpty() ? std::nullopt : std::optional<QString>(one), viewer_);
  }
  report_ = std::move(next);
  print::SetUpPage(printer_, paper());
  preview->updatePreview();
  const int people = static_cast<int>(cards ? report_.cards.size() : report_.roster.size());
  WriteStatusLine(status_,
                  QStringLiteral("%1：%2 人").arg(print::ReportTitle(report_.kind)).arg(people));
}

void frmPrint::LogPrinted() {
  access::LogAccess(session_.gateway, AccessContextOf(session_, QStringLiteral("HX40210_2")),
                    access::Action::Printed, print::ReportEmployees(report_));
}

void frmPrint::mnuPreview_Click() {
  QPrintPreviewDialog dialog(&printer_, this);
  dialog.setObjectName(QStringLiteral("dlgPreview"));
  dialog.setWindowTitle(print::ReportTitle(report_.kind));
  dialog.resize(size());
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* p) { print::PaintReport(*p, report_); });
  // The dialog is accepted once its print button has sent the report to the printer; the
  // preview paints give no sign of which paint is the printer's.
  if (dialog.exec() == QDialog::Accepted) Guarded([this] { LogPrinted(); });
  // The dialog's page set-up may have changed the printer; the preview follows it.
  preview->updatePreview();
}

void frmPrint::mnuSavePdf_Click() {
  const QString suggested =
      QDir::home().filePath(print::ReportTitle(report_.kind) + QStringLiteral(".pdf"));
  const std::optional<QString> path = choosePath_(this, suggested);
  if (!path) return;
  // On record before the file exists; a failed record writes no file.
  bool logged = false;
  // `logged` is set only when LogPrinted returns normally, which is how a failure handled inside
  // Guarded is noticed out here.
  Guarded([&] {
    LogPrinted();
    logged = true;
  });
  if (!logged) return;
  QString reason;
  // The page size comes from the paper box and not from printer_, so a page set-up changed in the
  // preview dialog does not reach the file.
  if (!print::WritePdf(*path, paper(), report_, &reason)) {
    ShowMessage(QStringLiteral("無法寫入檔案 %1：%2").arg(*path, reason), MessageIcon::Error,
                QStringLiteral("檢查"));
    return;
  }
  WriteStatusLine(status_, QStringLiteral("已存成 %1").arg(*path));
}

}  // namespace hx
