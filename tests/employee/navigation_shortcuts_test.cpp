#include "data/database_error.h"
#include "support/employee_fixture.h"
#include "support/scripted_file_dialogs.h"
#include "support/spreadsheet_files.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace hx::test {

// Stands in for the desktop's opening of the help document.
class OpenedUrls : public QObject {
  Q_OBJECT

 public:
  OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
  ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  Q_INVOKABLE void open(const QUrl& url) { urls << url; }
  QList<QUrl> urls;
};

namespace {

QAction* Keyed(QToolBar* bar, const char* key) {
  for (QAction* a : bar->actions()) {
    if (a->data().toString() == QLatin1String(key)) return a;
  }
  ADD_FAILURE() << key;
  return nullptr;
}

// A command as a user gives it: by mouse on the toolbar, through the menu, or by key.
struct Way {
  const char* name;
  std::function<void(QWidget*focus)> previous, next;
};

class MaintenanceNavigation : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"ID_NO", "A123456789"}});
    AddEmployee(install_, "01", "010002", "李小華", "1", {{"ID_NO", "B223456789"}});
    AddEmployee(install_, "01", "010003", "張志強", "2", {{"ID_NO", "C123456789"}});
    AddEmployee(install_, "01", "010004", "陳美玲", "1", {{"ID_NO", "D223456789"}});
  }

  // The window started and active, so that its keys reach it.
  void start() {
    startWindow();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }
  QToolBar* bar(const char* name) const { return Find<QToolBar>(*form_, name); }
  QAction* action(const char* name) const { return Find<QAction>(*form_, name); }
  // Types `text` at the end of a field, as a user does.
  void appendTo(QWidget* w, const QString& text) {
    w->setFocus();
    QTest::keyClick(w, Qt::Key_End);
    for (const QChar ch : text) {
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
  }
  QString shown() const { return Find<QLineEdit>(*form_, "txtEMP_NO")->text(); }
  void clickButton(const char* toolbar, const char* key) {
    QTest::mouseClick(bar(toolbar)->widgetForAction(Keyed(bar(toolbar), key)), Qt::LeftButton);
  }
  // The grid's current row (1-based), highlighted across the grid, is the one shown.
  void expectRowShown(int row, const QString& number) {
    EXPECT_EQ(shown(), number);
    EXPECT_EQ(gridCurrentRow() + 1, row);
    const QModelIndexList selected = grid()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row() + 1, row);
    EXPECT_EQ(form_->IsDirty(), 0);
  }
  int questions() const {
    int n = 0;
    for (const auto& m : messages_.shown()) n += m.buttons != MessageButtons::Ok;
    return n;
  }

  std::vector<Way> ways() {
    auto keys = [](Qt::KeyboardModifier modifier, Qt::Key up, Qt::Key down) {
      return std::pair<std::function<void(QWidget*)>, std::function<void(QWidget*)>>(
          [=](QWidget* w) { QTest::keyClick(w, up, modifier); },
          [=](QWidget* w) { QTest::keyClick(w, down, modifier); });
    };
    const auto alt = keys(Qt::AltModifier, Qt::Key_Up, Qt::Key_Down);
    const auto ctrl = keys(Qt::ControlModifier, Qt::Key_PageUp, Qt::Key_PageDown);
    return {
        {"toolbar", [this](QWidget*) { clickButton("Toolbar1", "Previous"); },
         [this](QWidget*) { clickButton("Toolbar1", "Next"); }},
        {"menu", [this](QWidget*) { action("mnuPrevious")->trigger(); },
         [this](QWidget*) { action("mnuNext")->trigger(); }},
        {"Alt+Up/Down", alt.first, alt.second},
        {"Ctrl+PgUp/PgDn", ctrl.first, ctrl.second},
    };
  }
};

