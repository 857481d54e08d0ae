// 檔案 → 匯入… in the maintenance window: the file chosen, the preview and its answers, the
// import written, the list reloaded.
#include "common/table_export.h"
#include "data/gateway.h"
#include "export/employee_export.h"
#include "import/import_store_fixture.h"
#include "support/employee_fixture.h"
#include "support/scripted_file_dialogs.h"
#include "support/spreadsheet_files.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

using importing::EmployeeValues;

// The preview is modal and blocks the call that opens it. A test therefore sets files_.answers and
// calls whilePreviewed first, and triggers the import last.
class ImportWindow : public MaintenanceWindowTest {
 protected:
  // A file made from the real export of employees 1 to 3, edited: employee 2's phone, a new
  // hire, a former employee of branch 02 hired again, a new hire whose birth date is wrong,
  // and one whose identity number has a wrong check digit.
  QString editedExport() {
    importing::StoreEmployees(install_, "01", 1, 3);
    // This former employee has the identity number that a new hire in the file gets below, which
    // is what makes the importer ask about a rehire.
    AddEmployee(install_, "02", "020005", "林舊人", "2",
                {{"ID_NO", rehiredId_}, {"OFF_DATE", "20210630"}});
    Gateway g;
    g.OpenDirect(install_.connectionString());
    const QString path = install_.root() + "/list.csv";
    EXPECT_EQ(employee::ExportEmployees(g, "01", {"010001", "010002", "010003"}, path, {}), 3);
    std::vector<QStringList> csv = ReadCsvFile(path);
    ExportTable t;
    t.headers = csv.front();
    // Row indexes 0 to 2 are now employees 1 to 3, and the hires 11 to 14 will follow as 3 to 6.
    // The sheet row is the index plus 2.
    t.rows.assign(csv.begin() + 1, csv.end());
    // The header must match exactly: indexOf gives -1 for an unknown one, which is no valid index
    // into a row.
    const auto col = [&](const char* h) { return static_cast<int>(t.headers.indexOf(h)); };
    t.rows[1][col("電話")] = QStringLiteral("02-1111-2222");
    const ExportTable hires = importing::NewHireTable(g, 11, 14);
    t.rows.insert(t.rows.end(), hires.rows.begin(), hires.rows.end());
    t.rows[4][col("身份證/居留證")] = rehiredId_;             // sheet row 6
    t.rows[5][col("出生日期")] = QStringLiteral("65/02/30");  // sheet row 7
    // The Western date is emptied too, or the row would still hold the valid birth date of serial
    // 13.
    t.rows[5][col("出生日期(西元)")].clear();
    QString wrongDigit = EmployeeValues(14)[*employee::FieldIndex("ID_NO")];
    // Any digit but 0 becomes 0, and 0 becomes 1, so the result differs from the right check digit
    // whatever that is.
    wrongDigit.back() = wrongDigit.back() == u'0' ? u'1' : u'0';
    t.rows[6][col("身份證/居留證")] = wrongDigit;  // sheet row 8
    WriteCsv(path, t);
    return path;
  }

  // Runs `act` on the preview once it is up.
  void whilePreviewed(std::function<void(QDialog&)> act) {
    // The zero timer fires once an event loop runs, which is the dialog's own loop, since the
    // caller opens the preview after this returns.
    QTimer::singleShot(0, [act = std::move(act)] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      ASSERT_EQ(d->objectName(), QStringLiteral("frmImportPreview"));
      act(*d);
      // A failed ASSERT inside act leaves just act, with the dialog still open. Rejecting it here
      // ends the modal loop, which would otherwise keep the test hanging.
      if (d->isVisible()) d->reject();
    });
  }

  static QString cell(QDialog& d, int row, int column) {
    auto* t = Find<QTableWidget>(d, "grdImportPlan");
    // A cell without an item reads as empty text. The row counts from 0, so grid row 4 is sheet
    // row 6.
    return t->item(row, column) ? t->item(row, column)->text() : QString();
  }

  // The stored former employee and the file row share this one value, so they cannot drift apart.
  const QString rehiredId_ = importing::NationalId('F', 2, 77);
  ScriptedOpenDialogs files_;
};

