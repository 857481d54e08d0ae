/*
 * Exports the query window's result to a file and compares the file with the employees listed. The
 * fixture adds employees of two branches, starts a session in branch 01 and brings the window to
 * the front. The tests search by name, start the export from the menu, and read the saved file
 * back along with the status line and message boxes. Scripted dialogs answer with the next
 * prepared path, so the answers must be set before the export starts. The last test builds its own
 * window, for a different user.
 */
#include "query/frm_hx40211.h"
#include "support/employee_fixture.h"
#include "support/scripted_file_dialogs.h"
#include "support/spreadsheet_files.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

// 檔案 → 匯出… of the query window: the employees its result lists.
class QueryExport : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    // The base class goes first, since it prepares what the employees are added to.
    MaintenanceWindowTest::SetUp();
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"JOB_TITLE", "01"}});
    AddEmployee(install_, "01", "010002", "李小華", "1");
    AddEmployee(install_, "01", "010003", "王志強", "2");
    // This name matches the searches too, but its branch is 02, so it must not appear in a result
    // of branch 01.
    AddEmployee(install_, "02", "020001", "王分店", "1");
    ASSERT_TRUE(RunStartup(session_, QStringLiteral("A001 X 01 Y")));
    query_ = std::make_unique<frmHX40211>(session_);
    ASSERT_TRUE(query_->Form_Load());
    query_->show();
    // The window must be active, not just visible: the keyboard test sends its shortcut to
    // whichever widget has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(query_.get()));
  }
  void TearDown() override {
    // The window refers to the session, so it is destroyed before the base class tears down.
    query_.reset();
    MaintenanceWindowTest::TearDown();
  }
  QString target(const char* name) const { return install_.root() + "/" + name; }
  // Searches by name with Enter in the name box.
  void search(const QString& name) {
    query_->txtNAME_CHI->setText(name);
    query_->txtNAME_CHI->setFocus();
    QTest::keyClick(query_->txtNAME_CHI, Qt::Key_Return);
  }

  ScriptedSaveDialogs dialogs_;
  std::unique_ptr<frmHX40211> query_;
};

TEST_F(QueryExport, WritesTheResultByMouseAndByKeyboard) {
  // One answer for each export, used in this order; the file's ending decides between a workbook
  // and comma-separated text.
  dialogs_.answers = {target("王.xlsx"), target("全部.csv")};
  // 010003 is off duty and would be missing from the result without this box.
  query_->chkOFF_DUTY->setChecked(true);
  search(QStringLiteral("王"));
  ASSERT_EQ(query_->gridRows(), 2);

  // By mouse: the menu bar, then the entry.
  QMenuBar* menus = query_->findChild<QMenuBar*>();
  // Menu entries are not widgets of their own, so the click goes to the middle of the entry's
  // rectangle within the bar.
  QTest::mouseClick(menus, Qt::LeftButton, Qt::NoModifier,
                    menus->actionGeometry(query_->mnuFile->menuAction()).center());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(query_->mnuFile));
  QTest::mouseClick(query_->mnuFile, Qt::LeftButton, Qt::NoModifier,
                    query_->mnuFile->actionGeometry(query_->mnuExport).center());
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_TRUE(dialogs_.asked[0].path.contains(QStringLiteral("/員工基本資料_01_")));
  EXPECT_EQ(query_->statusText(), QStringLiteral("已匯出 2 筆：王.xlsx"));
  std::vector<QStringList> rows = ReadXlsxRows(target("王.xlsx"), 52);
  // The header and the two employees listed.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].mid(0, 2), QStringList({"010001", "王大明"}));
  EXPECT_EQ(rows[2].mid(0, 2), QStringList({"010003", "王志強"}));
  EXPECT_TRUE(query_->isVisible());  // exporting picks nothing

  // By keyboard, after a new query: Alt+F opens the menu on its first entry.
  search(QString());
  // An empty name lifts the name condition, leaving the three employees of branch 01.
  ASSERT_EQ(query_->gridRows(), 3);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(query_->mnuFile));
  // Return triggers whichever entry is active, so this is settled before the key is sent.
  ASSERT_EQ(query_->mnuFile->activeAction(), query_->mnuExport);
  QTest::keyClick(query_->mnuFile, Qt::Key_Return);
  ASSERT_EQ(dialogs_.asked.size(), 2u);
  EXPECT_EQ(query_->statusText(), QStringLiteral("已匯出 3 筆：全部.csv"));
  rows = ReadCsvFile(target("全部.csv"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3][0], QStringLiteral("010003"));
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_TRUE(query_->SelectedEmpNo.isEmpty());
}

