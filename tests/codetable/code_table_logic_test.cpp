/*
 * Exercises the code-table logic beneath the editor: finding a table's definition, checking a
 * typed code and description, and reading, adding, changing and deleting codes. The command tests
 * share a fixture whose gateway is opened on a temporary install with two employees holding job
 * title 01. Commands go through that gateway, while results are read back through the install's
 * own query, so a command's report is compared with what the table really holds. A refused command
 * leaves done false and gives a refusal with the text and the field at fault.
 */
#include "codetable/code_table_logic.h"
#include "data/gateway.h"
#include "support/employee_fixture.h"

#include <gtest/gtest.h>

namespace hx::test {
namespace {

using codetable::CodeTableDef;
using codetable::FindCodeTable;

// A key has to match as a whole, only its case is free: "hx57180" and "hxc09" are found, while
// "HX5718", the start of a real program code, finds nothing.
TEST(CodeTables, FoundByProgramCodeOrTableInAnyCase) {
  const struct {
    const char* key;
    const char* table;
  } cases[] = {{"HX57110", "HXC01"}, {"HX57130", "HXC03"}, {"HX57160", "HXC06"},
               {"HX57180", "HXC08"}, {"HX57190", "HXC09"}, {"HX57200", "HXC10"},
               {"hx57180", "HXC08"}, {"hxc09", "HXC09"},   {"HXC10", "HXC10"}};
  for (const auto& c : cases) {
    const CodeTableDef* d = FindCodeTable(QString::fromLatin1(c.key));
    // Stops the test here, because the next check reads through the pointer.
    ASSERT_NE(d, nullptr) << c.key;
    EXPECT_STREQ(d->table, c.table) << c.key;
  }
  // HXC04 (education) has no editor of the suite.
  for (const char* none : {"HXC04", "HX40210", "", "HX5718"})
    EXPECT_EQ(FindCodeTable(QString::fromLatin1(none)), nullptr) << none;
}

// Holds the definitions against the live schema, so changing a column's name or length without
// changing its definition fails here.
TEST(CodeTables, WidthsAreTheSchemaColumns) {
  if (OnPostgreSql()) GTEST_SKIP() << "reads SQLite's table_info";
  TempInstall install;
  for (const CodeTableDef& d : codetable::CodeTableDefs()) {
    const QueryRows rows = install.query(
        QStringLiteral("SELECT name, type FROM pragma_table_info('%1')").arg(d.table));
    // Exactly two columns, the code first and the description second. The INSERT without a column
    // list in ReadCodesByCode relies on this order too.
    ASSERT_EQ(rows.size(), 2u) << d.table;
    EXPECT_EQ(*rows[0][0], QLatin1String(d.column));
    EXPECT_EQ(*rows[0][1], QStringLiteral("VARCHAR(%1)").arg(d.codeWidth));
    EXPECT_EQ(*rows[1][0], QLatin1String(d.descColumn));
    EXPECT_EQ(*rows[1][1], QStringLiteral("VARCHAR(%1)").arg(d.descWidth));
  }
}

// Both texts are judged without their outer blanks, so " 1234567890 " passes with ten characters
// left. The two limits count differently: the code in Big5 bytes, the description in characters.
// When both a code and its description could be wrong, the field tells the caller where to send
// the user.
TEST(CodeTables, EntryChecks) {
  const CodeTableDef& def = *FindCodeTable(QStringLiteral("HXC08"));
  // Fifty Chinese characters would be 100 bytes in Big5, so accepting them shows that the
  // description's limit is counted in characters.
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
    // The streamed text is evaluated only when the check fails, which is when r holds a value, so
    // r->text is not read from an empty result.
    if (c.refusal == nullptr) {
      EXPECT_FALSE(r.has_value()) << qPrintable(c.code) << " " << qPrintable(r->text);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << qPrintable(c.code);
    EXPECT_EQ(r->text, QString::fromUtf8(c.refusal));
    EXPECT_EQ(r->title, QString::fromUtf8(c.title));
    EXPECT_EQ(r->field, c.field);
  }
}

// Runs the commands on HXC08, which starts with the codes 01, 02 and 03.
class CodeTableCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEmployeeFixture(install_);
    // 01 is used by two employees (one of another branch), 02 by none.
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"JOB_TITLE", "01"}});
    AddEmployee(install_, "02", "020001", "陳小春", "1", {{"JOB_TITLE", "01"}});
    gateway_.OpenDirect(install_.connectionString());
  }
  void TearDown() override { gateway_.ReleaseResult(); }

  // Bypasses the gateway and sorts by code, so with the starting rows index 0 is 01, and back() is
  // the highest code.
  std::vector<std::pair<QString, QString>> stored() {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& r : install_.query("SELECT JOB_TITLE, JOB_TITLE_DESC FROM HXC08 ORDER BY 1"))
      out.emplace_back(*r[0], *r[1]);
    return out;
  }

  // Declared before the gateway, so the gateway is destroyed while the install it was opened on
  // still exists.
  TempInstall install_;
  Gateway gateway_;
  // Refers to the definition itself, not to a copy, and so needs it to live as long as the test.
  const CodeTableDef& def_ = *FindCodeTable(QStringLiteral("HXC08"));
};