TEST_F(ImportWindow, ThePreviewShowsEachRowAndImportsOnceEveryAnswerIsGiven) {
  const QString path = editedExport();
  startWindow();
  const int listed = gridRows();
  files_.answers = {path};
  // The lambda runs within the key press further down. Without this flag, a preview that never
  // came up would pass over its checks unnoticed.
  bool previewed = false;
  whilePreviewed([&](QDialog& d) {
    previewed = true;
    auto* import = Find<QPushButton>(d, "cmdImport");
    EXPECT_FALSE(import->isEnabled());
    EXPECT_EQ(cell(d, 0, 1), QStringLiteral("不變"));
    EXPECT_EQ(cell(d, 1, 1), QStringLiteral("變更"));
    EXPECT_TRUE(cell(d, 1, 3).contains(QStringLiteral("電話：02-2345-0002 → 02-1111-2222")))
        << qPrintable(cell(d, 1, 3));
    EXPECT_EQ(cell(d, 3, 1), QStringLiteral("新增"));
    EXPECT_EQ(cell(d, 4, 1), QStringLiteral("待決定"));
    EXPECT_TRUE(cell(d, 4, 3).contains(QStringLiteral("02 分公司 020005 林舊人（未在籍）")));
    EXPECT_EQ(cell(d, 5, 1), QStringLiteral("錯誤"));
    EXPECT_TRUE(cell(d, 5, 3).startsWith(QStringLiteral("第 7 列「出生日期」（E 欄）：")))
        << qPrintable(cell(d, 5, 3));
    // A wrong check digit is a warning and not an error, so skipping errors leaves this row in the
    // import.
    EXPECT_TRUE(cell(d, 6, 3).contains(QStringLiteral("注意：")));
    EXPECT_TRUE(Find<QComboBox>(d, "cboDateForm_BIRTH_DATE")->currentText().contains("民國"));

    // Each answer judges the file again.
    Find<QCheckBox>(d, "chkSkipErrors")->click();
    EXPECT_EQ(cell(d, 5, 1), QStringLiteral("略過"));
    // The box is named after sheet row 6, while the grid row of the same hire is 4.
    auto* choice = Find<QComboBox>(d, "cboChoice_6");
    const int rehire = choice->findText(QStringLiteral("復職 02 分公司 020005 林舊人（未在籍）"));
    ASSERT_GE(rehire, 0);
    choice->setCurrentIndex(rehire);
    // Qt sends activated just for a choice made by the user, not for setCurrentIndex, so the test
    // emits it itself.
    emit choice->activated(rehire);
    // Lets work the answer has queued finish before the grid is read again.
    QCoreApplication::processEvents();
    EXPECT_EQ(cell(d, 4, 1), QStringLiteral("復職"));
    EXPECT_FALSE(import->isEnabled());  // the warning is not yet accepted
    EXPECT_TRUE(Find<QLabel>(d, "labRefusal")->text().contains(QStringLiteral("注意")));
    Find<QCheckBox>(d, "chkAcceptWarnings")->click();
    ASSERT_TRUE(import->isEnabled());
    import->click();
  });
  QTest::keyClick(grid(), Qt::Key_I, Qt::ControlModifier);
  ASSERT_TRUE(previewed);
  // The new ones are serials 11 and 14, as 13 was skipped. The changes are employee 2's phone and
  // the rehired 020005; employees 1 and 3 were unchanged.
  EXPECT_EQ(form_->statusText(), QStringLiteral("已匯入：新增 2 筆、變更 2 筆（其中復職 1 筆）"));
  EXPECT_EQ(gridRows(), listed + 2);
  EXPECT_EQ(StoredValue(install_, "010002", "TEL_CONT").value_or("NULL"),
            QStringLiteral("02-1111-2222"));
  EXPECT_EQ(StoredValue(install_, "020005", "STATUS_CODE", "02").value_or("NULL"),
            QStringLiteral("1"));
  // Three stored employees and two new hires. The rehired one stays in branch 02 and is not
  // counted here, nor in the two added grid rows above.
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXM01 WHERE BRANCH='01'"), 5);
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(ImportWindow, CancelledOrUnreadableNothingIsWritten) {
  const QString path = editedExport();
  startWindow();
  files_.answers = {path};
  whilePreviewed([](QDialog& d) { Find<QPushButton>(d, "cmdCancel")->click(); });
  Find<QAction>(*form_, "mnuImport")->trigger();
  EXPECT_EQ(form_->statusText(), QString());
  // The three employees of branch 01 and the former one of branch 02, as editedExport left them.
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXM01"), 4);
  ASSERT_EQ(files_.asked.size(), 1u);
  EXPECT_TRUE(files_.asked[0].filter.contains(QStringLiteral("*.xlsx")));

  // A file that is no spreadsheet is told in a box; no preview comes up.
  install_.writeFile("notes.xlsx", "plain text");
  // No whilePreviewed is queued for this file, because the refusal has to come before any preview.
  files_.answers = {install_.root() + "/notes.xlsx"};
  Find<QAction>(*form_, "mnuImport")->trigger();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_TRUE(messages_.shown()[0].text.startsWith(QStringLiteral("無法讀取")))
      << qPrintable(messages_.shown()[0].text);
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXM01"), 4);
}

}  // namespace
}  // namespace hx::test
