/*
 * Shows a modal employee search and hands the number of the picked row back to the caller.
 * RunQueryWindow builds the window, lets Form_Load reconnect and run a first query, and only then
 * enters exec. A query goes from the criteria controls through Criteria and QueryStatement to
 * RunQuery, which starts a GridStream that fills the grid's model and may still be reading while
 * the window is in use. Work on the whole result, such as marking or exporting, therefore waits
 * for the stream first. Pick stores the current row's number and accepts the dialog; closing it
 * any other way stores nothing.
 */
#include "query/frm_hx40211.h"

#include "app/access_session.h"
#include "common/dates.h"
#include "common/file_error.h"
#include "common/launcher.h"
#include "common/message_service.h"
#include "data/database_error.h"
#include "data/error_text.h"
#include "data/query_helpers.h"
#include "export/employee_export.h"
#include "layout/form_layout.h"
#include "layout/twips.h"
#include "ui/accessible_parts.h"
#include "ui/export_command.h"
#include "ui/form_parts.h"
#include "ui/grid_stream.h"
#include "ui/guarded.h"
#include "ui/remote_wait.h"
#include "ui/result_grid.h"
#include "ui/text_cut_notice.h"
#include "ui/wait_cursor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace hx {
namespace {

// Design size of the window, in twips.
constexpr double kDesignWidth = 10560;
constexpr double kDesignHeight = 8010;
constexpr int kCriteriaMaxLength = 20;

const QString kCaption = QStringLiteral("員工基本資料查詢");

}  // namespace

// Where each grid column's text comes from: the row number, the mark, then the first eight
// fields of the result (the ninth, OFF_TYPE, is shown nowhere); dates and the status are
// shown decoded.
std::vector<GridColumnSource> QueryResultColumns() {
  using Kind = GridColumnSource::Kind;
  std::vector<GridColumnSource> columns(query::kResultColumns);
  columns[query::kColRowNumber] = {Kind::RowNumber};
  columns[query::kColMark] = {Kind::Mark};
  // The first two columns have no result field, so field k goes to column k + 2: field 0 to column
  // 2, field 7 to column 9.
  for (int k = 0; k < 8; ++k) columns[static_cast<size_t>(k + 2)] = {Kind::Result, k};
  // The derive functions are set after the loop, because the loop assigns whole entries and would
  // wipe them.
  columns[query::kColArriDate].derive = AppendShownDate;
  columns[query::kColOffDate].derive = AppendShownDate;
  columns[query::kColStatus].derive = query::AppendStatusText;
  return columns;
}

