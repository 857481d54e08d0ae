/*
 * Exercises the code-table rules on a real database: finding a table's definition, checking an
 * entry, and reading, adding, changing and deleting codes. A change or delete is given the CodeRow
 * read earlier, so a row altered since then is refused as stale, and the outcome is either done or
 * carries a refusal. CodeTableCommands supplies the data and a gateway; CodeTablePaths extends it
 * to run over a direct connection and through an application server. The race tests slip another
 * user's work between the read and the statement, by plain SQL, a relay hook or eight threads.
 */
#include "codetable/code_table_logic.h"
#include "data/database_error.h"
#include "data/gateway.h"
#include "relay.h"
#include "server/app_server.h"
#include "support/employee_fixture.h"
#include "support/test_authenticator.h"
#include "support/test_db.h"
#include "support/test_pam.h"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <thread>

namespace hx::test {
namespace {

using codetable::CodeTableDef;
using codetable::FindCodeTable;

// The whole key has to match, in any case: HX5718 is only the beginning of HX57180 and finds
// nothing.
TEST(CodeTables, FoundByProgramCodeOrTableInAnyCase) {
  const struct {
    const char* key;
    const char* table;
  } cases[] = {{"HX57110", "HXC01"}, {"HX57130", "HXC03"}, {"HX57160", "HXC06"},
               {"HX57180", "HXC08"}, {"HX57190", "HXC09"}, {"HX57200", "HXC10"},
               {"hx57180", "HXC08"}, {"hxc09", "HXC09"},   {"HXC10", "HXC10"}};
  for (const auto& c : cases) {
    const CodeTableDef* d = FindCodeTable(QString::fromLatin1(c.key));
    ASSERT_NE(d, nullptr) << c.key;
    EXPECT_STREQ(d->table, c.table) << c.key;
  }
  // HXC04 (education) has no editor of the suite.
  for (const char* none : {"HXC04", "HX40210", "", "HX5718"})
    EXPECT_EQ(FindCodeTable(QString::fromLatin1(none)), nullptr) << none;
}

TEST(CodeTables, WidthsAreTheSchemaColumns) {
  if (OnPostgreSql()) GTEST_SKIP() << "reads SQLite's table_info";
  TempInstall install;
  for (const CodeTableDef& d : codetable::CodeTableDefs()) {
    // table_info lists the columns in the order they were declared, so row 0 is the code and row 1
    // the description. SQLite does not enforce VARCHAR lengths, so a width that differs from the
    // schema would cause no error of its own here.
    const QueryRows rows = install.query(
        QStringLiteral("SELECT name, type FROM pragma_table_info('%1')").arg(d.table));
    ASSERT_EQ(rows.size(), 2u) << d.table;
    EXPECT_EQ(*rows[0][0], QLatin1String(d.column));
    EXPECT_EQ(*rows[0][1], QStringLiteral("VARCHAR(%1)").arg(d.codeWidth));
    EXPECT_EQ(*rows[1][0], QLatin1String(d.descColumn));
    EXPECT_EQ(*rows[1][1], QStringLiteral("VARCHAR(%1)").arg(d.descWidth));
  }
}

TEST(CodeTables, EntryChecks) {
  const CodeTableDef& def = *FindCodeTable(QStringLiteral("HXC08"));
  // Fifty double-byte characters are accepted as a description, so its limit counts characters.
  // The code's limit counts bytes: five such characters make 10 and pass, six make 12 and are
  // refused.
  const QString fifty(50, QChar(u'職'));
  const struct {
    QString code, desc;
    const char* refusal;  // nullptr: accepted
    const char* title;
    codetable::Field field;
  } cases[] = {
      {"", "經理", "請輸入代碼！", "注意", codetable::Field::Code},
      {"   ", "經理", "請輸入代碼！", "注意", codetable::Field::Code},
      {"01", "", "請輸入說明！", "注意", codetable::Field::Description},
      {"01", "  ", "請輸入說明！", "注意", codetable::Field::Description},
      {"12345678901", "經理", "代碼最長 10 個字元（中文字算 2 個）！", "檢查",
       codetable::Field::Code},
      // Five double-byte characters fill the ten bytes; a sixth does not fit.
      {"經理經理經", "經理", nullptr, nullptr, codetable::Field::None},
      {"經理經理經理", "經理", "代碼最長 10 個字元（中文字算 2 個）！", "檢查",
       codetable::Field::Code},
      {" 1234567890 ", "經理", nullptr, nullptr, codetable::Field::None},
      {"01", fifty, nullptr, nullptr, codetable::Field::None},
      {"01", fifty + u'理', "說明最長 50 個字！", "檢查", codetable::Field::Description},
  };
  for (const auto& c : cases) {
    const auto r = codetable::CheckEntry(def, c.code, c.desc);
    if (c.refusal == nullptr) {
      // The streamed text is evaluated only when the expectation fails, which is when r holds a
      // refusal, so r-> is not reached on an empty result.
      EXPECT_FALSE(r.has_value()) << qPrintable(c.code) << " " << qPrintable(r->text);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << qPrintable(c.code);
    EXPECT_EQ(r->text, QString::fromUtf8(c.refusal));
    EXPECT_EQ(r->title, QString::fromUtf8(c.title));
    EXPECT_EQ(r->field, c.field);
  }
}

// Runs the commands on HXC08, which starts with the codes 01, 02 and 03. Results are checked
// through install_, apart from the gateway that the commands use.
class CodeTableCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEmployeeFixture(install_);
    // 01 is used by two employees (one of another branch), 02 by none.
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"JOB_TITLE", "01"}});
    // This employee is in the other branch, so a use count limited to one branch would say 1 where
    // the refusals expect 2.
    AddEmployee(install_, "02", "020001", "陳小春", "1", {{"JOB_TITLE", "01"}});
    gateway_.OpenDirect(install_.connectionString());
  }
  void TearDown() override { gateway_.ReleaseResult(); }

  // The row of `code` as the editor reads it; one that is gone as it was last read.
  codetable::CodeRow row(const QString& code) {
    // ReadCode gives nothing for a missing code. The copy in last_ then stands in, which lets a
    // test act on a row it has already deleted, as an editor with an old list would.
    if (auto r = codetable::ReadCode(gateway_, def_, code)) last_[code] = *r;
    return last_.count(code) ? last_[code] : codetable::CodeRow{code, {}, code, std::nullopt};
  }
  std::map<QString, codetable::CodeRow> last_;

  // Both columns are dereferenced, so call this only while no stored description is NULL.
  std::vector<std::pair<QString, QString>> stored() {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& r : install_.query("SELECT JOB_TITLE, JOB_TITLE_DESC FROM HXC08 ORDER BY 1"))
      out.emplace_back(*r[0], *r[1]);
    return out;
  }

  // Declared before gateway_, so the gateway is destroyed first, while the installation still
  // exists.
  TempInstall install_;
  Gateway gateway_;
  const CodeTableDef& def_ = *FindCodeTable(QStringLiteral("HXC08"));
};

