// Personal data in the maintenance window: the access rows of showing, exporting and
// revealing, the masked identity and account numbers of a user without the reveal permit,
// a save that keeps what was never revealed, and the field history.
#include "employee/history_dialog.h"
#include "support/employee_fixture.h"
#include "support/scripted_file_dialogs.h"
#include "support/spreadsheet_files.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimeZone>

#include <string>

namespace hx::test {
namespace {

constexpr const char* kIds[] = {"A123456789", "B223456789", "C123456789"};
constexpr const char* kAccounts[] = {"700012345678", "700087654321", "700011112222"};

class PersonalData : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    const char* names[] = {"王大明", "李小華", "張志強"};
    for (int i = 0; i < 3; ++i) {
      AddEmployee(install_, "01", QStringLiteral("01000%1").arg(i + 1), names[i], "1",
                  {{"ID_NO", kIds[i]},
                   {"TRANS_ACNT_NO", kAccounts[i]},
                   {"BIRTH_DATE", "19800115"},
                   {"SEX_TYPE", "1"}});
    }
  }
  void start(const QString& user) {
    startWindow(user + QStringLiteral(" X 01 Y"));
    QCoreApplication::processEvents();  // the shown rows go out after the show
  }
  // Access rows of `action`, "EMP_NO:USER_ID:PURPOSE" each, in the order written.
  QStringList accesses(const QString& action) const {
    QStringList out;
    for (const auto& r : install_.query(
             "SELECT EMP_NO, USER_ID, COALESCE(PURPOSE, ''), PROGRAM, BRANCH, AT, DB_USER FROM "
             "HX_ACCESS WHERE ACTION = '" +
             action + "' ORDER BY ACCESS_ID")) {
      out << r[0].value_or("") + ":" + r[1].value_or("") + ":" + r[2].value_or("");
      EXPECT_EQ(r[4].value_or(""), QStringLiteral("01"));
      EXPECT_EQ(r[5].value_or("").size(), 23) << qPrintable(r[5].value_or(""));  // database time
      EXPECT_FALSE(r[6].value_or("").isEmpty());  // who was signed in
    }
    return out;
  }
  QLineEdit* edit(const char* column) const {
    return Find<QLineEdit>(*form_, (std::string("txt") + column).c_str());
  }
  QPushButton* revealButton(const char* column) const {
    return Find<QPushButton>(*form_, (std::string("cmdReveal_") + column).c_str());
  }
  QString target(const char* name) const { return install_.root() + "/" + name; }
  // Every full identity and account number found in `text`.
  static QStringList FullNumbersIn(const QString& text) {
    QStringList found;
    for (const char* n : kIds)
      if (text.contains(QLatin1String(n))) found << n;
    for (const char* n : kAccounts)
      if (text.contains(QLatin1String(n))) found << n;
    return found;
  }
  static QString FileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  ScriptedSaveDialogs dialogs_;
};

// Showing writes one row per employee shown; an export one per employee in the file, for
// the permitted user with the numbers in full.
TEST_F(PersonalData, ShowingAndExportingAreOnRecord) {
  start("A001");
  EXPECT_EQ(accesses("shown"), QStringList({"010001:A001:"}));
  clickRow(2);
  clickRow(3);
  QCoreApplication::processEvents();
  EXPECT_EQ(accesses("shown"), QStringList({"010001:A001:", "010002:A001:", "010003:A001:"}));
  EXPECT_EQ(edit("ID_NO")->text(), QStringLiteral("C123456789"));
  EXPECT_FALSE(revealButton("ID_NO")->isVisible());
  EXPECT_FALSE(edit("ID_NO")->isReadOnly());

  dialogs_.answers = {target("list.csv")};
  Find<QAction>(*form_, "mnuExport")->trigger();
  EXPECT_EQ(accesses("exported"), QStringList({"010001:A001:", "010002:A001:", "010003:A001:"}));
  EXPECT_EQ(FullNumbersIn(FileText(target("list.csv"))).size(), 6);
  EXPECT_TRUE(messages_.shown().empty());
}