TEST_F(MaintenanceNavigation, PreviousAndNextWalkTheListToItsEnds) {
  start();
  ASSERT_EQ(gridRows(), 3);  // 0001, 0002, 0004 on the books
  // Keys from the grid, a text field, a code list and a multi-line field alike.
  QWidget* focus[] = {grid(), Find<QLineEdit>(*form_, "txtNAME_CHI"),
                      Find<QComboBox>(*form_, "cboJOB_TITLE"),
                      Find<MultiLineEdit>(*form_, "txtREMK")};
  for (const Way& way : ways()) {
    for (QWidget* w : focus) {
      SCOPED_TRACE(std::string(way.name) + " from " + w->objectName().toStdString());
      clickRow(1);
      w->setFocus();
      way.previous(w);
      expectRowShown(1, "0001");
      EXPECT_EQ(form_->statusText(), QStringLiteral("已是第一筆"));
      way.next(QApplication::focusWidget());
      expectRowShown(2, "0002");
      EXPECT_EQ(form_->statusText(), QString());
      way.next(QApplication::focusWidget());
      expectRowShown(3, "0004");
      way.next(QApplication::focusWidget());
      expectRowShown(3, "0004");
      EXPECT_EQ(form_->statusText(), QStringLiteral("已是最後一筆"));
      way.previous(QApplication::focusWidget());
      expectRowShown(2, "0002");
      EXPECT_EQ(form_->statusText(), QString());
      // A code list's popup never opened on the way.
      EXPECT_FALSE(Find<QComboBox>(*form_, "cboJOB_TITLE")->view()->isVisible());
    }
  }
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(MaintenanceNavigation, NextOffersToSaveFirstAsAClickDoes) {
  start();
  auto* name = Find<QLineEdit>(*form_, "txtNAME_CHI");
  // No: the edits are dropped and the next row shown.
  name->setText(QStringLiteral("改名甲"));
  action("mnuNext")->trigger();
  EXPECT_EQ(questions(), 1);
  expectRowShown(2, "0002");
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), QStringLiteral("王大明"));

  // Yes: saved, then the previous row is shown.
  name->setText(QStringLiteral("改名乙"));
  messages_.answerNext(MessageAnswer::Yes);
  action("mnuPrevious")->trigger();
  EXPECT_EQ(questions(), 2);
  EXPECT_EQ(StoredValue(install_, "010002", "NAME_CHI"), QStringLiteral("改名乙"));
  expectRowShown(1, "0001");
  EXPECT_EQ(form_->statusText(), QString());

  // Yes, and the save refuses: nothing moves and the form stays as typed.
  Find<QLineEdit>(*form_, "txtID_NO")->setText(QString());
  messages_.answerNext(MessageAnswer::Yes);
  action("mnuNext")->trigger();
  EXPECT_EQ(messages_.shown().back().text, QStringLiteral("身份證/居留證 不可空白"));
  EXPECT_EQ(shown(), "0001");
  EXPECT_EQ(gridCurrentRow(), 0);
  EXPECT_TRUE(Find<QLineEdit>(*form_, "txtID_NO")->text().isEmpty());
  EXPECT_EQ(form_->IsDirty(), 1);

  // A database error on the way: shown, and the record stays as typed.
  Find<QLineEdit>(*form_, "txtID_NO")->setText(QStringLiteral("A123456789"));
  RefuseStatements(install_, "HXM01", "UPDATE", QStringLiteral("不准修改"));
  messages_.answerNext(MessageAnswer::Yes);
  action("mnuNext")->trigger();
  EXPECT_EQ(messages_.shown().back().title, QStringLiteral("資料庫錯誤"));
  EXPECT_EQ(shown(), "0001");
  EXPECT_EQ(gridCurrentRow(), 0);
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtID_NO")->text(), QStringLiteral("A123456789"));
  EXPECT_EQ(form_->IsDirty(), 1);
}