TEST_F(CodeTableCommands, ReadCodesByCode) {
  // The blanks around both texts must be gone after reading. The code 00 sorts before the three
  // fixture rows, which puts it at index 0 and 03 at index 3.
  install_.sql("INSERT INTO HXC08 VALUES ('00 ', ' 董事長 ')");
  const auto rows = codetable::ReadCodes(gateway_, def_);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].code, QStringLiteral("00"));
  EXPECT_EQ(rows[0].desc, QStringLiteral("董事長"));
  EXPECT_EQ(rows[3].code, QStringLiteral("03"));
  EXPECT_EQ(rows[3].desc, QStringLiteral("助理"));
}

TEST_F(CodeTableCommands, AddStoresTrimmedTextsWithQuotesIntact) {
  const auto out =
      codetable::AddCode(gateway_, def_, QStringLiteral(" 04 "), QStringLiteral("O'Neil 專員 "));
  EXPECT_TRUE(out.done);
  EXPECT_FALSE(out.refusal);
  // 04 sorts last, so back() is the new row. Its quote is stored once, as typed, and the outer
  // blanks are gone.
  EXPECT_EQ(stored().back(), std::make_pair(QStringLiteral("04"), QStringLiteral("O'Neil 專員")));
}

TEST_F(CodeTableCommands, AddRefusesAnExistingCodeAndChangesNothing) {
  const auto before = stored();
  const auto out = codetable::AddCode(gateway_, def_, QStringLiteral("02"), QStringLiteral("別的"));
  EXPECT_FALSE(out.done);
  ASSERT_TRUE(out.refusal);
  EXPECT_EQ(out.refusal->text, QStringLiteral("代碼「02」已經存在！"));
  EXPECT_EQ(out.refusal->field, codetable::Field::Code);
  EXPECT_EQ(stored(), before);
  // The entry checks come first.
  EXPECT_EQ(codetable::AddCode(gateway_, def_, "05", "").refusal->text,
            QStringLiteral("請輸入說明！"));
  EXPECT_EQ(stored(), before);
}