// Without the permit no full number reaches the form or an export file; the export is on
// record all the same.
TEST_F(PersonalData, WithoutThePermitTheNumbersAreMasked) {
  start("A003");
  EXPECT_EQ(edit("ID_NO")->text(), QStringLiteral("A12345****"));
  EXPECT_EQ(edit("TRANS_ACNT_NO")->text(), QStringLiteral("70001234****"));
  EXPECT_TRUE(edit("ID_NO")->isReadOnly());
  EXPECT_TRUE(revealButton("ID_NO")->isVisible());
  // The other personal fields show as stored.
  EXPECT_EQ(edit("BIRTH_DATE")->text(), QStringLiteral("69/01/15"));
  for (int row = 1; row <= gridRows(); ++row) {
    for (int c = 0; c < grid()->model()->columnCount(); ++c)
      EXPECT_TRUE(FullNumbersIn(cell(row, c)).isEmpty());
  }
  for (const char* file : {"list.csv", "list.xlsx"}) {
    dialogs_.answers = {target(file)};
    Find<QAction>(*form_, "mnuExport")->trigger();
  }
  EXPECT_TRUE(FullNumbersIn(FileText(target("list.csv"))).isEmpty());
  const auto rows = ReadXlsxRows(target("list.xlsx"), 60);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[1].contains(QStringLiteral("A12345****")));
  for (const QStringList& r : rows) EXPECT_TRUE(FullNumbersIn(r.join(u'|')).isEmpty());
  EXPECT_EQ(accesses("exported").size(), 6);
  EXPECT_TRUE(messages_.shown().empty());
}

// A save of a record whose numbers were never revealed keeps them as stored, whatever the
// form shows; a new employee's are what was typed.
TEST_F(PersonalData, SavingWithoutRevealingKeepsTheStoredNumbers) {
  start("A003");
  typeInto(edit("NAME_ENG"), QStringLiteral("David"));
  Find<QAction>(*form_, "mnuSave")->trigger();
  EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_ENG"), QStringLiteral("David"));
  EXPECT_EQ(StoredValue(install_, "010001", "ID_NO"), QStringLiteral("A123456789"));
  EXPECT_EQ(StoredValue(install_, "010001", "TRANS_ACNT_NO"), QStringLiteral("700012345678"));
  EXPECT_EQ(edit("ID_NO")->text(), QStringLiteral("A12345****"));  // still masked

  Find<QAction>(*form_, "mnuClear")->trigger();
  EXPECT_FALSE(revealButton("ID_NO")->isVisible());
  EXPECT_FALSE(edit("ID_NO")->isReadOnly());
  typeInto(edit("NAME_CHI"), QStringLiteral("陳新人"));
  typeInto(edit("ID_NO"), QStringLiteral("D123456789"));
  Find<QAction>(*form_, "mnuSave")->trigger();
  EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXM01 WHERE ID_NO = 'D123456789'"), 1);
  EXPECT_TRUE(messages_.shown().empty());
}