TEST_F(QueryExport, AnEmptyResultWritesTheHeaderAlone) {
  dialogs_.answers = {target("none.csv")};
  search(QStringLiteral("不存在"));
  query_->mnuExport->trigger();
  EXPECT_EQ(query_->statusText(), QStringLiteral("已匯出 0 筆：none.csv"));
  const std::vector<QStringList> rows = ReadCsvFile(target("none.csv"));
  // An empty result is still a successful export: the file is written, with its header as the
  // single row.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value(0), QStringLiteral("員工編號"));
}

TEST_F(QueryExport, ADatabaseErrorIsShownAndWritesNothing) {
  // Dropped after SetUp has loaded the window, so the error arises in the export and not while
  // opening.
  install_.sql("DROP TABLE HXC08;");
  dialogs_.answers = {target("list.xlsx")};
  query_->mnuExport->trigger();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].title, QStringLiteral("資料庫錯誤"));
  EXPECT_FALSE(QFile::exists(target("list.xlsx")));
  // The status line must not claim an export that failed.
  EXPECT_FALSE(query_->statusText().startsWith(QStringLiteral("已匯出")));
  EXPECT_TRUE(query_->isVisible());
}

// Without the reveal permit the query window's export masks the identity and account
// numbers too, and is on record for each employee in it.
TEST_F(MaintenanceWindowTest, QueryExportWithoutThePermitIsMaskedAndOnRecord) {
  AddEmployee(install_, "01", "010001", "王大明", "1",
              {{"ID_NO", "A123456789"}, {"TRANS_ACNT_NO", "700012345678"}});
  AddEmployee(install_, "01", "010002", "王小華", "1", {{"ID_NO", "B223456789"}});
  ScriptedSaveDialogs dialogs;
  // The permit depends on the user, so startup runs as A003 here instead of the A001 of the tests
  // above.
  ASSERT_TRUE(RunStartup(session_, QStringLiteral("A003 X 01 Y")));
  frmHX40211 query(session_);
  ASSERT_TRUE(query.Form_Load());
  query.txtNAME_CHI->setText(QStringLiteral("王"));
  QTest::keyClick(query.txtNAME_CHI, Qt::Key_Return);
  ASSERT_EQ(query.gridRows(), 2);
  const QString path = install_.root() + "/q.csv";
  dialogs.answers = {path};
  query.mnuExport->trigger();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  // The last four characters are replaced and the rest is kept: A123456789 becomes A12345****, and
  // 700012345678 becomes 70001234****.
  EXPECT_TRUE(text.contains(QStringLiteral("A12345****")));
  EXPECT_TRUE(text.contains(QStringLiteral("70001234****")));
  for (const char* full : {"A123456789", "B223456789", "700012345678"})
    EXPECT_FALSE(text.contains(QLatin1String(full))) << full;
  // One export of two employees leaves two records, one for each of them, including the one
  // without an account number.
  EXPECT_EQ(CountRows(install_,
                      "SELECT COUNT(*) FROM HX_ACCESS WHERE ACTION = 'exported' AND "
                      "USER_ID = 'A003' AND PROGRAM = 'HX40211'"),
            2);
}

}  // namespace
}  // namespace hx::test