frmHX40211::frmHX40211(AppSession& session, QWidget* parent) : QDialog(parent), session_(session) {
  InstallAccessibleParts();  // the hidden columns stay out of the grid's table
  setObjectName(QStringLiteral("frmHX40211"));
  setWindowTitle(kCaption);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QMenuBar(this);
  bar->setObjectName(QStringLiteral("menuBar"));
  // Keeps the menu inside this dialog on desktops that would otherwise move it to a global menu
  // bar.
  bar->setNativeMenuBar(false);
  layout->setMenuBar(bar);
  buildMenus(bar);

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("central"));
  layout->addWidget(central, 1);
  buildToolbars(central);

  Frame1 = new QFrame(central);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setFrameShape(QFrame::NoFrame);
  SetTwipsGeometry(Frame1, 0, kToolbarHeight + 30, 10560, 6300);
  Frame2 = new QGroupBox(QStringLiteral("查詢條件.."), Frame1);
  Frame2->setObjectName(QStringLiteral("Frame2"));
  SetTwipsGeometry(Frame2, 60, 0, 10440, 900);
  buildCriteria(Frame2);
  buildGrid(Frame1);

  buildStatusBar();
  layout->addWidget(stbStatus);
  // These helpers take stbPanel[0] and the model behind the grid, so buildStatusBar and buildGrid
  // must have run by now.
  remoteWait_ = std::make_unique<RemoteWaitLine>(session_.gateway, stbPanel[0]);
  waitFeedback_ = std::make_unique<DatabaseWaitFeedback>(session_.gateway, stbPanel[0]);
  resultStream_ = std::make_unique<GridStream>(*resultModel);
  auto* count = new QLabel(stbStatus);
  count->setObjectName(QStringLiteral("stbListCount"));
  count->setFrameShape(QFrame::Panel);
  count->setFrameShadow(QFrame::Sunken);
  count->setAlignment(Qt::AlignCenter);
  stbStatus->insertPermanentWidget(1, count);  // before the date
  resultStream_->setCountPanel(count);
  // RunQuery fits the columns as soon as start returns, when the last rows may not be in yet;
  // fitting again on completion takes those into account.
  resultStream_->onComplete = [this] { FitColumnsToCells(grdHX40210, *resultModel); };
  // A read that breaks off after start has returned has no caller left to throw to. The error is
  // thrown again here, so that it passes through AtStep and Guarded as a failure inside RunQuery
  // does.
  resultStream_->onFailed = [this](const DatabaseError& e) {
    Guarded(session_.ConnectionString, [&] {
      AtStep({QStringLiteral("查詢員工資料失敗"), QStringLiteral("結果只列出已讀到的員工")},
             [&]() -> void { throw e; });
    });
  };

  // Focus order of the criteria; the grid follows them.
  setTabOrder(txtEMP_NO, txtNAME_CHI);
  // Up and Down in the criteria boxes walk this same chain through focusNextPrevChild, so Down
  // from the name box reaches the query button before the check boxes.
  setTabOrder(txtNAME_CHI, cmdQuery);
  setTabOrder(cmdQuery, chkOFF_DUTY);
  setTabOrder(chkOFF_DUTY, chkON_DUTY);
  setTabOrder(chkON_DUTY, grdHX40210);
  txtEMP_NO->setFocus();

  // At 15 twips per pixel, for example, 10560 by 8010 twips gives a window of 704 by 534 pixels.
  resize(qRound(kDesignWidth / TwipsPerPixelX(this)), qRound(kDesignHeight / TwipsPerPixelY(this)));
}

// Defined here because deleting what the unique_ptr members hold needs the complete types.
frmHX40211::~frmHX40211() = default;

// ---------------------------------------------------------------------------------------
// Building the window

void frmHX40211::buildMenus(QMenuBar* bar) {
  auto add = [](QMenu* menu, const char* name, const QString& caption) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  mnuFile = bar->addMenu(QStringLiteral("檔案(&F)"));
  mnuFile->setObjectName(QStringLiteral("mnuFile"));
  mnuHome = add(mnuFile, "mnuHome", QStringLiteral("首頁"));
  mnuEnd = add(mnuFile, "mnuEnd", QStringLiteral("離開"));
  mnuExport = new QAction(QStringLiteral("匯出…"), mnuFile);
  mnuExport->setObjectName(QStringLiteral("mnuExport"));
  // Both insertions go in front of mnuHome, so their order is the menu's order: export, separator,
  // home, end.
  mnuFile->insertAction(mnuHome, mnuExport);
  mnuFile->insertSeparator(mnuHome);
  mnuData = bar->addMenu(QStringLiteral("資料(&D)"));
  mnuData->setObjectName(QStringLiteral("mnuData"));
  mnuClear = add(mnuData, "mnuClear", QStringLiteral("清畫面"));
  mnuHelpx = bar->addMenu(QStringLiteral("說明(&H)"));
  mnuHelpx->setObjectName(QStringLiteral("mnuHelpx"));
  mnuExample = add(mnuHelpx, "mnuExample", QStringLiteral("範例"));
  mnuHelp = add(mnuHelpx, "mnuHelp", QStringLiteral("說明"));

  connect(mnuHome, &QAction::triggered, this, [this] { close(); });
  connect(mnuEnd, &QAction::triggered, this, [this] { close(); });
  connect(mnuClear, &QAction::triggered, this, [this] { Clear(); });
  // mnuExport_Click can throw from its database and file work, and an exception must not escape
  // from a slot into Qt's event loop, hence Guarded.
  connect(mnuExport, &QAction::triggered, this,
          [this] { Guarded(session_.ConnectionString, [this] { mnuExport_Click(); }); });
  // "範例" and "說明" of the menu do nothing; the toolbar's "說明" plays the example.
}

