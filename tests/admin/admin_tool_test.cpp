// hx40210-admin's commands on the test engine's database: what each does, that running it
// again changes nothing and still succeeds, that a refused command fails with its reason
// and leaves the database as it was, and what list shows.
#include "admin/sql_script.h"
#include "admin_run.h"
#include "data/database_error.h"
#include "data/odbc.h"

#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <fstream>

namespace hx::test {
namespace {

// Every row of the tables the tool keeps, as text.
QStringList State(const TempInstall& install) {
  // The result is the yardstick for "nothing changed": two calls compare equal only if the rows
  // are the same. The ORDER BY clauses keep the engine's row order out of that comparison. HXC11,
  // HXM01 and the schema version come as a single row each, so for the first two an added or
  // removed row shows, but an edited one does not.
  QStringList lines;
  for (const char* sql :
       {"SELECT BRANCH, BRANCH_NAME, ZIP_CODE, ADDR, TEL FROM HXM00 ORDER BY 1",
        "SELECT PROG_ID, PROG_NAME FROM FNC01 ORDER BY 1",
        "SELECT USER_ID, USER_NAME, BRANCH, EMAIL FROM PMC01 ORDER BY 1",
        "SELECT GROUP_ID, PROG_ID FROM PMT01 ORDER BY 1, 2",
        "SELECT GROUP_ID, USER_ID FROM PMT03 ORDER BY 1, 2",
        "SELECT GP_ID, USER_ID FROM PMT04 ORDER BY 1, 2",
        "SELECT GP_ID, PROG_ID, AUTHORITY FROM PMT05 ORDER BY 1, 2",
        "SELECT LOGIN_NAME, USER_ID FROM PMT06 ORDER BY 1, 2", "SELECT COUNT(*) FROM HXC11",
        "SELECT COUNT(*) FROM HXM01", "SELECT VERSION FROM HX_SCHEMA_VERSION"}) {
    for (const auto& row : install.query(QString::fromLatin1(sql))) {
      QStringList cells;
      // A cell without a value becomes <null>, which keeps it apart from an empty text. Expected
      // lines such as HXM00:01|台北總公司||| therefore demand empty texts for the zip code, address and
      // phone, not NULLs.
      for (const auto& cell : row) cells << cell.value_or(QStringLiteral("<null>"));
      // The table's name is cut out of the query itself: the text after " FROM ", up to the next
      // blank. "SELECT GP_ID, USER_ID FROM PMT04 ORDER BY 1, 2" gives PMT04, so a query added
      // above must keep a single table directly after an upper-case FROM.
      const QString table =
          QString::fromLatin1(sql).section(QStringLiteral(" FROM "), 1).section(u' ', 0, 0);
      lines << table + QLatin1Char(':') + cells.join(u'|');
    }
  }
  return lines;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own install without
// a schema, and one that needs the tables calls InitSite() first.
class AdminTool : public ::testing::Test {
 protected:
  // An empty database: no schema.
  TempInstall install{false};

  // Makes the schema and the single branch 01 that the user commands in the tests refer to. A
  // failed ASSERT leaves only this helper, not the calling test, so look at this failure first
  // when several are reported.
  void InitSite() {
    const AdminRun r = Admin(install, {QStringLiteral("init-site"), QStringLiteral("--branch"),
                                       QStringLiteral("01=台北總公司")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  }
};

// One database goes through refusal, creation, an unchanged rerun and a run with other branches.
// Each part starts from what the one before left behind, so the order of the blocks matters.
TEST_F(AdminTool, InitSiteCreatesTheSiteWithoutEmployeesAndRunsAgainUnchanged) {
  // Without a branch a new site is refused, and nothing is created.
  AdminRun r = Admin(install, {QStringLiteral("init-site")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("at least one branch"))) << qPrintable(r.err);
  // On SQLite a refused run may leave no file at all or one with an empty catalogue; both count as
  // nothing created. The file's existence is tested first, so the query is made only on a file
  // that is there. On PostgreSQL the database exists already and only its public tables are
  // counted.
  if (!OnPostgreSql()) {
    EXPECT_FALSE(
        QFile::exists(install.dbPath()) &&
        !QuerySqlite(install.dbPath(), QStringLiteral("SELECT name FROM sqlite_master")).empty());
  } else {
    EXPECT_EQ(install.query(QStringLiteral(
                  "SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'public'"))[0][0],
              QStringLiteral("0"));
  }

  // The file mixes what a hand-edited list can hold: a comment line, tabs between the five fields,
  // a CRLF ending and a blank last line. The row expected below ends right after the phone number,
  // so the carriage return must not become part of it.
  install.writeFile(QStringLiteral("branches.txt"),
                    "# code, name, zip, address, phone\n"
                    "02\t台中分公司\t403\t臺中市西區臺灣大道二段218號7樓\t04-23281234\r\n\n");
  const QStringList args = {QStringLiteral("init-site"), QStringLiteral("--branch"),
                            QStringLiteral("01=台北總公司"), QStringLiteral("--branches"),
                            install.root() + QStringLiteral("/branches.txt")};
  r = Admin(install, args);
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_TRUE(r.out.contains(QStringLiteral("site created: schema version 3")))
      << qPrintable(r.out);
  const QStringList first = State(install);
  EXPECT_TRUE(first.contains(QStringLiteral("HXM00:01|台北總公司|||")))
      << qPrintable(first.join('\n'));
  EXPECT_TRUE(first.contains(
      QStringLiteral("HXM00:02|台中分公司|403|臺中市西區臺灣大道二段218號7樓|04-23281234")));
  EXPECT_TRUE(first.contains(QStringLiteral("FNC01:HX40210|員工基本資料")));
  EXPECT_TRUE(first.contains(QStringLiteral("PMT01:HR|HX40210")));
  EXPECT_TRUE(first.contains(QStringLiteral("HXC11:368")));
  EXPECT_TRUE(first.contains(QStringLiteral("HXM01:0")));  // no demo employees
  EXPECT_TRUE(first.contains(QStringLiteral("HX_SCHEMA_VERSION:3")));
  // QStringList::contains matches whole lines only, so the lines are joined into one text to
  // search for the start of any user row.
  EXPECT_FALSE(first.join('\n').contains(QStringLiteral("PMC01:")));  // no demo users

  // A site that changed a code keeps it; the second run adds nothing.
  install.sql(QStringLiteral("DELETE FROM HXC11 WHERE ZIP_CODE = '100'"));
  // Taken after the deletion, not before it: a rerun that filled HXC11 up again would raise its
  // count above the one recorded here and fail the comparison.
  const QStringList edited = State(install);
  r = Admin(install, args);
  EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_EQ(State(install), edited);
  EXPECT_TRUE(r.out.contains(QStringLiteral("schema is in place"))) << qPrintable(r.out);

  // A branch given with another name is renamed; a new one is added.
  r = Admin(install, {QStringLiteral("init-site"), QStringLiteral("--branch"),
                      QStringLiteral("01=台北總部"), QStringLiteral("--branch=03=高雄分公司")});
  // The run above also covers both spellings of the option. In --branch=03=高雄分公司 the first equals
  // sign ends the option's name and the second parts the code 03 from the branch's name.
  EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
  const QStringList renamed = State(install);
  EXPECT_TRUE(renamed.contains(QStringLiteral("HXM00:01|台北總部|||")));
  EXPECT_TRUE(renamed.contains(QStringLiteral("HXM00:03|高雄分公司|||")));
}

// The whole schema as the tool makes it is the schema file's, on SQLite to the byte.
TEST_F(AdminTool, InitSiteMakesTheSchemaOfTheSchemaFile) {
  if (OnPostgreSql()) GTEST_SKIP() << "the catalogue on PostgreSQL: see SchemaUpgrade";
  InitSite();
  QTemporaryDir dir;
  const QString fresh = dir.path() + QStringLiteral("/fresh.db");
  RunSqliteFile(fresh, SourcePath(QStringLiteral("db/schema.sqlite.sql")));
  // The sql column holds the text of each CREATE statement, not just its structure, so even a
  // different layout or comment inside a statement makes the two databases differ.
  const QString catalogue =
      QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
  EXPECT_EQ(QuerySqlite(install.dbPath(), catalogue), QuerySqlite(fresh, catalogue));
  // The journal mode is not part of sqlite_master and needs its own check. WAL is recorded in the
  // database file, so a connection opened later still sees it.
  EXPECT_EQ(QuerySqlite(install.dbPath(), QStringLiteral("PRAGMA journal_mode"))[0][0],
            QStringLiteral("wal"));
}

// Each command, run twice: the first changes what it says, the second changes nothing and
// also succeeds.
TEST_F(AdminTool, EachCommandDoesItsChangeAndIsIdempotent) {
  InitSite();
  struct Step {
    QStringList args;
    QString said;     // in the first run's output
    QString present;  // a line of State() after it ("" for none)
    QString absent;   // a line that is gone after it ("" for none)
  };
  const QString account = QStringLiteral("wang.mh");
  // The steps share one database and build on each other: B002 must be added before it is renamed,
  // and CLERK needs a program before it can take a member. Some pairs show replacement against
  // addition: the second grant to CLK turns YYNYN into YYYYN in the same row, while mapping the
  // account to B002 adds a row beside A001's. A new step belongs after the ones it depends on.
  const std::vector<Step> steps = {
      {{"user", "add", "A001", "林秀英", "--branch", "01", "--email", "lin@example.com"},
       "user A001 林秀英 added",
       "PMC01:A001|林秀英|01|lin@example.com",
       ""},
      {{"user", "add", "B002", "陳信宏", "--branch", "01"}, "added", "PMC01:B002|陳信宏|01|", ""},
      {{"user", "rename", "B002", "陳信宏二"},
       "renamed",
       "PMC01:B002|陳信宏二|01|",
       "PMC01:B002|陳信宏|01|"},
      {{"grant", "CLERK", "HX40210"}, "granted", "PMT01:CLERK|HX40210", ""},
      {{"grant", "CLERK", "HX40210_2"}, "granted", "PMT01:CLERK|HX40210_2", ""},
      {{"revoke", "CLERK", "HX40210_2"}, "no longer", "", "PMT01:CLERK|HX40210_2"},
      {{"grant", "CLK", "HX40210", "--functions", "YYNYN"},
       "granted",
       "PMT05:CLK|HX40210|YYNYN",
       ""},
      {{"grant", "CLK", "HX40210", "--functions", "YYYYN"},
       "granted",
       "PMT05:CLK|HX40210|YYYYN",
       "PMT05:CLK|HX40210|YYNYN"},
      {{"member", "add", "A001", "CLERK"}, "added to group", "PMT03:CLERK|A001", ""},
      {{"member", "add", "A001", "HR"}, "added to group", "PMT03:HR|A001", ""},
      {{"member", "add", "A001", "CLK", "--functions"}, "added to group", "PMT04:CLK|A001", ""},
      {{"member", "add", "B002", "HR"}, "added to group", "PMT03:HR|B002", ""},
      {{"member", "remove", "A001", "HR"}, "removed", "", "PMT03:HR|A001"},
      {{"map", account, "A001"}, "mapped", "PMT06:" + account + "|A001", ""},
      {{"map", account, "B002"}, "mapped", "PMT06:" + account + "|B002", ""},
      {{"unmap", account, "B002"}, "no longer", "", "PMT06:" + account + "|B002"},
      {{"map", "chen", "B002"}, "mapped", "PMT06:chen|B002", ""},
      {{"user", "disable", "B002"}, "disabled", "PMC01:B002|陳信宏二|01|", "PMT06:chen|B002"},
      {{"revoke", "CLK", "HX40210", "--functions"}, "no longer", "", "PMT05:CLK|HX40210|YYYYN"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(qPrintable(s.args.join(' ')));
    const AdminRun first = Admin(install, s.args);
    // Fatal, unlike the checks below, because later steps need this one's rows and would only add
    // misleading failures.
    ASSERT_EQ(first.exitCode, 0) << qPrintable(first.err);
    EXPECT_TRUE(first.out.contains(s.said)) << qPrintable(first.out);
    const QStringList after = State(install);
    // An empty text means there is nothing to look for. Without this test a step such as revoke,
    // which leaves no new row, would fail for want of an empty line in the state.
    if (!s.present.isEmpty()) {
      EXPECT_TRUE(after.contains(s.present)) << qPrintable(after.join('\n'));
    }
    if (!s.absent.isEmpty()) {
      EXPECT_FALSE(after.contains(s.absent)) << qPrintable(after.join('\n'));
    }
    // The same command once more must succeed and leave the state as it was, yet answer
    // differently from the first run, so that the operator can tell a change from a repetition.
    const AdminRun again = Admin(install, s.args);
    EXPECT_EQ(again.exitCode, 0) << qPrintable(again.err);
    EXPECT_EQ(State(install), after);
    EXPECT_NE(again.out, first.out);  // it says there was nothing to do
  }
  // Disabling took B002's group as well, and kept the user.
  EXPECT_FALSE(State(install).contains(QStringLiteral("PMT03:HR|B002")));
}

// A refused command says why, ends non-zero, and changes nothing.
TEST_F(AdminTool, RefusedCommandsFailWithTheirReasonAndChangeNothing) {
  InitSite();
  ASSERT_EQ(Admin(install, {"user", "add", "A001", "林秀英", "--branch", "01"}).exitCode, 0);
  const QStringList before = State(install);
  // In this table exit code 2 goes with a command line of the wrong shape: an unknown command or
  // option, a missing or extra argument, a password given as an option. Exit code 1 goes with a
  // well-formed command whose values are refused, such as branch 09 or the rights YYXYY.
  struct Case {
    QStringList args;
    int exitCode;
    QString reason;
  };
  // The long user id has 21 characters, one more than the limit of 20. HR is refused with
  // --functions although init-site gives it programs: program groups and function groups are
  // separate sets, and the name exists only in the first.
  const std::vector<Case> cases = {
      {{"user", "add", "A009", "某人", "--branch", "09"}, 1, "there is no branch 09"},
      {{"user", "add", "A001", "別人", "--branch", "01"}, 1, "exists already as 林秀英"},
      {{"user", "add", "A12345678901234567890", "某人", "--branch", "01"}, 1, "longer than 20"},
      {{"user", "add", "A003", "某人"}, 2, "needs --branch"},
      {{"user", "rename", "Z999", "某人"}, 1, "there is no user Z999"},
      {{"user", "disable", "Z999"}, 1, "there is no user Z999"},
      {{"map", "someone", "Z999"}, 1, "there is no user Z999"},
      {{"grant", "HR", "NOPROG"}, 1, "there is no program NOPROG"},
      {{"grant", "HR", "HX40210", "--functions", "YYXYY"}, 1, "Y or N per function"},
      {{"member", "add", "A001", "NOGROUP"}, 1, "group NOGROUP has no program"},
      {{"member", "add", "A001", "HR", "--functions"}, 1, "function group HR has no rights"},
      {{"member", "add", "Z999", "HR"}, 1, "there is no user Z999"},
      {{"user", "frobnicate", "A001"}, 2, "user add|rename|disable"},
      {{"frobnicate"}, 2, "unknown command frobnicate"},
      {{"list", "--frob"}, 2, "unknown option --frob"},
      {{"list", "extra"}, 2, "usage: hx40210-admin list"},
      {{"pg-login", "someone", "--group", "hx_clerk", "--password", "x"},
       2,
       "never given on the command line"},
      {{"backup"}, 2, "usage: hx40210-admin backup PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qPrintable(c.args.join(' ')));
    const AdminRun r = Admin(install, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(r.out + r.err);
    EXPECT_TRUE(r.err.contains(c.reason)) << qPrintable(r.err);
    // The reason belongs on stderr alone; a script reading stdout must get nothing from a refused
    // command.
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
  }
  // Compared once after all the cases, so a failure here does not name the command that caused it;
  // move the comparison into the loop for a while to find it.
  EXPECT_EQ(State(install), before);

  // The engine's other commands: on SQLite the PostgreSQL ones, on PostgreSQL the file backups.
  const AdminRun other = OnPostgreSql() ? Admin(install, {"backup", install.root() + "/copy.db"})
                                        : Admin(install, {"pg-roles"});
  // The command is known but does not fit the engine, so the code is 1, as for refused values, not
  // the 2 of a usage error.
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_TRUE(other.err.contains(OnPostgreSql() ? QStringLiteral("pg_dump")
                                                : QStringLiteral("for PostgreSQL")))
      << qPrintable(other.err);
}

TEST(AdminToolWithoutSchema, CommandsNeedTheSchemaAndADatabase) {
  TempInstall install(false);
  AdminRun r = Admin(install, {"list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("run init-site first"))) << qPrintable(r.err);
  r = Admin(install, {"upgrade"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("no HX40210 schema"))) << qPrintable(r.err);

  // Called without Admin(), which would put --connect in front: here the tool is given no database
  // and must ask for one.
  r = RunAdminTool({"list"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("--db CONNECTION or --connect"))) << qPrintable(r.err);
  r = RunAdminTool({"--db", "Driver=SQLite3;Database=" + install.root() + "/none.db", "list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(QFile::exists(install.root() + "/none.db"));  // only init-site makes a file
  r = RunAdminTool(
      {"--db", "Driver=PostgreSQL Unicode;Server=127.0.0.1;Uid=x;Pwd=secret99", "list"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("carries a password"))) << qPrintable(r.err);
  // The refusal must explain itself without repeating the password it found, since error output
  // easily ends up in logs.
  EXPECT_FALSE(r.err.contains(QStringLiteral("secret99")));
  // This replaces the connection string in connect.TXT with a server address. The next call must
  // go through RunAdminTool, because Admin() calls ConnectFile(), which would write the connection
  // string back first.
  install.writeConnect("http://127.0.0.1:9/HX,\r\n");
  r = RunAdminTool({"--connect", install.binDir() + "/connect.TXT", "list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("application server's address"))) << qPrintable(r.err);
}

TEST_F(AdminTool, ListShowsWhoMayDoWhat) {
  InitSite();
  for (const QStringList& args :
       std::vector<QStringList>{{"user", "add", "A001", "林秀英", "--branch", "01"},
                                {"user", "add", "C003", "王美華", "--branch", "01"},
                                {"member", "add", "A001", "HR"},
                                {"member", "add", "A001", "ADM"},
                                {"member", "add", "A001", "HRE", "--functions"},
                                {"member", "add", "A001", "HRP", "--functions"},
                                {"map", "lin", "A001"},
                                {"map", "lin2", "A001"},
                                {"map", "ghost", "X404"}}) {
    // The map command refuses a user that does not exist, so this one mapping is inserted
    // directly. It gives list an orphaned account to report in its last line.
    if (args.first() == QLatin1String("map") && args.last() == QLatin1String("X404")) {
      install.sql(
          QStringLiteral("INSERT INTO PMT06 (LOGIN_NAME, USER_ID) VALUES ('ghost', 'X404')"));
      continue;
    }
    ASSERT_EQ(Admin(install, args).exitCode, 0) << qPrintable(args.join(' '));
  }
  const AdminRun r = Admin(install, {"list"});
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  // Programs are the union of a user's groups, each named once: HR's ten and ADM's three share
  // two, which makes eleven for A001. Function rights are joined letter by letter, a Y from either
  // group winning: HRE's YYNYN and HRP's NNNYY give YYNYY. C003 was only added, never disabled by
  // a command; having neither account nor group is enough to be shown as disabled. The groups at
  // the end come from init-site, so a change to its initial rights changes this text too.
  const QString expected = QStringLiteral(
      "Users\n"
      "  A001  林秀英  branch 01\n"
      "    accounts:        lin lin2\n"
      "    groups:          ADM HR\n"
      "    programs:        HX30110 HX30210 HX40210 HX40210_2 HX50110 HX57110 HX57130 HX57160 "
      "HX57180 "
      "HX57190 HX57200\n"
      "    function groups: HRE HRP\n"
      "    functions:       HX40210 YYNYY\n"
      "  C003  王美華  branch 01  (disabled)\n"
      "    accounts:        -\n"
      "    groups:          -\n"
      "    programs:        -\n"
      "    function groups: -\n"
      "    functions:       -\n"
      "Program groups\n"
      "  ACC: HX50110 HX50210\n"
      "  ADM: HX40210 HX40210_2 HX50110\n"
      "  HR: HX30110 HX30210 HX40210 HX40210_2 HX57110 HX57130 HX57160 HX57180 HX57190 HX57200\n"
      "Function groups (新增 修改 刪除 查詢 列印 顯示個資)\n"
      "  ACC: HX50110 YYNYY\n"
      "  HRE: HX40210 YYNYN\n"
      "  HRP: HX40210 NNNYY\n"
      "  SYS: HX40210 YYYYYY, HX50110 YYYYY\n"
      "Accounts mapped to no known user: ghost -> X404\n");
  EXPECT_EQ(r.out, expected);
  const AdminRun zh = Admin(install, {"--lang", "zh", "list"});
  EXPECT_TRUE(zh.out.startsWith(QStringLiteral("使用者\n  A001  林秀英  分公司 01\n    帳號：")))
      << qPrintable(zh.out);
  EXPECT_TRUE(zh.out.contains(QStringLiteral("（已停用）")));
}

TEST(AdminToolHelp, InEnglishAndChineseByOptionOrLocale) {
  const AdminRun en = RunAdminTool({"--help"});
  EXPECT_EQ(en.exitCode, 0);
  for (const char* command :
       {"init-site", "upgrade", "user add", "user rename", "user disable", "map ACCOUNT", "unmap",
        "grant GROUP", "revoke", "member add", "member remove", "list", "pg-roles", "pg-login",
        "backup PATH", "restore PATH"}) {
    EXPECT_TRUE(en.out.contains(QLatin1String(command))) << command;
  }
  const AdminRun zh = RunAdminTool({"--lang", "zh", "--help"});
  EXPECT_EQ(zh.exitCode, 0);
  EXPECT_TRUE(zh.out.startsWith(QStringLiteral("用法：hx40210-admin"))) << qPrintable(zh.out);
  // LC_ALL outranks LC_MESSAGES, which outranks LANG, so the first two must go before LANG can
  // decide. HX_KEEP_LANG stops RunAdminTool from setting LC_ALL to C.UTF-8 again, which would hide
  // the locale under test.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("LC_ALL"));
  env.remove(QStringLiteral("LC_MESSAGES"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("zh_TW.UTF-8"));
  env.insert(QStringLiteral("HX_KEEP_LANG"), QStringLiteral("1"));
  EXPECT_EQ(RunAdminTool({"--help"}, {}, env).out, zh.out);
  env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
  EXPECT_EQ(RunAdminTool({"--help"}, {}, env).out, en.out);
  // The database option stands after the command here and is still accepted, and the answer is
  // about the unknown command, in the language chosen.
  const AdminRun refused =
      RunAdminTool({"--lang", "zh", "frobnicate", "--db", "Driver=SQLite3;Database=/x"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("不明的指令"))) << qPrintable(refused.err);
  EXPECT_EQ(RunAdminTool({}).exitCode, 2);
}

TEST(SqlScript, SplitsAtSemicolonsOutsideTextsCommentsAndBodies) {
  // Each line hides a semicolon where it must not split: in a line comment, a quoted text with a
  // doubled quote, a block comment, bodies between $$ and between $fn$, and a quoted identifier.
  // Comments before a statement are dropped, but one inside it stays, as the last statement shows.
  // The blanks after the final semicolon make no sixth statement.
  const QStringList s = schema::SplitSqlScript(
      QStringLiteral("-- a comment; not a statement\n"
                     "CREATE TABLE T (A VARCHAR(2)); INSERT INTO T VALUES ('a;b''c');\n"
                     "/* block; comment */\n"
                     "DO $$ BEGIN PERFORM 1; END $$;\n"
                     "CREATE FUNCTION f() RETURNS int LANGUAGE sql AS $fn$ SELECT 1; $fn$;\n"
                     "SELECT \"x;y\" FROM T -- trailing; comment\n"
                     ";\n   \n"));
  ASSERT_EQ(s.size(), 5) << qPrintable(s.join(QStringLiteral("\n|\n")));
  EXPECT_EQ(s[0], QStringLiteral("CREATE TABLE T (A VARCHAR(2))"));
  EXPECT_EQ(s[1], QStringLiteral("INSERT INTO T VALUES ('a;b''c')"));
  EXPECT_EQ(s[2], QStringLiteral("DO $$ BEGIN PERFORM 1; END $$"));
  EXPECT_EQ(s[3],
            QStringLiteral("CREATE FUNCTION f() RETURNS int LANGUAGE sql AS $fn$ SELECT 1; $fn$"));
  EXPECT_EQ(s[4], QStringLiteral("SELECT \"x;y\" FROM T -- trailing; comment"));
}

// PostgreSQL logins: made with the password given on stdin or nowhere else, in exactly one
// group, granted to the server's login so that it may SET ROLE to them.
class PgLoginTest : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here keeps the test's body from running, but TearDown still runs.
  // That is harmless before install_ is set, because made_ is then empty and the loop there never
  // touches the pointer.
  void SetUp() override {
    if (!OnPostgreSql()) GTEST_SKIP() << "needs HX_TEST_PG";
    // Roles belong to the whole PostgreSQL server, not to one database, so a random suffix keeps
    // runs apart. The mask leaves 24 bits, which fit six hex digits: 0xab becomes 0000ab.
    suffix_ = QStringLiteral("%1").arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16,
                                       QLatin1Char('0'));
    install_ = std::make_unique<TempInstall>(false);
    ASSERT_EQ(Admin(*install_, {"init-site", "--branch", "01=台北總公司"}).exitCode, 0);
  }
  void TearDown() override {
    // The roles would outlive the test's database, so they are dropped one by one while install_
    // can still connect. IF EXISTS covers names that were handed out but never became a role, as
    // in the refused commands.
    for (const QString& r : made_)
      install_->sql(QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(r));
  }
  QString Role(const char* name) {
    // The name is noted before any role is made, so a test that fails halfway still has its roles
    // dropped. Take every role name from here, or it stays on the server.
    made_ << QString::fromLatin1(name) + QLatin1Char('_') + suffix_;
    return made_.last();
  }
  QString Value(const QString& sql) { return install_->query(sql).at(0).at(0).value_or(QString()); }
  bool Member(const QString& member, const QString& role) {
    // pg_has_role also counts membership through other roles, and its boolean is compared here as
    // the text 1.
    return Value(QStringLiteral("SELECT pg_has_role('%1', '%2', 'MEMBER')").arg(member, role)) ==
           QLatin1String("1");
  }
  // A connection as `role` with `password`; the error's message when it is refused.
  QString SignIn(const QString& role, const QString& password, const QString& then = {}) {
    QString conn = PostgreSqlConnectionString(install_->databaseName());
    conn = WithCredentials(conn, role, password);
    // Both the sign-in and the optional statement run inside the try, on the same connection, so
    // "ok" means that both succeeded.
    try {
      odbc::Connection c(conn);
      if (!then.isEmpty()) c.execute(then);
      return QStringLiteral("ok");
    } catch (const DatabaseError& e) {
      return e.message();
    }
  }

  std::unique_ptr<TempInstall> install_;
  QString suffix_;
  QStringList made_;
};

TEST_F(PgLoginTest, LoginsAreMadeInOneGroupAndGrantedToTheServer) {
  ASSERT_EQ(Admin(*install_, {"pg-roles"}).exitCode, 0);
  const AdminRun again = Admin(*install_, {"pg-roles"});
  EXPECT_EQ(again.exitCode, 0) << qPrintable(again.err);

  const QString clerk = Role("clerk");
  // The last characters are outside ASCII on purpose: the tool gets the password as UTF-8 bytes on
  // stdin, SignIn as a QString, and both must mean the same password.
  const QByteArray password = "Pw-" + suffix_.toLatin1() + "-秘密";
  // The password is not on the command line while the tool waits for it.
  QProcess p;
  // Started by hand because Admin() sends the input and waits for the end in one go, and the test
  // must look at the process in between.
  p.start(QStringLiteral(HX_ADMIN_EXE), {"--connect", ConnectFile(*install_), "pg-login", clerk,
                                         "--group", "hx_clerk", "--password-stdin"});
  ASSERT_TRUE(p.waitForStarted());
  // Linux lists a running process's arguments here. Read it before the password is written: until
  // then the tool is still waiting on stdin, while afterwards it may already have ended and its
  // entry be gone.
  QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(p.processId()));
  ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
  EXPECT_FALSE(cmdline.readAll().contains(password));
  p.write(password + "\n");
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(60000));
  const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
  EXPECT_EQ(p.exitCode(), 0) << out.constData();
  EXPECT_FALSE(out.contains(password));
  // SCRAM begins the verifier PostgreSQL stores for a password, and that must not be printed
  // either.
  EXPECT_FALSE(out.contains("SCRAM"));
  EXPECT_EQ(SignIn(clerk, QString::fromUtf8(password)), QStringLiteral("ok"));
  // Shows that the server really checks passwords; if it let everyone in, the success above would
  // prove nothing.
  EXPECT_NE(SignIn(clerk, QStringLiteral("wrong")), QStringLiteral("ok"));
  EXPECT_TRUE(Member(clerk, QStringLiteral("hx_clerk")));
  // The stored password is a verifier, not the password.
  EXPECT_EQ(
      Value(QStringLiteral("SELECT COUNT(*) FROM pg_roles WHERE rolname = '%1' AND rolcanlogin")
                .arg(clerk)),
      QStringLiteral("1"));

  // Again, moved to another group: in that one only; the password kept without a new one.
  AdminRun r = Admin(*install_, {"pg-login", clerk, "--group", "hx_reader", "--no-password"});
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_TRUE(Member(clerk, QStringLiteral("hx_reader")));
  // Looks for the direct grant in pg_auth_members, since the move must have removed that very row.
  EXPECT_FALSE(
      Value(QStringLiteral(
                "SELECT COUNT(*) FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid "
                "JOIN pg_roles u ON u.oid = a.member WHERE u.rolname = '%1' AND "
                "g.rolname = 'hx_clerk'")
                .arg(clerk)) == QLatin1String("1"));
  EXPECT_EQ(SignIn(clerk, QString::fromUtf8(password)), QStringLiteral("ok"));
  r = Admin(*install_, {"pg-login", clerk, "--group", "hx_reader", "--no-password"});
  EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);

  // The server's login, made after the user's: it may become the user, and the user's
  // login made later is granted to it too.
  const QString server = Role("server");
  r = Admin(*install_, {"pg-login", server, "--group", "hx_server", "--password-stdin"},
            "srv-" + suffix_.toLatin1() + "\n");
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  const QString later = Role("later");
  // With clerk made before the server's login and this one after it, the loop below covers both
  // orders in which the grant to the server can come about.
  r = Admin(*install_, {"pg-login", later, "--group", "hx_clerk", "--no-password"});
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  for (const QString& user : {clerk, later}) {
    EXPECT_EQ(SignIn(server, "srv-" + suffix_, QStringLiteral("SET ROLE \"%1\"").arg(user)),
              QStringLiteral("ok"))
        << qPrintable(user);
  }
  // A login of no group's cannot be become.
  EXPECT_NE(SignIn(server, "srv-" + suffix_, QStringLiteral("SET ROLE hx_admin")),
            QStringLiteral("ok"));

  r = Admin(*install_, {"pg-login", Role("x"), "--group", "superuser", "--no-password"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("--group is one of"))) << qPrintable(r.err);
  // Without input RunAdminTool just closes stdin, so the tool meets the end of the input at once
  // and must refuse instead of making a login without a password.
  r = Admin(*install_, {"pg-login", Role("y"), "--group", "hx_clerk", "--password-stdin"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("no password on stdin"))) << qPrintable(r.err);
}

}  // namespace
}  // namespace hx::test