// 顯示 asks for a purpose, records it, then shows the number, which is then the user's to
// change; giving up leaves it masked and off the record.
TEST_F(PersonalData, RevealingAsksForAPurposeAndIsOnRecord) {
  start("A003");
  std::vector<QStringList> offered;
  std::optional<QString> answer;
  form_->setPurposeChooser([&](QWidget*, const std::vector<access::Purpose>& purposes) {
    QStringList codes;
    for (const auto& p : purposes) codes << p.code + " " + p.description;
    offered.push_back(codes);
    return answer;
  });
  QTest::mouseClick(revealButton("ID_NO"), Qt::LeftButton);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0], QStringList({"01 人事作業", "04 稽核查核"}));
  EXPECT_EQ(edit("ID_NO")->text(), QStringLiteral("A12345****"));
  EXPECT_TRUE(accesses("revealed").isEmpty());

  answer = QStringLiteral("04");
  QTest::mouseClick(revealButton("ID_NO"), Qt::LeftButton);
  EXPECT_EQ(accesses("revealed"), QStringList({"010001:A003:04"}));
  EXPECT_EQ(edit("ID_NO")->text(), QStringLiteral("A123456789"));
  EXPECT_FALSE(revealButton("ID_NO")->isVisible());
  EXPECT_EQ(form_->IsDirty(), 0);  // revealing changes nothing
  EXPECT_EQ(edit("TRANS_ACNT_NO")->text(), QStringLiteral("70001234****"));

  edit("ID_NO")->setText(QStringLiteral("A123456780"));
  Find<QAction>(*form_, "mnuSave")->trigger();
  EXPECT_EQ(StoredValue(install_, "010001", "ID_NO"), QStringLiteral("A123456780"));
  EXPECT_EQ(StoredValue(install_, "010001", "TRANS_ACNT_NO"), QStringLiteral("700012345678"));
  // The next employee shows masked again.
  clickRow(2);
  EXPECT_EQ(edit("ID_NO")->text(), QStringLiteral("B22345****"));
  EXPECT_TRUE(messages_.shown().empty());
}

// The history window lists a hand-written history row with the fields' labels, ROC dates,
// codes with their descriptions and the user the account maps to; newest first, filtered
// by field, masked for a user without the permit.
class FieldHistory : public PersonalData {
 protected:
  void SetUp() override {
    PersonalData::SetUp();
    // The view is shown rows of a known content: the database's own history (written by its
    // triggers as the fixture loaded) is set aside for a table of the same shape. Only the
    // file's owner may do that; on PostgreSQL the history belongs to a role nobody holds.
    if (OnPostgreSql()) GTEST_SKIP() << "the history view's rows are set by hand on SQLite";
    install_.sql(
        "INSERT INTO PMT06 (LOGIN_NAME, USER_ID) VALUES ('wang', 'A001');"
        "UPDATE PMC01 SET USER_NAME = '王小姐' WHERE USER_ID = 'A001';"
        "DROP TABLE HX_HISTORY;"
        "CREATE TABLE HX_HISTORY (HIST_ID INTEGER NOT NULL, CHANGE_ID VARCHAR(40), "
        "TABLE_NAME VARCHAR(30), ROW_KEY VARCHAR(100), COLUMN_NAME VARCHAR(30), "
        "OLD_VALUE VARCHAR(4000), NEW_VALUE VARCHAR(4000), OP VARCHAR(1), DB_USER VARCHAR(128), "
        "DESKTOP_ACCOUNT VARCHAR(128), PROGRAM VARCHAR(128), CHANGED_AT VARCHAR(23), "
        "PREV_HASH VARCHAR(64), ROW_HASH VARCHAR(64), PRIMARY KEY (HIST_ID));"
        "INSERT INTO HX_HISTORY VALUES "
        "(1, 'c1', 'HXM01', '01|010001', 'BIRTH_DATE', '19800114', '19800115', 'U', 'wang', '',"
        " 'HX40210', '2024-04-30 20:00:00.000', '', ''),"
        "(2, 'c2', 'HXM01', '01|010001', 'ID_NO', 'A123456780', 'A123456789', 'U', 'wang', '',"
        " 'HX40210', '2024-05-01 06:03:22.123', '', ''),"
        "(3, 'c2', 'HXM01', '01|010001', 'SEX_TYPE', '2', '1', 'U', 'wang', '', 'HX40210',"
        " '2024-05-01 06:03:22.123', '', ''),"
        "(4, 'c2', 'HXM01', '01|010001', 'MODIFY_ID', 'A001', 'A001', 'U', 'wang', '',"
        " 'HX40210', '2024-05-01 06:03:22.123', '', ''),"
        "(5, 'c3', 'HXM01', '01|010002', 'NAME_CHI', 'x', 'y', 'U', 'wang', '', 'HX40210',"
        " '2024-05-02 06:03:22.123', '', '');");
  }
  HistoryDialog* openHistory() {
    QTest::keyClick(edit("NAME_CHI"), Qt::Key_H, Qt::ControlModifier);
    return form_->findChild<HistoryDialog*>(QStringLiteral("dlgHistory"));
  }
  static QStringList Row(const HistoryDialog* d, int r) {
    QStringList out;
    for (int c = 0; c < d->grdHISTORY->columnCount(); ++c) out << d->grdHISTORY->item(r, c)->text();
    return out;
  }
  // A UTC time as the window shows it in this machine's zone.
  static QString Local(const QDateTime& utc) {
    const QDateTime t = utc.toLocalTime();
    return QStringLiteral("%1/%2 %3")
        .arg(t.date().year() - 1911)
        .arg(t.toString(QStringLiteral("MM/dd")), t.toString(QStringLiteral("HH:mm:ss")));
  }
};