TEST_F(CodeTableCommands, UsedCodeKeepsItsCodeButItsDescriptionMayChange) {
  auto out = codetable::ChangeCode(gateway_, def_, row("01"), "09", "總經理");
  EXPECT_FALSE(out.done);
  ASSERT_TRUE(out.refusal);
  EXPECT_EQ(out.refusal->text, QStringLiteral("代碼「01」已有 2 位員工使用，不可以修改代碼！"));
  EXPECT_EQ(stored()[0], std::make_pair(QStringLiteral("01"), QStringLiteral("經理")));

  // With the code unchanged the employees still point to an existing row, so their number does not
  // block a new description.
  out = codetable::ChangeCode(gateway_, def_, row("01"), "01", "總經理");
  EXPECT_TRUE(out.done);
  EXPECT_EQ(stored()[0], std::make_pair(QStringLiteral("01"), QStringLiteral("總經理")));
}

TEST_F(CodeTableCommands, RenameOfAnUnusedCode) {
  EXPECT_EQ(codetable::ChangeCode(gateway_, def_, row("02"), "03", "專員").refusal->text,
            QStringLiteral("代碼「03」已經存在！"));
  // The refused rename above must have left 02 as it was, or this one would be refused as stale.
  // Three rows afterwards show that 02 was renamed and not copied.
  const auto out = codetable::ChangeCode(gateway_, def_, row("02"), "05", "資深專員");
  EXPECT_TRUE(out.done);
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2], std::make_pair(QStringLiteral("05"), QStringLiteral("資深專員")));
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXC08 WHERE JOB_TITLE='02'"), 0);
}

TEST_F(CodeTableCommands, DeleteSaysHowManyEmployeesUseTheCode) {
  auto out = codetable::DeleteCode(gateway_, def_, row("01"));
  EXPECT_FALSE(out.done);
  ASSERT_TRUE(out.refusal);
  EXPECT_EQ(out.refusal->text, QStringLiteral("代碼「01」已有 2 位員工使用，不可以刪除！"));
  EXPECT_EQ(stored().size(), 3u);

  out = codetable::DeleteCode(gateway_, def_, row("02"));
  EXPECT_TRUE(out.done);
  EXPECT_EQ(stored().size(), 2u);

  // 02 is gone by now, so row() returns the copy from its last read. Delete and change both answer
  // that the row has changed, with the same text.
  out = codetable::DeleteCode(gateway_, def_, row("02"));
  EXPECT_FALSE(out.done);
  EXPECT_EQ(out.refusal->text, QStringLiteral("此代碼已被其他使用者變更，請重新整理"));
  EXPECT_EQ(codetable::ChangeCode(gateway_, def_, row("02"), "02", "x").refusal->text,
            out.refusal->text);
}

const QString kChanged = QStringLiteral("此代碼已被其他使用者變更，請重新整理");