TEST_F(CodeTableCommands, ReadCodesByCode) {
  // The blanks are written straight into the table, so it is ReadCodes that has to strip them. The
  // row sorts ahead of the three starting codes, which makes four and puts 03 at index 3.
  install_.sql("INSERT INTO HXC08 VALUES ('00 ', ' 董事長 ')");
  const auto rows = codetable::ReadCodes(gateway_, def_);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].code, QStringLiteral("00"));
  EXPECT_EQ(rows[0].desc, QStringLiteral("董事長"));
  EXPECT_EQ(rows[3].code, QStringLiteral("03"));
  EXPECT_EQ(rows[3].desc, QStringLiteral("助理"));
}

TEST_F(CodeTableCommands, AddStoresTrimmedTextsWithQuotesIntact) {
  // The apostrophe must arrive as part of the text and not end an SQL literal; the outer blanks
  // go, the one inside the description stays.
  const auto out =
      codetable::AddCode(gateway_, def_, QStringLiteral(" 04 "), QStringLiteral("O'Neil 專員 "));
  EXPECT_TRUE(out.done);
  EXPECT_FALSE(out.refusal);
  EXPECT_EQ(stored().back(), std::make_pair(QStringLiteral("04"), QStringLiteral("O'Neil 專員")));
}

TEST_F(CodeTableCommands, AddRefusesAnExistingCodeAndChangesNothing) {
  const auto before = stored();
  const auto out = codetable::AddCode(gateway_, def_, QStringLiteral("02"), QStringLiteral("別的"));
  EXPECT_FALSE(out.done);
  // An assertion, since the lines below read the refusal.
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
  // 09 is a free code, so the refusal can come only from the two employees holding 01. The count
  // takes in both branches.
  auto out = codetable::ChangeCode(gateway_, def_, "01", "09", "總經理");
  EXPECT_FALSE(out.done);
  ASSERT_TRUE(out.refusal);
  EXPECT_EQ(out.refusal->text, QStringLiteral("代碼「01」已有 2 位員工使用，不可以修改代碼！"));
  EXPECT_EQ(stored()[0], std::make_pair(QStringLiteral("01"), QStringLiteral("經理")));

  // With the same code as old and new, 01 counts neither as a duplicate of itself nor as a code
  // being taken from its employees.
  out = codetable::ChangeCode(gateway_, def_, "01", "01", "總經理");
  EXPECT_TRUE(out.done);
  EXPECT_EQ(stored()[0], std::make_pair(QStringLiteral("01"), QStringLiteral("總經理")));
}

TEST_F(CodeTableCommands, RenameOfAnUnusedCode) {
  // No employee holds 02, so here it is the existing 03 that stands in the way.
  EXPECT_EQ(codetable::ChangeCode(gateway_, def_, "02", "03", "專員").refusal->text,
            QStringLiteral("代碼「03」已經存在！"));
  const auto out = codetable::ChangeCode(gateway_, def_, "02", "05", "資深專員");
  EXPECT_TRUE(out.done);
  // Still three rows: the rename replaces 02 instead of adding beside it, and 05 now sorts last.
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2], std::make_pair(QStringLiteral("05"), QStringLiteral("資深專員")));
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXC08 WHERE JOB_TITLE='02'"), 0);
}

TEST_F(CodeTableCommands, DeleteSaysHowManyEmployeesUseTheCode) {
  auto out = codetable::DeleteCode(gateway_, def_, "01");
  EXPECT_FALSE(out.done);
  ASSERT_TRUE(out.refusal);
  EXPECT_EQ(out.refusal->text, QStringLiteral("代碼「01」已有 2 位員工使用，不可以刪除！"));
  EXPECT_EQ(stored().size(), 3u);

  out = codetable::DeleteCode(gateway_, def_, "02");
  EXPECT_TRUE(out.done);
  EXPECT_EQ(stored().size(), 2u);

  // The second delete finds no row and has to say so instead of reporting success, as when someone
  // else deleted the code in the meantime.
  out = codetable::DeleteCode(gateway_, def_, "02");
  EXPECT_FALSE(out.done);
  EXPECT_EQ(out.refusal->text, QStringLiteral("代碼「02」已不存在，可能已被他人刪除。"));
  // Changing only the description of a vanished code gives the same message as deleting it.
  EXPECT_EQ(codetable::ChangeCode(gateway_, def_, "02", "02", "x").refusal->text,
            out.refusal->text);
}

}  // namespace
}  // namespace hx::test
