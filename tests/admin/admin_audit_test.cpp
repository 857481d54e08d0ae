// hx40210-admin's audit commands on the test engine's database: verify-history on a chain
// that holds and on one edited around the triggers, and access-report on rows the access
// log wrote.
#include "access/access_log.h"
#include "admin_run.h"
#include "data/gateway.h"
#include "data/history_chain.h"

#include <QDate>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace hx::test {
namespace {

// Runs the admin tool's verify-history and access-report commands against a database that the
// gateway has just written to, and judges them by exit code and printed text. Each test first
// produces rows through the gateway, closes its connection, then starts the tool on the same
// installation. The history test compares the tool's answer with direct queries, alters one row
// behind the gateway's back and runs the tool again. The access test narrows one small log by
// threshold, user and date. Exit code 0 means a finished run with nothing broken, 1 a broken chain
// or database error, and 2 arguments the tool refuses.
class AdminAudit : public ::testing::Test {
 protected:
  void SetUp() override {
    install.sql(QStringLiteral(
        "INSERT INTO HXM00 (BRANCH) VALUES ('01');"
        "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI) VALUES ('01', '010001', '王小明');"
        "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI) VALUES ('01', '010002', '李大同');"
        "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI) VALUES ('01', '010003', '陳美玲')"));
    gateway.OpenDirect(install.connectionString());
    gateway.SetActingUser(
        {QStringLiteral("wang"), QStringLiteral("wang.desk"), QStringLiteral("HX40210")});
  }