TEST_F(FieldHistory, ShowsTheShownEmployeesChangesNewestFirst) {
  start("A001");
  HistoryDialog* d = openHistory();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->grdHISTORY->rowCount(), 3);  // the audit stamp left out, 010002's not there
  const QString may1 = Local(QDateTime(QDate(2024, 5, 1), QTime(6, 3, 22), QTimeZone::utc()));
  // One statement's changes: the later row first.
  EXPECT_EQ(Row(d, 0), QStringList({may1, "wang（A001 王小姐）", "性別", "修改", "2 女", "1 男"}));
  EXPECT_EQ(Row(d, 1), QStringList({may1, "wang（A001 王小姐）", "身份證/居留證", "修改",
                                    "A123456780", "A123456789"}));
  EXPECT_EQ(Row(d, 2)[0], Local(QDateTime(QDate(2024, 4, 30), QTime(20, 0), QTimeZone::utc())));
  EXPECT_EQ(Row(d, 2).mid(2), QStringList({"出生日期", "修改", "69/01/14", "69/01/15"}));

  d->cboFIELD->setCurrentIndex(d->cboFIELD->findText(QStringLiteral("性別")));
  ASSERT_EQ(d->grdHISTORY->rowCount(), 1);
  EXPECT_EQ(d->grdHISTORY->item(0, 2)->text(), QStringLiteral("性別"));
  d->setFilter(QString());
  EXPECT_EQ(d->grdHISTORY->rowCount(), 3);

  // Exported like the list, and on record as an export of the employee.
  dialogs_.answers = {target("history.csv")};
  QTest::mouseClick(Find<QPushButton>(*d, "cmdExport"), Qt::LeftButton);
  const auto rows = ReadCsvFile(target("history.csv"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], QStringList({"時間", "使用者", "欄位", "動作", "原值", "新值"}));
  EXPECT_EQ(rows[2][5], QStringLiteral("A123456789"));
  EXPECT_EQ(accesses("exported"), QStringList({"010001:A001:"}));
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(FieldHistory, IsMaskedWithoutThePermit) {
  start("A003");
  HistoryDialog* d = openHistory();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->grdHISTORY->rowCount(), 3);
  EXPECT_EQ(d->grdHISTORY->item(1, 4)->text(), QStringLiteral("A12345****"));
  EXPECT_EQ(d->grdHISTORY->item(1, 5)->text(), QStringLiteral("A12345****"));
  dialogs_.answers = {target("history.csv")};
  QTest::mouseClick(Find<QPushButton>(*d, "cmdExport"), Qt::LeftButton);
  EXPECT_TRUE(FullNumbersIn(FileText(target("history.csv"))).isEmpty());
  EXPECT_TRUE(messages_.shown().empty());
}

// A new record has no history to show; the status line says so.
TEST_F(FieldHistory, NeedsAShownEmployee) {
  start("A001");
  Find<QAction>(*form_, "mnuClear")->trigger();
  Find<QAction>(*form_, "mnuHistory")->trigger();
  EXPECT_EQ(form_->findChild<HistoryDialog*>(), nullptr);
  EXPECT_EQ(form_->statusText(), QStringLiteral("請先選擇要查看異動紀錄之員工"));
}

}  // namespace
}  // namespace hx::test