// Stored texts with blanks or a NULL description are still the rows the editor read.
TEST_F(CodeTableCommands, RowsWithBlanksOrNoDescriptionCanBeChangedAndDeleted) {
  install_.sql("INSERT INTO HXC08 VALUES ('07 ', ' 顧問 '); INSERT INTO HXC08 VALUES ('08', NULL)");
  EXPECT_TRUE(codetable::ChangeCode(gateway_, def_, row("08"), "08", "工讀生").done);
  EXPECT_EQ(install_.query("SELECT JOB_TITLE_DESC FROM HXC08 WHERE JOB_TITLE='08'")[0][0],
            QStringLiteral("工讀生"));
  // The rows sort as 01, 02, 03, '07 ' and 08, so index 3 is the padded one. It is shown as 07,
  // yet the change below must still match the stored text with its blank.
  const codetable::CodeRow padded = codetable::ReadCodes(gateway_, def_)[3];
  ASSERT_EQ(padded.code, QStringLiteral("07"));
  EXPECT_TRUE(codetable::ChangeCode(gateway_, def_, padded, "09", "顧問").done);
  install_.sql("INSERT INTO HXC08 VALUES ('06', NULL)");
  EXPECT_TRUE(codetable::DeleteCode(gateway_, def_, row("06")).done);
  // The three fixture rows remain, with 08 and the renamed 09; 06 was added and deleted again.
  EXPECT_EQ(stored().size(), 5u);
}

// Another user changed or deleted the row after it was read: nothing is changed, and the
// editor is told so.
TEST_F(CodeTableCommands, ARowChangedByAnotherUserSinceItWasReadIsLeftAlone) {
  const struct {
    const char* other;    // the other user's statement, run after the read
    const char* newCode;  // nullptr: delete
    const char* newDesc;
  } cases[] = {
      {"UPDATE HXC08 SET JOB_TITLE_DESC='資深專員' WHERE JOB_TITLE='02'", "02", "專員二"},
      {"UPDATE HXC08 SET JOB_TITLE_DESC='資深專員' WHERE JOB_TITLE='02'", "05", "專員二"},
      {"UPDATE HXC08 SET JOB_TITLE_DESC='資深專員' WHERE JOB_TITLE='02'", nullptr, nullptr},
      {"UPDATE HXC08 SET JOB_TITLE_DESC=NULL WHERE JOB_TITLE='02'", "02", "專員二"},
      {"DELETE FROM HXC08 WHERE JOB_TITLE='02'", "02", "專員二"},
      {"DELETE FROM HXC08 WHERE JOB_TITLE='02'", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other);
    // Puts 02 back as each case expects it, and removes 05 so that the rename case always has a
    // free target.
    install_.sql(
        "DELETE FROM HXC08 WHERE JOB_TITLE IN ('02', '05');"
        "INSERT INTO HXC08 VALUES ('02', '專員')");
    const codetable::CodeRow read = *codetable::ReadCode(gateway_, def_, "02");
    install_.sql(QString::fromUtf8(c.other));
    // Taken after the other user's statement, so an equal result at the end shows that the editor
    // changed nothing. It compares whole rows because stored() cannot read the NULL description of
    // one case.
    const auto before = install_.query("SELECT * FROM HXC08 ORDER BY 1");
    const auto out = c.newCode ? codetable::ChangeCode(gateway_, def_, read, c.newCode, c.newDesc)
                               : codetable::DeleteCode(gateway_, def_, read);
    EXPECT_FALSE(out.done);
    ASSERT_TRUE(out.refusal);
    EXPECT_EQ(out.refusal->text, kChanged);
    // Sets this refusal apart from one about the entry or about a code in use.
    EXPECT_TRUE(out.refusal->stale);
    EXPECT_EQ(install_.query("SELECT * FROM HXC08 ORDER BY 1"), before);
  }
}