void frmHX40211::buildToolbars(QWidget* parent) {
  static const ToolbarButton buttons1[] = {{"Home", "回前頁", "aaaa"},
                                           {"Clear", "清畫面", "清畫面"}};
  static const ToolbarButton buttons2[] = {
      {"Example", "範例", "範例"}, {"Help", "說明", "說明"}, {"End", "離開", "離開"}};
  Toolbar1 = MakeToolbar(parent, "Toolbar1", buttons1);
  SetTwipsGeometry(Toolbar1, 0, 0, 10500, kToolbarHeight);
  // Lies over the last 2760 twips of Toolbar1, as both end at 7740 + 2760 = 10500, and is hidden
  // once it is built.
  Toolbar2 = MakeToolbar(parent, "Toolbar2", buttons2);
  SetTwipsGeometry(Toolbar2, 7740, 0, 2760, kToolbarHeight);
  Toolbar2->hide();
  // The handler compares the key in the action's data, such as "Home", and not the caption, so a
  // caption can change without touching the handler.
  connect(Toolbar1, &QToolBar::actionTriggered, this, [this](QAction* a) {
    Guarded(session_.ConnectionString, [&] { Toolbar1_ButtonClick(a->data().toString()); });
  });
  connect(Toolbar2, &QToolBar::actionTriggered, this, [this](QAction* a) {
    Guarded(session_.ConnectionString, [&] { Toolbar2_ButtonClick(a->data().toString()); });
  });
}

void frmHX40211::buildStatusBar() {
  stbStatus = new QStatusBar(this);
  const auto panels =
      FillStatusBar(stbStatus, QStringLiteral("在員工姓名上點選二下,即可開啟員工基本資料"));
  // stbPanel needs room for every panel FillStatusBar returns. Element 0 is the message line that
  // ReportStatus writes to.
  std::copy(panels.begin(), panels.end(), stbPanel);
}

void frmHX40211::buildCriteria(QWidget* f) {
  constexpr double top = 390, height = 330;
  auto label = [f](const char* name, const QString& text, double left, double width) {
    auto* l = new QLabel(text, f);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetTwipsGeometry(l, left, top, width, height);
    return l;
  };
  auto box = [this, f](const char* name, double left, double width) {
    auto* e = new QLineEdit(f);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(kCriteriaMaxLength);
    SetTwipsGeometry(e, left, top, width, height);
    // The box drops whatever goes past its maximum length, for instance from a long paste; the
    // notice about that goes to the status line.
    ReportCutText(e, [this](const QString& text) { ReportStatus(text); });
    e->installEventFilter(this);
    return e;
  };
  lblSTUD_NO = label("lblSTUD_NO", QStringLiteral("員工編號："), 120, 1100);
  txtEMP_NO = box("txtEMP_NO", 1260, 1800);
  lblNAME_CHI = label("lblNAME_CHI", QStringLiteral("姓名："), 3240, 700);
  txtNAME_CHI = box("txtNAME_CHI", 3960, 2100);
  NameByCaption(lblSTUD_NO, txtEMP_NO);
  NameByCaption(lblNAME_CHI, txtNAME_CHI);

  cmdQuery = new QPushButton(QStringLiteral("查詢"), f);
  cmdQuery->setObjectName(QStringLiteral("cmdQuery"));
  // Enter in the boxes only moves on; the query runs when the button itself is pressed.
  cmdQuery->setAutoDefault(false);
  // With autoDefault off, the button cannot be relied on to take Enter by itself, so eventFilter
  // turns the key into a click.
  cmdQuery->installEventFilter(this);
  SetTwipsGeometry(cmdQuery, 6300, 360, 1000, 390);
  connect(cmdQuery, &QPushButton::clicked, this, [this] { cmdQuery_Click(); });

  chkON_DUTY = new QCheckBox(QStringLiteral("在籍"), f);
  chkON_DUTY->setObjectName(QStringLiteral("chkON_DUTY"));
  // This starting state also decides the status filter of the query Form_Load runs before the user
  // has touched anything.
  chkON_DUTY->setChecked(true);
  SetTwipsGeometry(chkON_DUTY, 7560, top, 900, height);
  chkOFF_DUTY = new QCheckBox(QStringLiteral("未在籍"), f);
  chkOFF_DUTY->setObjectName(QStringLiteral("chkOFF_DUTY"));
  SetTwipsGeometry(chkOFF_DUTY, 8520, top, 1200, height);
}