TEST_F(MaintenanceNavigation, FromANewRecordBackToTheRowShownBeforeIt) {
  start();
  clickRow(2);
  for (const char* command : {"mnuNext", "mnuPrevious"}) {
    SCOPED_TRACE(command);
    QTest::keyClick(grid(), Qt::Key_N, Qt::ControlModifier);  // New
    ASSERT_TRUE(shown().isEmpty());
    ASSERT_EQ(form_->IsDirty(), 1);  // clearing the fields was a change
    messages_.answerNext(MessageAnswer::No);
    action(command)->trigger();
    expectRowShown(2, "0002");
    EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), QStringLiteral("李小華"));
  }

  // A new record saved on the way: shown, as a click would, from the row it came from.
  QTest::keyClick(grid(), Qt::Key_N, Qt::ControlModifier);
  Find<QLineEdit>(*form_, "txtNAME_CHI")->setText(QStringLiteral("新同事"));
  Find<QLineEdit>(*form_, "txtID_NO")->setText(QStringLiteral("G123456789"));
  messages_.answerNext(MessageAnswer::Yes);
  action("mnuNext")->trigger();
  EXPECT_EQ(StoredValue(install_, "010005", "NAME_CHI"), QStringLiteral("新同事"));
  ASSERT_EQ(gridRows(), 4);
  expectRowShown(2, "0002");

  // No employee listed: nothing to go to.
  install_.sql("DELETE FROM HXM01;");
  QTest::mouseClick(Find<QCheckBox>(*form_, "chkOFF_DUTY"), Qt::LeftButton);  // reloads
  ASSERT_EQ(gridRows(), 1);
  ASSERT_TRUE(shown().isEmpty());
  action("mnuNext")->trigger();
  EXPECT_EQ(form_->statusText(), QStringLiteral("已是最後一筆"));
  action("mnuPrevious")->trigger();
  EXPECT_EQ(form_->statusText(), QStringLiteral("已是第一筆"));
  EXPECT_EQ(gridCurrentRow(), -1);  // no employee shown, so no row highlighted
}

// End and Home in the list go to the last and the first employee as a click on that row
// does: the question first, then the record of the row highlighted; the list never scrolls
// sideways. In a text field they stay the field's own keys.
TEST_F(MaintenanceNavigation, EndAndHomeInTheListGoToTheLastAndFirstEmployee) {
  AddEmployee(install_, "01", "010005", "林美華 Meihua Lin-Featherstonehaugh", "1",
              {{"ID_NO", "E223456789"}});
  start();
  ASSERT_EQ(gridRows(), 4);
  grid()->setFocus();
  QTest::keyClick(grid(), Qt::Key_End);
  expectRowShown(4, "0005");
  EXPECT_EQ(grid()->horizontalScrollBar()->value(), 0);
  QTest::keyClick(grid(), Qt::Key_Home);
  expectRowShown(1, "0001");
  EXPECT_EQ(grid()->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(questions(), 0);

  // A changed record: asked first; Yes saves it, then the last row is shown.
  auto* name = Find<QLineEdit>(*form_, "txtNAME_CHI");
  name->setText(QStringLiteral("改名丙"));
  grid()->setFocus();
  messages_.answerNext(MessageAnswer::Yes);
  QTest::keyClick(grid(), Qt::Key_End);
  EXPECT_EQ(questions(), 1);
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), QStringLiteral("改名丙"));
  expectRowShown(4, "0005");
  // No: the edit is dropped and the first row shown.
  name->setText(QStringLiteral("改名丁"));
  grid()->setFocus();
  QTest::keyClick(grid(), Qt::Key_Home);
  EXPECT_EQ(questions(), 2);
  EXPECT_EQ(StoredValue(install_, "010005", "NAME_CHI").value_or(QString()).left(3),
            QStringLiteral("林美華"));
  expectRowShown(1, "0001");

  // On the row shown already: nothing is asked or reloaded.
  QTest::keyClick(grid(), Qt::Key_Home);
  EXPECT_EQ(questions(), 2);
  expectRowShown(1, "0001");

  // In a field, End moves the text cursor and the record stays.
  name->setFocus();
  name->setCursorPosition(0);
  QTest::keyClick(name, Qt::Key_End);
  EXPECT_EQ(name->cursorPosition(), name->text().size());
  expectRowShown(1, "0001");
}

TEST_F(MaintenanceNavigation, TheRowMovedToIsScrolledIntoView) {
  for (int i = 5; i <= 60; ++i) {
    AddEmployee(install_, "01", QStringLiteral("01%1").arg(i, 4, 10, QLatin1Char('0')),
                QStringLiteral("員工%1").arg(i), "1",
                {{"ID_NO", QStringLiteral("Z%1").arg(100000000 + i)}});
  }
  start();
  ASSERT_EQ(gridRows(), 59);
  for (int i = 0; i < 58; ++i) QTest::keyClick(grid(), Qt::Key_Down, Qt::AltModifier);
  expectRowShown(59, "0060");
  const QRect last = grid()->visualRect(grid()->model()->index(58, 0));
  EXPECT_TRUE(grid()->viewport()->rect().contains(last)) << "the last row is in sight";
  for (int i = 0; i < 58; ++i) QTest::keyClick(grid(), Qt::Key_PageUp, Qt::ControlModifier);
  expectRowShown(1, "0001");
  EXPECT_TRUE(
      grid()->viewport()->rect().contains(grid()->visualRect(grid()->model()->index(0, 0))));
}

