/*
 * Tests who may see masked personal data, how access to employees is logged, and how the log and
 * the field history are shown. The statement, masking, report and history-line tests work on
 * values built in memory, while two tests write through LogAccess on a temporary install and read
 * the rows back. The expected SQL is compared literally in several places, so a change of column
 * order or spacing there fails a test even when the meaning is the same. Times are stored in UTC
 * and shown in the zone a caller sets, here mostly Taipei.
 */
#include "access/access_log.h"
#include "access/access_report.h"
#include "access/field_history.h"
#include "access/masking.h"
#include "access/read_employees.h"
#include "data/gateway.h"
#include "support/employee_fixture.h"

#include <gtest/gtest.h>

namespace hx::test {
namespace {

using namespace hx::access;

// The mask replaces the last four characters one for one, so the length still shows:
// \"A123456789\" keeps six and gains four stars. A value of four characters or fewer is hidden
// whole, as \"12\" becomes \"**\".
TEST(Masking, HidesTheLastFourCharacters) {
  const struct {
    const char* value;
    const char* shown;
  } cases[] = {
      {"A123456789", "A12345****"},
      {"1234", "****"},
      {"12", "**"},
      {"", ""},
      {"王大明之帳號12", "王大明之****"},              // characters, not bytes
      {"AB\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "****"},  // a surrogate pair is one character
  };
  for (const auto& c : cases) EXPECT_EQ(MaskedText(QString::fromUtf8(c.value)), c.shown);
  // The record table's masked fields; the other personal fields are not.
  EXPECT_TRUE(IsMaskedColumn("ID_NO"));
  EXPECT_TRUE(IsMaskedColumn("TRANS_ACNT_NO"));
  EXPECT_FALSE(IsMaskedColumn("BIRTH_DATE"));
  EXPECT_FALSE(IsMaskedColumn("NAME_CHI"));
  // The viewer's flag alone decides here: the same column and value come out masked for false and
  // in full for true.
  EXPECT_EQ((Viewer{false}.Shown("ID_NO", "A123456789")), QStringLiteral("A12345****"));
  EXPECT_EQ((Viewer{true}.Shown("ID_NO", "A123456789")), QStringLiteral("A123456789"));
  // The sixth permission flag.
  EXPECT_TRUE(RevealPermitted("YYYYYY"));
  EXPECT_TRUE(RevealPermitted("NNNNNY"));
  // Five characters have no sixth flag, and a missing flag counts as a refusal, just like an N in
  // that place.
  EXPECT_FALSE(RevealPermitted("YYYYY"));
  EXPECT_FALSE(RevealPermitted("YYYYYN"));
  EXPECT_FALSE(RevealPermitted(""));
}

TEST(AccessLogStatements, OneStatementPerEngineUpToItsRowLimit) {
  const AccessContext c{"O'B", "HX40210", "01", "wang"};
  // With no employees there is nothing to log, so the list is empty instead of holding an INSERT
  // without rows.
  EXPECT_TRUE(AccessLogStatements(LogEngine::Other, c, Action::Shown, {}).isEmpty());
  // PostgreSQL gets one function call with the numbers as an array. The quote in O'B is doubled,
  // and neither the time nor the account \"wang\" is passed along.
  EXPECT_EQ(AccessLogStatements(LogEngine::PostgreSql, c, Action::Revealed, {"010001", "010002"},
                                QStringLiteral("04")),
            QStringList({"SELECT hx_log_access('O''B','HX40210','revealed','01',"
                         "ARRAY['010001','010002']::varchar[],'04')"}));
  // Elsewhere the rows go in directly, one VALUES group per employee. The context's account fills
  // DB_USER, the database computes the time, and a purpose that was not given becomes an unquoted
  // NULL.
  EXPECT_EQ(AccessLogStatements(LogEngine::Other, c, Action::Printed, {"010001", "010002"}),
            QStringList({"INSERT INTO HX_ACCESS (AT, DB_USER, USER_ID, PROGRAM, ACTION, BRANCH, "
                         "EMP_NO, PURPOSE) VALUES (strftime('%Y-%m-%d %H:%M:%f', 'now'),'wang',"
                         "'O''B','HX40210','printed','01','010001',NULL),(strftime('%Y-%m-%d "
                         "%H:%M:%f', 'now'),'wang','O''B','HX40210','printed','01','010002',"
                         "NULL)"}));
  // SQL Server is checked by its clock and login functions alone, so the rest of the statement may
  // change without failing here.
  const QStringList mssql = AccessLogStatements(LogEngine::SqlServer, c, Action::Shown, {"1"});
  ASSERT_EQ(mssql.size(), 1);
  EXPECT_TRUE(mssql[0].contains(QStringLiteral("SYSUTCDATETIME()")));
  EXPECT_TRUE(mssql[0].contains(QStringLiteral("SUSER_SNAME()")));
  QStringList many;
  // One row over the limit is the smallest list that needs a second INSERT; the PostgreSQL array
  // below takes the same list in one call.
  for (int i = 0; i < kRowsPerInsert + 1; ++i) many << QString::number(i);
  EXPECT_EQ(AccessLogStatements(LogEngine::Other, c, Action::Exported, many).size(), 2);
  EXPECT_EQ(AccessLogStatements(LogEngine::PostgreSql, c, Action::Exported, many).size(), 1);
  EXPECT_EQ(LogEngineOf("PostgreSQL"), LogEngine::PostgreSql);
  EXPECT_EQ(LogEngineOf("Microsoft SQL Server"), LogEngine::SqlServer);
  EXPECT_EQ(LogEngineOf("SQLite"), LogEngine::Other);
}

// On the engine of the run (SQLite, or PostgreSQL through its function): every employee once,
// the database's time and user, the purpose; nothing in remote mode's hands.
TEST(AccessLog, WritesOneRowPerEmployeeOnTheDatabase) {
  TempInstall install;
  LoadEmployeeFixture(install);
  Gateway gw;
  gw.OpenDirect(install.connectionString());
  QStringList numbers;
  // Numbers are padded to four digits behind the branch, so 7 becomes \"010007\". Going 20 past
  // the row limit makes the plain INSERT path send two statements.
  for (int i = 1; i <= kRowsPerInsert + 20; ++i)
    numbers << QStringLiteral("01%1").arg(i, 4, 10, QLatin1Char('0'));
  LogAccess(gw, {"A001", "HX40210", "01", "wang"}, Action::Exported, numbers);
  LogAccess(gw, {"A003", "HX40210", "01", "wang"}, Action::Revealed, {"010007"},
            QStringLiteral("04"));
  // Counting distinct numbers shows that no employee was lost where one statement ends and the
  // next begins. The filter on the action keeps the row for 010007 written by the second call out
  // of the count.
  EXPECT_EQ(
      CountRows(install, "SELECT COUNT(DISTINCT EMP_NO) FROM HX_ACCESS WHERE ACTION = 'exported'"),
      kRowsPerInsert + 20);
  const QueryRows rows = install.query(
      "SELECT USER_ID, PURPOSE, AT, DB_USER FROM HX_ACCESS WHERE ACTION = 'revealed'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], QStringLiteral("A003"));
  EXPECT_EQ(rows[0][1], QStringLiteral("04"));
  // The first 19 characters are the date and time down to the second; the fraction behind them is
  // cut off because the format has no place for it.
  const QDateTime at =
      QDateTime::fromString(rows[0][2].value_or("").left(19), "yyyy-MM-dd HH:mm:ss");
  EXPECT_TRUE(at.isValid()) << qPrintable(rows[0][2].value_or(""));
  // setTimeZone keeps the clock reading and only relabels it as UTC. Had the database stored
  // Taipei time, the reading would lie 28800 seconds ahead and miss the 120-second margin below.
  QDateTime utc = at;
  utc.setTimeZone(QTimeZone::utc());
  EXPECT_LT(std::abs(utc.secsTo(QDateTime::currentDateTimeUtc())), 120);  // UTC, not local
  // On PostgreSQL the row carries the account of the database session, whatever the context says;
  // on SQLite it carries the context's own \"wang\".
  EXPECT_EQ(rows[0][3], OnPostgreSql() ? TestAccount() : QStringLiteral("wang"));
  EXPECT_EQ(ReadPurposes(gw).size(), 2u);
}

// Makes a result set in memory, so that EmployeesRead can be tried with no database behind it. The
// strings of a row become its cells in the order of `columns`.
ResultSet Result(const QStringList& columns, const std::vector<QStringList>& rows) {
  ResultSet rs(columns);
  for (const QStringList& r : rows) {
    std::vector<ResultSet::Cell> cells(r.begin(), r.end());
    rs.appendRow(cells);
  }
  return rs;
}

TEST(EmployeesRead, FromTheResultOrTheStatement) {
  using R = std::vector<EmployeeRead>;
  // The list: its EMP_NO column, the branch of its condition.
  const ReadEmployees list =
      EmployeesRead(" Select NAME_CHI,  EMP_NO,JOB_TITLE  From HXM01  Where 1 =1  AND BRANCH='01' ",
                    Result({"NAME_CHI", "EMP_NO", "JOB_TITLE"},
                           {{"a", "010001", "1"}, {"b", "010002 ", "1"}, {"a", "010001", "1"}}));
  // Three rows give two employees: the trailing blank of \"010002 \" is trimmed and the repeated
  // 010001 is counted once. The branch comes from the condition, as the result has no BRANCH
  // column.
  EXPECT_EQ(list.employees, (R{{"01", "010001"}, {"01", "010002"}}));
  // One record by its number: the condition names it.
  EXPECT_EQ(
      EmployeesRead("Select NAME_CHI,ID_NO From HXM01 Where BRANCH='01' AND EMP_NO = '010003'",
                    Result({"NAME_CHI", "ID_NO"}, {{"x", "A1"}}))
          .employees,
      (R{{"01", "010003"}}));
  // Lower-case names and an IN list are understood as well. The doubled quote is read back as one,
  // and with no branch in the condition or the result the branch stays empty.
  EXPECT_EQ(EmployeesRead("select ID_NO from hxm01 where EMP_NO IN ('010004', 'O''1')",
                          Result({"ID_NO"}, {{"x"}}))
                .employees,
            (R{{"", "010004"}, {"", "O'1"}}));
  // A BRANCH column names each row's branch.
  EXPECT_EQ(EmployeesRead("SELECT BRANCH, EMP_NO FROM HXM01",
                          Result({"BRANCH", "EMP_NO"}, {{"02", "020001"}}))
                .employees,
            (R{{"02", "020001"}}));
  // No row, another table, a name only inside a literal: no one.
  EXPECT_TRUE(EmployeesRead("SELECT EMP_NO FROM HXM01 WHERE EMP_NO = '1'", Result({"EMP_NO"}, {}))
                  .employees.empty());
  // The column name alone is not enough: an EMP_NO read from another table does not count as
  // reading an employee.
  EXPECT_TRUE(EmployeesRead("SELECT EMP_NO FROM HXT01", Result({"EMP_NO"}, {{"010001"}}))
                  .employees.empty());
  EXPECT_TRUE(EmployeesRead("SELECT 'HXM01' AS EMP_NO", Result({"EMP_NO"}, {{"010001"}}))
                  .employees.empty());
  // A count reads no one's data; personal columns of rows it cannot tell are unidentified.
  const ReadEmployees count =
      EmployeesRead("SELECT COUNT(*) FROM HXM01 WHERE ID_NO='A1'", Result({"COUNT(*)"}, {{"1"}}));
  EXPECT_TRUE(count.employees.empty());
  EXPECT_FALSE(count.unidentified);
  // Personal data was read, but neither the result nor the condition says whose; the flag reports
  // that where an empty list alone would look like no access.
  EXPECT_TRUE(EmployeesRead("SELECT ID_NO FROM HXM01", Result({"ID_NO"}, {{"A1"}})).unidentified);
}

// Four employees against a limit of three flag A001. A002 opens the same record at 10:59 and 11:10
// local time, which raises no flag, and then exports at 22:30, which does. A003 reads at 10:00 on
// a Saturday, an hour that passes on the Monday, so the day alone flags it.
TEST(AccessReport, FlagsManyEmployeesInAnHourAndAccessOutsideWorkingHours) {
  ReportSettings s;
  s.employeesPerHour = 3;
  s.zone = QTimeZone("Asia/Taipei");
  std::vector<AccessRecord> rows;
  // 2024-05-06 is a Monday. 02:00 UTC is 10:00 in Taipei.
  for (int i = 0; i < 4; ++i)
    rows.push_back({QStringLiteral("2024-05-06 02:%1:00.000").arg(10 + i), "", "A001", "HX40210",
                    "shown", "01", QStringLiteral("01000%1").arg(i)});
  rows.push_back({"2024-05-06 02:59:00.000", "", "A002", "HX40210", "shown", "01", "010001"});
  rows.push_back({"2024-05-06 03:10:00.000", "", "A002", "HX40210", "shown", "01", "010001"});
  rows.push_back({"2024-05-06 14:30:00.000", "", "A002", "HX40210", "exported", "01", "010001"});
  rows.push_back({"2024-05-04 02:00:00.000", "", "A003", "HX40210", "shown", "01", "010001"});
  const AccessReport r = BuildAccessReport(rows, s);
  ASSERT_EQ(r.flags.size(), 3u);
  EXPECT_EQ(r.flags[0].kind, ReportFlag::Kind::ManyEmployees);
  EXPECT_EQ(r.flags[0].userId, QStringLiteral("A001"));
  // The flag names the start of the clock hour, 10:00, although the first of the four accesses
  // came at 10:10.
  EXPECT_EQ(r.flags[0].when, QStringLiteral("2024-05-06 10:00"));
  EXPECT_EQ(r.flags[0].count, 4);
  EXPECT_EQ(r.flags[1].kind, ReportFlag::Kind::OutsideHours);  // 22:30 local
  EXPECT_EQ(r.flags[1].when, QStringLiteral("2024-05-06 22:30"));
  EXPECT_EQ(r.flags[2].userId, QStringLiteral("A003"));  // a Saturday
  const QString text = FormatAccessReport(r, s);
  EXPECT_TRUE(
      text.contains(QStringLiteral("A001 2024-05-06 10:00 起一小時內查看 4 位員工（超過 3）")))
      << qPrintable(text);
  // The listing shows local time to the second: 02:10:00.000 UTC appears as 10:10:00.
  EXPECT_TRUE(text.startsWith(QStringLiteral("2024-05-06 10:10:00\tA001")));

  // `to` is inclusive: one local day, 6 May, becomes a half-open range of 24 hours. Midnight in
  // Taipei is 16:00 UTC on the day before, hence 5 May 16:00 up to but not including 6 May 16:00.
  AccessQuery q;
  q.userId = "A001";
  q.from = QDate(2024, 5, 6);
  q.to = QDate(2024, 5, 6);
  q.zone = s.zone;
  EXPECT_EQ(AccessQuerySql(q),
            QStringLiteral("SELECT AT, DB_USER, USER_ID, PROGRAM, ACTION, BRANCH, EMP_NO, PURPOSE "
                           "FROM HX_ACCESS WHERE 1 = 1 AND USER_ID = 'A001' AND AT >= "
                           "'2024-05-05 16:00:00.000' AND AT < '2024-05-06 16:00:00.000' ORDER BY "
                           "AT, ACCESS_ID"));
}

// The report reads the rows the log wrote, by user and date.
TEST(AccessReport, ReadsTheLogByUserEmployeeAndDate) {
  TempInstall install;
  LoadEmployeeFixture(install);
  Gateway gw;
  gw.OpenDirect(install.connectionString());
  LogAccess(gw, {"A001", "HX40210", "01", "wang"}, Action::Shown, {"010001", "010002"});
  LogAccess(gw, {"A003", "HX40210", "01", "wang"}, Action::Shown, {"010001"});
  AccessQuery q;
  q.from = q.to = QDate::currentDate();
  // The log holds a row per employee, not per call: two from A001's call and one from A003's. The
  // conditions added below narrow the result together.
  EXPECT_EQ(ReadAccessRecords(gw, q).size(), 3u);
  q.storedEmpNo = "010001";
  EXPECT_EQ(ReadAccessRecords(gw, q).size(), 2u);
  q.userId = "A003";
  EXPECT_EQ(ReadAccessRecords(gw, q).size(), 1u);
  // Assigning a fresh query drops the earlier conditions, so the upper date alone must exclude the
  // rows. Two days back leaves a full day between the end of the range and today's rows.
  q = {};
  q.to = QDate::currentDate().addDays(-2);
  EXPECT_TRUE(ReadAccessRecords(gw, q).empty());
}

TEST(HistoryLines, LabelsCodesDatesAndMasking) {
  CodeLists codes;
  // Codes and Descriptions are parallel lists: the entry at the same position in the other list
  // explains a code, so both must be filled in the same order.
  codes[6].Codes << "1"
                 << "2";
  codes[6].Descriptions << "男"
                        << "女";
  HistoryContext c;
  c.codes = &codes;
  c.zone = QTimeZone("Asia/Taipei");
  c.users["wang"] = QStringList({"A001 王小姐"});
  // The fields follow the column order of the SELECT checked at the end of this test: change,
  // column, old and new value, operation, database user, desktop account, program, time.
  const std::vector<HistoryRow> rows = {
      {"c", "ID_NO", "A123456780", "A123456789", "U", "wang", "", "HX40210",
       "2024-05-01 16:03:22.123"},
      {"c", "MODIFY_DATE", "20240101", "20240502", "U", "wang", "", "HX40210", "x"},
      {"c", "SEX_TYPE", "", "2", "I", "", "lin", "HX40210", "2024-05-01 16:03:22.123"},
      {"c", "STATUS_CODE", "1", "2", "D", "", "lin", "", "2024-05-01 16:03:22.123"},
      {"c", "OFF_TYPE", "9", "", "U", "", "lin", "", "not a time"},
  };
  const auto lines = HistoryLines(rows, c);
  // Five rows give four lines, because MODIFY_DATE is dropped; from there on the line indexes lie
  // one below the row indexes. The year is the ROC one, 2024 - 1911 = 113.
  ASSERT_EQ(lines.size(), 4u);                                     // the audit stamp left out
  EXPECT_EQ(lines[0].when, QStringLiteral("113/05/02 00:03:22"));  // the next day in Taipei
  EXPECT_EQ(lines[0].who, QStringLiteral("wang（A001 王小姐）"));
  EXPECT_EQ(lines[0].field, QStringLiteral("身份證/居留證"));
  EXPECT_EQ(lines[0].newValue, QStringLiteral("A12345****"));  // a default viewer: masked
  EXPECT_EQ(lines[1].who, QStringLiteral("lin"));              // SQLite: the desktop account
  EXPECT_EQ(lines[1].op, QStringLiteral("新增"));
  EXPECT_EQ(lines[1].newValue, QStringLiteral("2 女"));
  EXPECT_EQ(lines[2].oldValue, QStringLiteral("1 在籍"));
  EXPECT_EQ(lines[2].op, QStringLiteral("刪除"));
  EXPECT_EQ(lines[3].field, QStringLiteral("離職類別"));
  // A time that cannot be parsed is shown as stored, and its line is kept.
  EXPECT_EQ(lines[3].when, QStringLiteral("not a time"));
  // The viewer is consulted whenever lines are built, so the same rows now give the full number;
  // the lines made earlier stay masked.
  c.viewer.reveal = true;
  EXPECT_EQ(HistoryLines(rows, c)[0].newValue, QStringLiteral("A123456789"));
  // The columns come in the order in which the lines first name them, not sorted.
  EXPECT_EQ(ColumnsOf(lines), QStringList({"ID_NO", "SEX_TYPE", "STATUS_CODE", "OFF_TYPE"}));
  EXPECT_EQ(FilterByColumn(lines, "SEX_TYPE").size(), 1u);
  // The row key joins branch and number with a bar inside a single literal, so quotes in either
  // part must be doubled: 0' and 0'1 become '0''|0''1'.
  EXPECT_EQ(HistoryQuerySql("0'", "0'1"),
            QStringLiteral("SELECT CHANGE_ID, COLUMN_NAME, OLD_VALUE, NEW_VALUE, OP, DB_USER, "
                           "DESKTOP_ACCOUNT, PROGRAM, CHANGED_AT FROM HX_HISTORY WHERE TABLE_NAME "
                           "= 'HXM01' AND ROW_KEY = '0''|0''1' ORDER BY CHANGED_AT DESC, HIST_ID "
                           "DESC"));
}

}  // namespace
}  // namespace hx::test