void frmHX40211::buildGrid(QWidget* f) {
  grdHX40210 = MakeFormatGrid(f, query::ResultFormat(), QueryResultColumns());
  // The cast is unchecked and holds only while MakeFormatGrid sets a ResultGridModel directly on
  // the view. With no proxy in between, view rows and model rows are the same, which currentRow
  // and cellText depend on.
  resultModel = static_cast<ResultGridModel*>(grdHX40210->model());
  grdHX40210->setAccessibleName(QStringLiteral("查詢結果"));
  grdHX40210->horizontalHeader()->setSectionsClickable(false);
  SetTwipsGeometry(grdHX40210, 60, 960, 10440, 5280);
  // A double-click anywhere on the grid picks the current row, and so does Enter.
  grdHX40210->installEventFilter(this);
  // A view gets its keys itself but its mouse events through its viewport, and the header is a
  // separate view with its own viewport, so three filters are needed.
  grdHX40210->viewport()->installEventFilter(this);
  grdHX40210->horizontalHeader()->viewport()->installEventFilter(this);

  cmdSel_All = new QPushButton(QStringLiteral("全選"), f);
  cmdSel_All->setObjectName(QStringLiteral("cmdSel_All"));
  cmdSel_All->setAutoDefault(false);
  SetTwipsGeometry(cmdSel_All, 8400, 5880, 1000, 330);
  cmdSel_All->hide();
  connect(cmdSel_All, &QPushButton::clicked, this, [this] { cmdSel_All_Click(); });
  cmdSel_None = new QPushButton(QStringLiteral("全不選"), f);
  cmdSel_None->setObjectName(QStringLiteral("cmdSel_None"));
  cmdSel_None->setAutoDefault(false);
  SetTwipsGeometry(cmdSel_None, 9440, 5880, 1000, 330);
  cmdSel_None->hide();
  connect(cmdSel_None, &QPushButton::clicked, this, [this] { cmdSel_None_Click(); });
}

// ---------------------------------------------------------------------------------------
// Window events

bool frmHX40211::Form_Load() {
  CenterForm(this);
  // Reconnecting anew. When that fails the window does not open, but the run goes on: the
  // maintenance window keeps its record, and its next request reconnects by itself.
  const QString cannotOpen = QStringLiteral("查詢視窗無法開啟");
  // Stays false both when ConnectDatabase returns false and when it throws one of the types caught
  // below, so both ways end in the same rejection after a message.
  bool connected = false;
  try {
    connected = ConnectDatabase(session_);  // has shown its own message when false
  } catch (const StartupError& e) {
    ShowMessage(ErrorText(e, {e.step(), cannotOpen, session_.ConnectionString}), MessageIcon::Error,
                kDatabaseErrorTitle);
  } catch (const DatabaseError& e) {
    ShowMessage(ErrorText(e, {kDatabaseErrorTitle, cannotOpen, session_.ConnectionString}),
                MessageIcon::Error, kDatabaseErrorTitle);
  } catch (const FileError& e) {
    ShowMessage(ErrorText(e, {{}, cannotOpen, {}}), MessageIcon::Error, kDatabaseErrorTitle);
  }
  if (!connected) {
    // exec has not started yet, so there is no event loop to end; the false returned next is what
    // makes RunQueryWindow skip exec.
    reject();
    return false;
  }
  // Zero width hides these columns but leaves them in the model, so column indexes stay valid and
  // the marks can still be set.
  for (int c : {query::kColMark, query::kColBranch, query::kColBranchName}) {
    SetColumnTwips(grdHX40210, c, 0);
  }
  // Done while the widgets still stand where the build functions put them, before exec shows the
  // window and resizing lets ScaleLayout move them.
  RecordLayout(this, true);
  // The outcome is not checked: the window opens even when the first query finds nobody.
  cmdQuery_Click();
  return true;
}

void frmHX40211::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  ScaleLayout(this);
}