// Each command's keys, in its menu entry and in its button's tooltip.
TEST_F(MaintenanceNavigation, ShortcutsAreShownInMenusAndTooltips) {
  start();
  using K = QKeySequence;
  const struct {
    const char* entry;
    const char* toolbar;
    const char* key;
    QList<QKeySequence> keys;
    const char* tooltip;
  } commands[] = {
      // Qt's own translation names the arrow keys.
      {"mnuSave", "Toolbar1", "Save", {K("Ctrl+S")}, "存檔 (Ctrl+S)"},
      {"mnuClear", "Toolbar1", "Clear", {K("Ctrl+N")}, "新增一筆資料 (Ctrl+N)"},
      {"mnuQuery", "Toolbar1", "Query", {K("Ctrl+F")}, "查詢 (Ctrl+F)"},
      {"mnuPrint", "Toolbar1", "Print", {K("Ctrl+P")}, "列印員工資料卡 (Ctrl+P)"},
      {"mnuHistory", "Toolbar1", "History", {K("Ctrl+H")}, "查看員工資料的異動紀錄 (Ctrl+H)"},
      {"mnuPrevious",
       "Toolbar1",
       "Previous",
       {K("Alt+Up"), K("Ctrl+PgUp")},
       "查詢上一筆資料 (Alt+上鍵, Ctrl+PgUp)"},
      {"mnuNext",
       "Toolbar1",
       "Next",
       {K("Alt+Down"), K("Ctrl+PgDown")},
       "查詢下一筆資料 (Alt+下鍵, Ctrl+PgDown)"},
      {"mnuOpenHelp", "Toolbar2", "Help", {K("F1")}, "說明 (F1)"},
      {"mnuEnd", "Toolbar2", "End", {K("Ctrl+Q")}, "離開 (Ctrl+Q)"},
      // Delete and Home take no key.
      {"mnuDelete", "Toolbar1", "Delete", {}, "刪除"},
      {"mnuHome", "Toolbar1", "Home", {}, "回首頁"},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(action(c.entry)->shortcuts(), c.keys);
    EXPECT_EQ(Keyed(bar(c.toolbar), c.key)->toolTip(), QString::fromUtf8(c.tooltip));
    // The button carries no key of its own: no key is claimed twice.
    EXPECT_TRUE(Keyed(bar(c.toolbar), c.key)->shortcuts().isEmpty());
  }
  // Every entry with a key stands in a menu the user sees.
  for (QAction* top : form_->menuBar()->actions()) {
    for (QAction* entry : top->menu()->actions()) {
      if (!entry->shortcuts().isEmpty()) {
        EXPECT_TRUE(top->isVisible()) << entry->text().toStdString();
      }
    }
  }
  QStringList file;
  for (QAction* a : Find<QMenu>(*form_, "mnuFile")->actions()) file << a->text();
  EXPECT_EQ(file, QStringList({"匯出…", "匯入…", "說明", "", "首頁", "離開"}));
  // The import has a key and no button.
  EXPECT_EQ(action("mnuImport")->shortcuts(), QList<QKeySequence>({QKeySequence("Ctrl+I")}));
  QStringList data;
  for (QAction* a : Find<QMenu>(*form_, "mnuData")->actions()) data << a->text();
  EXPECT_EQ(data, QStringList({"存檔", "新增", "刪除員工資料", "查詢", "列印", "異動紀錄",
                               "人事異動…", "", "上一筆", "下一筆"}));
}