// An employee is saved with the code after the editor's check found none and before its
// statement runs: the statement itself keeps the code.
TEST_F(CodeTableCommands, AnEmployeeSavedWithTheCodeJustBeforeTheStatementKeepsIt) {
  const struct {
    const char* newCode;  // nullptr: delete
    const char* statement;
    const char* expected;
  } cases[] = {
      {nullptr, "Delete From HXC08", "代碼「02」已有 1 位員工使用，不可以刪除！"},
      {"05", "Update HXC08", "代碼「02」已有 1 位員工使用，不可以修改代碼！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    // Removes the employee added by the case before, so the editor's own check finds 02 unused
    // again.
    install_.sql("DELETE FROM HXM01 WHERE JOB_TITLE='02'");
    Relay relay(install_.connectionString());
    Gateway editor;
    relay.Serve(editor);
    const codetable::CodeRow read = *codetable::ReadCode(editor, def_, "02");
    bool raced = false;
    // The hook sees the SQL before it runs. Statements with another beginning pass untouched; at
    // the matching one the employee is stored first, after the editor's check and just ahead of
    // the delete or update. Only a condition in the statement itself can then protect the code.
    relay.beforeStatement = [&](const QString& sql) {
      if (!sql.startsWith(QLatin1String(c.statement))) return;
      AddEmployee(install_, "01", "010009", "林新人", "1", {{"JOB_TITLE", "02"}});
      raced = true;
    };
    const auto out = c.newCode ? codetable::ChangeCode(editor, def_, read, c.newCode, "專員")
                               : codetable::DeleteCode(editor, def_, read);
    ASSERT_TRUE(raced) << "the statement never ran";
    EXPECT_FALSE(out.done);
    ASSERT_TRUE(out.refusal);
    // The number in the message includes the employee who came after the first check, so it cannot
    // be the count that check found.
    EXPECT_EQ(out.refusal->text, QString::fromUtf8(c.expected));
    EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXC08 WHERE JOB_TITLE='02'"), 1);
    EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXM01 WHERE JOB_TITLE='02'"), 1);
    editor.ReleaseResult();
  }
}

// Eight editors, each on its own connection (or through one application server), have read
// the same code and save at the same moment: exactly one change lands, and only its editor
// is told it did.
enum class Path { Direct, Server };

// Adds the choice of path to the command tests. Path::Direct needs nothing beyond the base set-up;
// Path::Server starts an AppServer on the same database, and connect() points a gateway at it.
class CodeTablePaths : public CodeTableCommands, public ::testing::WithParamInterface<Path> {
 protected:
  void SetUp() override {
    CodeTableCommands::SetUp();
    if (GetParam() != Path::Server) return;
    // The server and the gateways in connect() load their keys from this same file, so it has to
    // exist before either is set up.
    install_.writeFile(QStringLiteral("Report/Enc.rpt"),
                       "race-key\r\n\r\n\r\nrace-request-key-0123456789abcdef0123\r\n");
    // The editors sign in as the test account (the fixture maps it to A001), and A001's
    // group holds the program.
    install_.sql(QStringLiteral("INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', '%1')")
                     .arg(QLatin1String(def_.program)));
    // The service is registered by address and signIns_ is a member, so TearDown must take it out
    // again before the fixture is destroyed.
    SetSignInService(&signIns_);
    server::ServerOptions options;
    // Port 0 lets the system choose a free port. connect() asks the server for the actual number,
    // so Start() has to come first.
    options.port = 0;
    options.connectionString = install_.connectionString();
    options.keyFile = install_.root() + QStringLiteral("/Report/Enc.rpt");
    options.authenticator = std::make_shared<TestAuthenticator>(TestAccount(), password_);
    options.threads = 8;
    options.plainHttp = true;
    options.log = [](const QString&) {};
    server_ = std::make_unique<server::AppServer>(std::move(options));
    server_->Start();
  }
  void TearDown() override {
    // server_ is null on the direct path. On the other, the server stops before the sign-in
    // service and the gateway's result are released.
    if (server_) server_->Stop();
    SetSignInService(nullptr);
    CodeTableCommands::TearDown();
  }
  void connect(Gateway& g) {
    if (GetParam() == Path::Direct) {
      g.OpenDirect(install_.connectionString());
    } else {
      g.UseRemote(QStringLiteral("http://127.0.0.1:%1/").arg(server_->port()),
                  LoadSigningKey(install_.root() + QStringLiteral("/Report/Enc.rpt")));
      // The server sees the user A001 and this program, the pair for which SetUp stored the grant
      // in PMT01.
      g.SetRemoteIdentity(QStringLiteral("A001"), QLatin1String(def_.program));
    }
  }
  // Must stay above signIns_, whose initializer uses it: members are initialized in the order of
  // declaration.
  const QString password_ = RandomTestPassword();
  AccountSignIns signIns_{TestAccount(), password_};
  std::unique_ptr<server::AppServer> server_;
};

// The database's count of changed rows reaches the editor on either path.
TEST_P(CodeTablePaths, AStatementTellsHowManyRowsItChanged) {
  Gateway g;
  connect(g);
  // The cases run in order on the same rows. A statement that matches no row still succeeds, so
  // the count of 0 is the only sign that nothing was changed.
  const struct {
    const char* sql;
    qint64 rows;
  } cases[] = {{"UPDATE HXC08 SET JOB_TITLE_DESC='x' WHERE JOB_TITLE IN ('02', '03')", 2},
               {"UPDATE HXC08 SET JOB_TITLE_DESC='y' WHERE JOB_TITLE='99'", 0},
               {"DELETE FROM HXC08 WHERE JOB_TITLE='03'", 1}};
  for (const auto& c : cases) {
    ASSERT_TRUE(g.ExecuteStatement(QString::fromUtf8(c.sql))) << c.sql;
    EXPECT_EQ(g.LastRowCount(), c.rows) << c.sql;
  }
}

TEST_P(CodeTablePaths, EightEditorsSavingOneCodeAtOnceOnlyTheOneAppliedIsToldDone) {
  constexpr int kEditors = 8;
  for (const bool rename : {true, false}) {
    SCOPED_TRACE(rename ? "rename" : "new description");
    // Clears 02 and whatever code the winner of the round before left, such as 25, then starts
    // again with a fresh 02.
    install_.sql(
        "DELETE FROM HXC08 WHERE JOB_TITLE NOT IN ('01', '03');"
        "INSERT INTO HXC08 VALUES ('02', '專員')");
    // Holds each thread until all eight have read 02, so no save can happen before the last read
    // and all of them carry the same row.
    std::latch allRead(kEditors);
    // Each thread writes only the slots of its own number, and the main thread reads them after
    // the joins, so no lock is needed.
    codetable::Outcome outcomes[kEditors];
    QString errors[kEditors];
    std::vector<std::thread> editors;
    for (int i = 0; i < kEditors; ++i) {
      editors.emplace_back([&, i] {
        try {
          Gateway g;
          connect(g);
          const auto read = codetable::ReadCode(g, def_, "02");
          allRead.arrive_and_wait();
          if (read) {
            // In the rename round each editor has its own target, 20 to 27, so they compete for
            // the old row and not for a new code. The number in the description tells whose save
            // landed.
            outcomes[i] =
                codetable::ChangeCode(g, def_, *read, rename ? QStringLiteral("2%1").arg(i) : "02",
                                      QStringLiteral("專員%1").arg(i));
          }
        } catch (const DatabaseError& e) {
          // An exception that leaves a thread's function ends the whole process, so the error is
          // kept as text and checked after the join.
          errors[i] = e.message();
        }
      });
    }
    for (std::thread& t : editors) t.join();
    int done = -1;
    for (int i = 0; i < kEditors; ++i) {
      EXPECT_TRUE(errors[i].isEmpty()) << i << qPrintable(errors[i]);
      if (outcomes[i].done) {
        EXPECT_EQ(done, -1) << "told done: " << done << " and " << i;
        done = i;
      } else {
        // An outcome with neither done nor a refusal, as when the read found no row, fails here.
        ASSERT_TRUE(outcomes[i].refusal) << i;
        EXPECT_EQ(outcomes[i].refusal->text, kChanged) << i;
      }
    }
    ASSERT_NE(done, -1) << "no editor was told done";
    const QueryRows rows = install_.query(
        "SELECT JOB_TITLE, JOB_TITLE_DESC FROM HXC08 WHERE JOB_TITLE NOT IN ('01', '03')");
    // A single row that carries the winner's number shows that no loser wrote anything and that
    // the right editor was told.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0][0], rename ? QStringLiteral("2%1").arg(done) : QStringLiteral("02"));
    EXPECT_EQ(*rows[0][1], QStringLiteral("專員%1").arg(done));
  }
}

// Names the two runs Direct and ThroughTheServer in the test output, where the default would be an
// index.
INSTANTIATE_TEST_SUITE_P(Paths, CodeTablePaths, ::testing::Values(Path::Direct, Path::Server),
                         [](const auto& info) {
                           return info.param == Path::Direct ? "Direct" : "ThroughTheServer";
                         });

}  // namespace
}  // namespace hx::test