void frmHX40211::keyPressEvent(QKeyEvent* event) {
  // Escape closes the window as 離開 does: nothing is picked.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Returning true keeps an event from the watched widget. The criteria boxes are watched before the
// grid is built, which is why the double-click branch tests grdHX40210 before asking for its
// viewport.
bool frmHX40211::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == txtEMP_NO || watched == txtNAME_CHI) {
    auto* box = static_cast<QLineEdit*>(watched);
    if (type == QEvent::FocusIn) {
      // 255 is more than the box can hold, so the whole text is selected and typing replaces the
      // earlier criterion.
      box->setSelection(0, 255);
    } else if (type == QEvent::KeyPress) {
      return criteriaKey(box, static_cast<QKeyEvent*>(event));
    }
  } else if (watched == cmdQuery && type == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Key_Return is the main key, Key_Enter the one on the keypad.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      cmdQuery->click();
      return true;
    }
  } else if (watched == grdHX40210 && type == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        key->modifiers() == Qt::NoModifier) {
      Pick();
      return true;
    }
  } else if (type == QEvent::MouseButtonDblClick && grdHX40210 &&
             (watched == grdHX40210->viewport() ||
              watched == grdHX40210->horizontalHeader()->viewport())) {
    // The first press of the double-click has already made the clicked row current, so Pick needs
    // no position. On the header the current row stays what it was.
    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      Pick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Keys in the criteria boxes: Up and Down move through the focus order; Enter runs the
// query, as a search box does.
bool frmHX40211::criteriaKey(QWidget*, QKeyEvent* event) {
  // Runs before the box handles the key, so an older message goes while a notice caused by this
  // very key is written afterwards and stays.
  ReportStatus(QString());
  switch (event->key()) {
    case Qt::Key_Up:
      focusNextPrevChild(false);
      return true;
    case Qt::Key_Down:
      focusNextPrevChild(true);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Goes through the clicked signal like a mouse click, so the check for missing criteria
      // applies here too.
      cmdQuery->click();
      return true;
    default:
      return false;
  }
}

// remoteWait_ and waitFeedback_ were given the same panel, so a message written here shares its
// place with theirs.
void frmHX40211::ReportStatus(const QString& text) { WriteStatusLine(stbPanel[0], text); }

QString frmHX40211::statusText() const { return stbPanel[0]->text(); }

void frmHX40211::Toolbar1_ButtonClick(const QString& key) {
  if (key == QLatin1String("Home")) {
    close();
  } else if (key == QLatin1String("Clear")) {
    Clear();
  }
}

void frmHX40211::Toolbar2_ButtonClick(const QString& key) {
  if (key == QLatin1String("Help")) {
    PlayExample(session_.AppFolder, QStringLiteral("QUES9A0"));
  } else if (key == QLatin1String("End")) {
    close();
  }
  // "Example": nothing.
}

// ---------------------------------------------------------------------------------------
// Query, pick and clear

query::QueryCriteria frmHX40211::Criteria() const {
  query::QueryCriteria c;
  // The branch comes from the startup arguments and no control changes it, so each search stays
  // within that branch.
  c.branch = session_.startupArgs.Branch;
  c.empNo = txtEMP_NO->text();
  c.nameChi = txtNAME_CHI->text();
  c.onDuty = chkON_DUTY->isChecked();
  c.offDuty = chkOFF_DUTY->isChecked();
  return c;
}

QString frmHX40211::QueryStatement() const { return query::EmployeeQuerySql(Criteria()); }

void frmHX40211::cmdQuery_Click() {
  // Checked before RunQuery, which empties the grid first; a refused query leaves the earlier
  // result standing.
  if (query::NoCriteria(Criteria())) {
    ShowMessage(QStringLiteral("請先輸入查詢條件！"), MessageIcon::Warning, kCaption);
    return;
  }
  Guarded(session_.ConnectionString, [this] { RunQuery(); });
}

void frmHX40211::RunQuery() {
  WaitCursor wait;
  QTableView* grid = grdHX40210;
  Gateway& gw = session_.gateway;
  // Runs on every way out, also when start throws after the model was cleared. Being declared
  // after `wait`, it finishes before the wait cursor is taken back.
  auto done = qScopeGuard([&] {
    // The grid always shows one data row, highlighted across its width.
    grid->setCurrentIndex(resultModel->index(0, query::kColRowNumber));
    grid->selectRow(0);
    grid->viewport()->update();
  });
  // Built before the clear, so an exception while building it would leave the earlier result in
  // the grid.
  const QString sql = QueryStatement();
  // The earlier result goes before the new one is read: one result held, not two.
  resultStream_->clear();
  // Only errors raised inside start pass through this AtStep; a failure later in the stream goes
  // to onFailed.
  AtStep({QStringLiteral("查詢員工資料失敗"), QStringLiteral("查詢條件保持不變")},
         [&] { resultStream_->start(gw, sql); });
  FitColumnsToCells(grid, *resultModel);
}

int frmHX40211::gridRows() const { return resultModel->rowCount(); }

bool frmHX40211::ResultComplete() const { return resultStream_->complete(); }

QString frmHX40211::cellText(int row, int column) const {
  // Rows count from 1 in this window and from 0 in the model, so row 1 reads model row 0. Without
  // a current row Pick passes 0, so the model is asked for row -1 and has to accept that.
  return resultModel->text(row - 1, column);
}

int frmHX40211::currentRow() const {
  const QModelIndex current = grdHX40210->currentIndex();
  // 0 means that no row is current; model row 4, for example, is reported as 5.
  return current.isValid() ? current.row() + 1 : 0;
}

void frmHX40211::Pick() {
  // The number is not checked: picking a blank row closes the window as well and returns an empty
  // string.
  SelectedEmpNo = cellText(currentRow(), query::kColEmpNo);
  accept();
}

void frmHX40211::Clear() {
  WaitCursor wait;
  // The two status check boxes keep their state, so the next query still uses the same status
  // filter.
  for (QLineEdit* box : {txtEMP_NO, txtNAME_CHI}) box->clear();
  resultStream_->clear();
}

void frmHX40211::cmdSel_All_Click() {
  // Every row: the rest of the result first.
  WaitCursor wait;
  // The return value is not used: if the read broke off, the rows that did arrive are marked. The
  // export stops in that case.
  resultStream_->waitForWhole();
  resultModel->setAllMarks(true);
}

void frmHX40211::cmdSel_None_Click() { resultModel->setAllMarks(false); }

void frmHX40211::mnuExport_Click() {
  {
    // The inner block ends the wait cursor before RunExportCommand takes over.
    WaitCursor wait;
    // Going on with a partial result would write a file that lacks employees without showing it.
    if (!resultStream_->waitForWhole()) {
      ReportStatus(QStringLiteral("查詢結果未讀完，請重新查詢"));
      return;
    }
  }
  QStringList numbers;
  for (int r = 1; r <= gridRows(); ++r) {
    const QString n = cellText(r, query::kColEmpNo);
    // The grid keeps one data row even when nothing was found, and its blank number must not be
    // exported as an employee.
    if (!n.isEmpty()) numbers << n;
  }
  const QString branch = session_.startupArgs.Branch;
  // The last callback refers to `branch` and `numbers` in this call's frame, so it must run before
  // RunExportCommand returns.
  RunExportCommand(
      this, employee::DefaultExportName(branch, QDate::currentDate()),
      [this](const QString& text) { ReportStatus(text); },
      [&](const QString& path) {
        return AtStep({QStringLiteral("匯出失敗"), QStringLiteral("沒有寫出檔案")}, [&] {
          // The viewer is read at the time of the export and inside AtStep, so a failure here is
          // reported as a failed export too.
          const employee::Exporter who{ReadViewer(session_),
                                       AccessContextOf(session_, QStringLiteral("HX40211"))};
          return employee::ExportEmployees(session_.gateway, branch, numbers, path, who);
        });
      });
}

// An empty return does not tell the cases apart: the window could not open, it was closed without
// a pick, or the picked row had no number.
QString RunQueryWindow(AppSession& session, QWidget* parent) {
  frmHX40211 window(session, parent);
  if (!window.Form_Load()) return {};
  window.exec();
  return window.SelectedEmpNo;
}

}  // namespace hx