TEST_F(MaintenanceNavigation, EveryShortcutRunsItsCommand) {
  // The print program and the help document are there to be started.
  const QString printed = install_.root() + "/printed";
  install_.writeFile("EXEFILE/HX40210_2.EXE",
                     QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(printed).toUtf8());
  QFile::setPermissions(install_.root() + "/EXEFILE/HX40210_2.EXE",
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QDir(install_.root()).mkdir("說明");
  install_.writeFile("說明/hx40210員工基本資料說明.doc", "doc");
  OpenedUrls opened;
  int queries = 0;
  start();
  form_->setQueryWindow([&queries](frmHX40210&) {
    ++queries;
    return QStringLiteral("010004");
  });
  auto* name = Find<QLineEdit>(*form_, "txtNAME_CHI");

  // Ctrl+S from the field being typed in.
  appendTo(name, QStringLiteral("乙"));
  QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), QStringLiteral("王大明乙"));
  EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));

  QTest::keyClick(grid(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(queries, 1);
  EXPECT_EQ(shown(), "0004");

  QTest::keyClick(grid(), Qt::Key_P, Qt::ControlModifier);
  QFile f(printed);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("A001 X 01 Y --employee 0004\n"));  // on the one shown

  QTest::keyClick(grid(), Qt::Key_F1);
  ASSERT_EQ(opened.urls.size(), 1);
  EXPECT_TRUE(opened.urls[0].toLocalFile().endsWith("說明/hx40210員工基本資料說明.doc"));

  QTest::keyClick(name, Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(shown().isEmpty());
  EXPECT_EQ(form_->statusText(), QStringLiteral("新增完請按[存檔]鈕"));

  // Delete has no key; End ends the run.
  clickRow(1);
  EXPECT_EQ(questions(), 1);  // the emptied form was offered for saving, and dropped
  const size_t shownBefore = messages_.shown().size();
  QTest::keyClick(grid(), Qt::Key_Delete);
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), QStringLiteral("王大明乙"));
  EXPECT_EQ(messages_.shown().size(), shownBefore);
  EXPECT_TRUE(ended_.empty());
  QTest::keyClick(name, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(ended_, std::vector<int>({kExitNormal}));
}

// A key is a way of leaving the field: the field's check runs first and can stop it.
TEST_F(MaintenanceNavigation, AShortcutNeverLeavesAFieldInvalid) {
  start();
  auto* birth = Find<QLineEdit>(*form_, "txtBIRTH_DATE");
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {
      {"Ctrl+S", Qt::Key_S, Qt::ControlModifier},
      {"Ctrl+N", Qt::Key_N, Qt::ControlModifier},
      {"Alt+Down", Qt::Key_Down, Qt::AltModifier},
      {"Ctrl+PgDn", Qt::Key_PageDown, Qt::ControlModifier},
      {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier},
      {"Ctrl+F", Qt::Key_F, Qt::ControlModifier},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    messages_.clear();
    birth->setFocus();
    birth->setText(QStringLiteral("651309"));
    QTest::keyClick(birth, k.key, k.modifiers);
    ASSERT_EQ(messages_.shown().size(), 1u);
    EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("日期格式錯誤"));
    EXPECT_EQ(QApplication::focusWidget(), birth);
    EXPECT_EQ(shown(), "0001");
    EXPECT_EQ(birth->text(), QStringLiteral("651309"));
  }
  EXPECT_TRUE(ended_.empty());
  EXPECT_EQ(StoredValue(install_, "010001", "BIRTH_DATE"), std::nullopt);

  // A valid date passes its check, takes its shown form, and the command runs.
  birth->setText(QStringLiteral("650809"));
  QTest::keyClick(birth, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(StoredValue(install_, "010001", "BIRTH_DATE"), QStringLiteral("19760809"));
  EXPECT_EQ(birth->text(), QStringLiteral("65/08/09"));
}

TEST_F(MaintenanceNavigation, AShortcutGoesThroughTheDatabaseErrorBoundary) {
  start();
  RefuseStatements(install_, "HXM01", "UPDATE", QStringLiteral("不准修改"));
  auto* name = Find<QLineEdit>(*form_, "txtNAME_CHI");
  appendTo(name, QStringLiteral("乙"));
  QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].title, QStringLiteral("資料庫錯誤"));
  EXPECT_TRUE(messages_.shown()[0].text.contains(QStringLiteral("不准修改")));
  EXPECT_EQ(name->text(), QStringLiteral("王大明乙"));
  EXPECT_EQ(form_->IsDirty(), 1);
  EXPECT_NE(form_->statusText(), QStringLiteral("存檔完畢！"));
}