  TempInstall install;
  Gateway gateway;
};

TEST_F(AdminAudit, VerifyHistorySaysIntactThenNamesTheEditedRow) {
  // Three updates give the row edited later, the one holding N2, a neighbour on either side, so
  // the break is looked for inside the chain and not at its end.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(gateway.ExecuteStatement(
        QStringLiteral("UPDATE HXM01 SET NAME_ENG = 'N%1' WHERE EMP_NO = '010001'").arg(i)));
  }
  gateway.CloseConnection();
  if (OnPostgreSql()) {
    // The test's role is no administrator and may not read the history: a database error.
    const AdminRun r = Admin(install, {QStringLiteral("verify-history")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("database error"))) << qPrintable(r.err);
    GTEST_SKIP() << "the tool needs an administrator's login to read the whole history";
  }
  const QString rows =
      install.query(QStringLiteral("SELECT COUNT(*) FROM HX_HISTORY"))[0][0].value_or(QString());
  // Descending order puts the newest hashed row first; that is the hash the tool must print as the
  // last. The NOT NULL filter also makes the dereference below valid.
  const auto last =
      install.query(QStringLiteral("SELECT ROW_HASH FROM HX_HISTORY WHERE ROW_HASH IS NOT NULL "
                                   "ORDER BY HIST_ID DESC"));
  ASSERT_FALSE(last.empty());

  AdminRun r = Admin(install, {QStringLiteral("verify-history")});
  EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_TRUE(r.out.contains(QStringLiteral("%1 history rows").arg(rows))) << qPrintable(r.out);
  EXPECT_TRUE(r.out.contains(QStringLiteral("chain intact, last hash ") + *last[0][0]))
      << qPrintable(r.out);

  const auto ids =
      install.query(QStringLiteral("SELECT HIST_ID FROM HX_HISTORY WHERE NEW_VALUE = 'N2'"));
  // Exactly one match is needed: the id found here is both the row to edit and the one the tool
  // must name.
  ASSERT_EQ(ids.size(), 1u);
  const QString target = *ids[0][0];
  {
    // A plain SQLite connection bypasses the gateway. The trigger is dropped first so that it
    // can't stop the update, and only NEW_VALUE changes: ROW_HASH keeps the value made for N2 and
    // no longer fits the row.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(install.dbPath().toUtf8().constData(), &db), SQLITE_OK);
    const QByteArray sql = QStringLiteral(
                               "DROP TRIGGER HX_HISTORY_KEEP_VALUES; "
                               "UPDATE HX_HISTORY SET NEW_VALUE = 'forged' WHERE HIST_ID = %1")
                               .arg(target)
                               .toUtf8();
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  r = Admin(install, {QStringLiteral("verify-history")});
  EXPECT_EQ(r.exitCode, 1) << qPrintable(r.err);
  EXPECT_TRUE(r.out.contains(QStringLiteral("chain broken at HIST_ID %1").arg(target)))
      << qPrintable(r.out);
  // A broken chain must not also be reported as intact further down the output.
  EXPECT_FALSE(r.out.contains(QStringLiteral("intact"))) << qPrintable(r.out);

  // The language option goes before the command; it changes the wording, while the exit code and
  // the HIST_ID stay the same.
  r = Admin(install,
            {QStringLiteral("--lang"), QStringLiteral("zh"), QStringLiteral("verify-history")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.contains(QStringLiteral("雜湊鏈在 HIST_ID %1 斷裂").arg(target)))
      << qPrintable(r.out);

  // A surplus argument gives 2, which a script can tell apart from the 1 of a broken chain.
  r = Admin(install, {QStringLiteral("verify-history"), QStringLiteral("extra")});
  EXPECT_EQ(r.exitCode, 2);
}

TEST_F(AdminAudit, AccessReportListsBothUsersAndFlagsManyInAnHour) {
  if (OnPostgreSql()) {
    // There the log is written through hx_log_access(), whose sequence the test's role may
    // not use.
    GTEST_SKIP() << "the test's role may not write the access log on PostgreSQL";
  }
  // One row is logged per employee, so these two calls make 3 + 1 = 4 rows, the total expected
  // below.
  access::LogAccess(gateway, {"A001", "HX40210", "01", "wang"}, access::Action::Shown,
                    {"010001", "010002", "010003"});
  access::LogAccess(gateway, {"A003", "HX40210", "01", "lee"}, access::Action::Printed, {"010001"});
  gateway.CloseConnection();

  // With a limit of 2, A001's three employees exceed it and A003's single one doesn't.
  AdminRun r = Admin(install, {QStringLiteral("access-report"), QStringLiteral("--per-hour"),
                               QStringLiteral("2")});
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_TRUE(r.out.contains(QStringLiteral("共 4 筆"))) << qPrintable(r.out);
  // Keeps only the text after the first heading for anomalies, so names in the ordinary listing
  // can't satisfy the checks. If the heading is absent the result is empty and the next
  // expectation fails.
  const QString flags = r.out.section(QStringLiteral("異常："), 1);
  EXPECT_TRUE(flags.contains(QStringLiteral("查看 3 位員工（超過 2）"))) << qPrintable(r.out);
  EXPECT_TRUE(flags.contains(QStringLiteral("A001 "))) << qPrintable(r.out);
  for (const QString& line : flags.split(u'\n')) {
    // A003 may be flagged on other grounds; only a line about the number of employees would be
    // wrong.
    if (line.startsWith(QStringLiteral("A003 "))) {
      EXPECT_FALSE(line.contains(QStringLiteral("位員工"))) << qPrintable(line);
    }
  }

  // The default threshold flags nobody for three employees.
  r = Admin(install, {QStringLiteral("access-report")});
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_FALSE(r.out.contains(QStringLiteral("位員工"))) << qPrintable(r.out);

  r = Admin(install,
            {QStringLiteral("access-report"), QStringLiteral("--user"), QStringLiteral("A003")});
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_TRUE(r.out.contains(QStringLiteral("共 1 筆"))) << qPrintable(r.out);

  // The rows were logged today, so a report starting tomorrow is empty, and an empty report still
  // exits with 0.
  const QString tomorrow = QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
  r = Admin(install, {QStringLiteral("access-report"), QStringLiteral("--from"), tomorrow});
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_TRUE(r.out.contains(QStringLiteral("共 0 筆"))) << qPrintable(r.out);

  // In turn: a month 13, a limit of zero, hours that end before they start, and a single hour
  // where a range is expected.
  for (const QStringList& bad :
       {QStringList{QStringLiteral("--from"), QStringLiteral("2026-13-01")},
        QStringList{QStringLiteral("--per-hour"), QStringLiteral("0")},
        QStringList{QStringLiteral("--hours"), QStringLiteral("18:00-08:00")},
        QStringList{QStringLiteral("--hours"), QStringLiteral("8")}}) {
    // Names the failing argument pair, since all four share the same expectation.
    SCOPED_TRACE(qPrintable(bad.join(u' ')));
    r = Admin(install, QStringList{QStringLiteral("access-report")} + bad);
    EXPECT_EQ(r.exitCode, 2);
  }
}

}  // namespace
}  // namespace hx::test