class MaintenanceExport : public MaintenanceNavigation {
 protected:
  QString target(const char* name) const { return install_.root() + "/" + name; }
  // 檔案 → 匯出… through the menu bar, by mouse or by keyboard.
  void exportByMouse() {
    QMenuBar* menus = form_->menuBar();
    QMenu* file = Find<QMenu>(*form_, "mnuFile");
    QTest::mouseClick(menus, Qt::LeftButton, Qt::NoModifier,
                      menus->actionGeometry(file->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    QTest::mouseClick(file, Qt::LeftButton, Qt::NoModifier,
                      file->actionGeometry(action("mnuExport")).center());
  }
  void exportByKeyboard() {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
    QMenu* file = Find<QMenu>(*form_, "mnuFile");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    ASSERT_EQ(file->activeAction(), action("mnuExport"));  // the first entry
    QTest::keyClick(file, Qt::Key_Return);
  }
  ScriptedSaveDialogs dialogs_;
};

TEST_F(MaintenanceExport, WritesTheEmployeesTheGridListsByMouseAndByKeyboard) {
  start();
  dialogs_.answers = {target("在籍.xlsx"), target("全部.csv")};
  exportByMouse();
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  const QString today = QDate::currentDate().toString("yyyyMMdd");
  const QString roc = QString::number(today.left(4).toInt() - 1911) + today.mid(4);
  EXPECT_TRUE(dialogs_.asked[0].path.endsWith("/員工基本資料_01_" + roc + ".xlsx"))
      << dialogs_.asked[0].path.toStdString();
  EXPECT_EQ(dialogs_.asked[0].filterIndex, 1);
  EXPECT_TRUE(dialogs_.asked[0].filter.startsWith("Excel"));
  EXPECT_EQ(form_->statusText(), QStringLiteral("已匯出 3 筆：在籍.xlsx"));
  std::vector<QStringList> rows = ReadXlsxRows(target("在籍.xlsx"), 52);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][0], QStringLiteral("員工編號"));
  QStringList numbers;
  for (size_t r = 1; r < rows.size(); ++r) numbers << rows[r][0];
  EXPECT_EQ(numbers, QStringList({"010001", "010002", "010004"}));  // the status filter applies
  EXPECT_EQ(rows[2][1], QStringLiteral("李小華"));

  // Every status listed, written as CSV, from the keyboard.
  QTest::mouseClick(Find<QCheckBox>(*form_, "chkOFF_DUTY"), Qt::LeftButton);
  grid()->setFocus();
  exportByKeyboard();
  ASSERT_EQ(dialogs_.asked.size(), 2u);
  EXPECT_EQ(form_->statusText(), QStringLiteral("已匯出 4 筆：全部.csv"));
  rows = ReadCsvFile(target("全部.csv"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3][0], QStringLiteral("010003"));
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(MaintenanceExport, CancelAndFailuresTellOfNoFile) {
  start();
  // Unsaved edits are neither asked about nor touched: the export reads what is stored.
  auto* name = Find<QLineEdit>(*form_, "txtNAME_CHI");
  name->setText(QStringLiteral("未存"));
  form_->ReportStatus(QStringLiteral("之前"));  // an earlier command's result
  action("mnuExport")->trigger();               // Cancel
  EXPECT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(form_->statusText(), QString());  // a new command: the earlier result is gone
  EXPECT_TRUE(messages_.shown().empty());

  // A folder that does not exist.
  dialogs_.answers = {target("missing/list.xlsx")};
  action("mnuExport")->trigger();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_TRUE(messages_.shown()[0].text.startsWith(QStringLiteral("無法寫入")));
  EXPECT_EQ(messages_.shown()[0].icon, MessageIcon::Error);
  EXPECT_TRUE(form_->statusText().isEmpty());

  // A database error: shown at the boundary; no file, no word of one.
  messages_.clear();
  install_.sql("DROP TABLE HXC10;");
  dialogs_.answers = {target("list.csv")};
  action("mnuExport")->trigger();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].title, QStringLiteral("資料庫錯誤"));
  EXPECT_FALSE(QFile::exists(target("list.csv")));
  EXPECT_TRUE(form_->statusText().isEmpty());
  EXPECT_EQ(name->text(), QStringLiteral("未存"));
  EXPECT_EQ(form_->IsDirty(), 1);
  EXPECT_EQ(questions(), 0);
}

}  // namespace
}  // namespace hx::test

#include "navigation_shortcuts_test.moc"
