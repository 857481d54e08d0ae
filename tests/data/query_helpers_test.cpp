/*
 * Checks the helpers that turn field lists, tables and keys into SQL and run it through a Gateway.
 * TrimValue, NumberValue, SqlLiteral, JoinTokens and the two functions that compose statements are
 * tested on text alone. The fixture then runs LookupValues, LookupRows and QueryValue on a SQLite
 * file and checks that no result stays behind in the gateway. Lists of fields, keys and values are
 * single texts split at a separator, a semicolon unless another is given. SqlLiteral reports a
 * refusal through the global ErrorFlag, so its test resets the flag first.
 */
#include "data/query_helpers.h"
#include "common/dates.h"
#include "data/database_error.h"
#include "data/gateway.h"
#include "support/test_db.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hx {
namespace {

TEST(TrimValue, RemovesOnlyBlanks) {
  EXPECT_EQ(TrimValue(QStringLiteral("  a b  ")), QStringLiteral("a b"));
  // Tabs are not blanks here and stay in place.
  EXPECT_EQ(TrimValue(QStringLiteral("\ta\t")), QStringLiteral("\ta\t"));
  EXPECT_EQ(TrimValue(QStringLiteral("   ")), QString());
}

TEST(NumberValue, ReadsTheLeadingNumber) {
  // Blanks and commas are skipped, even between digits or after the sign, and reading stops at the
  // first character that cannot continue the number. So 1 234 gives 1234, -3.5e2x gives -350, and
  // 1e gives 1 because its exponent has no digits. Text without a leading number gives 0.
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"1,234.5", 1234.5}, {"   ", 0},     {"12AB", 12}, {"", 0},   {"abc", 0},
      {" - 3 ", -3},       {"+7", 7},      {".5", 0.5},  {"5.", 5}, {"-3.5e2x", -350},
      {"1e", 1},           {"2E+3", 2000}, {"0041", 41}, {"-", 0},  {"1 234", 1234},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(NumberValue(QString::fromUtf8(c.text)), c.expected) << c.text;
  }
}

TEST(SqlLiteral, QuotesTextAndNumbers) {
  // Type 0 trims the text and doubles its quotes: two quotes become four, and the outer pair makes
  // six. Type 1 writes the leading number, still in quotes, without an exponent and rounded to 15
  // significant digits, so 123456789012345678 ends in 346000.
  const struct {
    const char* value;
    int type;
    const char* expected;
  } cases[] = {
      {" O'Neil ", 0, "'O''Neil'"},
      {"", 0, "''"},
      {"''", 0, "''''''"},
      {" 1,234 ", 1, "'1234'"},
      {"12AB", 1, "'12'"},
      {"x", 1, "'0'"},
      {"中文 ", 0, "'中文'"},
      {"a'b'c", 0, "'a''b''c'"},
      {"5.19e20", 1, "'519000000000000000000'"},
      {"-1.5E-7", 1, "'-0.00000015'"},
      {"0.1", 1, "'0.1'"},
      {"123456789012345678", 1, "'123456789012346000'"},
      {"-0", 1, "'0'"},
      {"2.50", 1, "'2.5'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SqlLiteral(QString::fromUtf8(c.value), c.type), QString::fromUtf8(c.expected))
        << c.value;
  }
}

TEST(SqlLiteral, OtherTypeSetsErrorFlagAndLeavesAccumulator) {
  // The flag is global and may still hold Y from an earlier call, so it is reset before each check
  // that expects it to change.
  ErrorFlag = QStringLiteral("N");
  QString acc = QStringLiteral("x=");
  EXPECT_EQ(SqlLiteral(QStringLiteral("5"), 2, &acc), QString());
  EXPECT_EQ(ErrorFlag, QStringLiteral("Y"));
  EXPECT_EQ(acc, QStringLiteral("x="));
  // A number too large for any decimal text is refused the same way.
  ErrorFlag = QStringLiteral("N");
  // 1e999 is beyond the range of a double, so there is no finite number to write out.
  EXPECT_EQ(SqlLiteral(QStringLiteral("1e999"), 1, &acc), QString());
  EXPECT_EQ(ErrorFlag, QStringLiteral("Y"));
  EXPECT_EQ(acc, QStringLiteral("x="));

  // On success the literal is returned and also appended to the accumulator. The last argument
  // replaces the quote character, so here the double quote inside the text is the one that gets
  // doubled.
  EXPECT_EQ(SqlLiteral(QStringLiteral("a\"b"), 0, &acc, QStringLiteral("\"")),
            QStringLiteral("\"a\"\"b\""));
  EXPECT_EQ(acc, QStringLiteral("x=\"a\"\"b\""));
}

TEST(JoinTokens, RejoinsItems) {
  const struct {
    const char* list;
    // The expected return value is the index of the last item, not the number of items. A;B; gives
    // 1 because the trailing separator opens no new item, while A;;B gives 2 because the empty
    // item in the middle counts.
    qint16 n;
    const char* joined;
  } cases[] = {
      {"A;;B", 2, "A,,B"}, {"A;B;", 1, "A,B"}, {"", 0, ""}, {"A", 0, "A"}, {";", 0, ""},
  };
  for (const auto& c : cases) {
    // Needs a variable, since JoinTokens writes the joined text back into its first argument when
    // no output is given.
    QString list = QString::fromUtf8(c.list);
    EXPECT_EQ(JoinTokens(list, QStringLiteral(";"), QStringLiteral(",")), c.n) << c.list;
    EXPECT_EQ(list, QString::fromUtf8(c.joined)) << c.list;
  }
  QString list = QStringLiteral("A;B");
  QString out;
  // With an output argument the joined text goes there and the list keeps its old content.
  EXPECT_EQ(JoinTokens(list, QStringLiteral(";"), QStringLiteral(" + "), &out), 1);
  EXPECT_EQ(out, QStringLiteral("A + B"));
  EXPECT_EQ(list, QStringLiteral("A;B"));
  // An empty separator cannot split anything, so the call returns 0 and changes nothing.
  EXPECT_EQ(JoinTokens(list, QString(), QStringLiteral(",")), 0);
  EXPECT_EQ(list, QStringLiteral("A;B"));
}

TEST(LookupSql, ComposesTheStatements) {
  using O = std::optional<QString>;
  const auto s = [](const char* t) { return QString::fromUtf8(t); };
  EXPECT_EQ(LookupValuesSql(s("Count(*)"), s("HXM00")), s("select Count(*) from HXM00"));
  // When values are given, the third argument is a list of keys paired with them by position, and
  // each value becomes a quoted literal.
  EXPECT_EQ(LookupValuesSql(s("A;B"), s("T"), O(s("K1;K2")), O(s("5;O'Neil"))),
            s("select A,B from T where K1='5' and K2='O''Neil'"));
  // More keys than values compare with ''; extra values are ignored.
  EXPECT_EQ(LookupValuesSql(s("A"), s("T"), O(s("K1;K2")), O(s("5"))),
            s("select A from T where K1='5' and K2=''"));
  EXPECT_EQ(LookupValuesSql(s("A"), s("T"), O(s("K1")), O(s("5;6"))),
            s("select A from T where K1='5'"));
  // Without values the third argument is a condition. Plain text gets the word where in front, but
  // text that already starts with where or order by, in any case, is appended as it stands. An
  // empty condition adds nothing.
  EXPECT_EQ(LookupValuesSql(s("A"), s("T"), O(s("X=1"))), s("select A from T where X=1"));
  EXPECT_EQ(LookupValuesSql(s("A"), s("T"), O(s(" WHERE X=1"))), s("select A from T WHERE X=1"));
  EXPECT_EQ(LookupValuesSql(s("A"), s("T"), O(s(" Order By A"))), s("select A from T Order By A"));
  EXPECT_EQ(LookupValuesSql(s("A"), s("T"), O(QString())), s("select A from T"));
  // The field list is split at the separator without its blanks.
  EXPECT_EQ(LookupValuesSql(s("A;B"), s("T"), O(s("K1 ; K2")), O(s("1 ; 2")), s(" ; ")),
            s("select A,B from T where K1='1' and K2='2'"));
  // A key is copied as written in front of the equals sign, so further conditions can be placed
  // before the last field name.
  EXPECT_EQ(LookupValuesSql(s("A"), s("T"), O(s("BRANCH='01' AND EMP_NO")), O(s("010001"))),
            s("select A from T where BRANCH='01' AND EMP_NO='010001'"));

  // Unlike LookupValuesSql, this one sorts by the field list, leaving out distinct. A condition
  // that brings its own order by, as in the next check, suppresses that.
  EXPECT_EQ(LookupRowsSql(s("distinct A;B"), s("T")), s("select distinct A,B from T order by A,B"));
  EXPECT_EQ(LookupRowsSql(s("A;B"), s("T"), O(s("X=1 order by B"))),
            s("select A,B from T where X=1 order by B"));
  EXPECT_EQ(LookupRowsSql(s("A"), s("T"), O(s(" order by A"))),
            s("select A from T where  order by A"));
  EXPECT_EQ(LookupRowsSql(s("A;B"), s("T"), O(s("K1;K2")), O(s("5;O'Neil"))),
            s("select A,B from T where K1 = '5' and K2 = 'O''Neil' order by A,B"));
  EXPECT_EQ(LookupRowsSql(s("A;;B"), s("T")), s("select A,,B from T order by A,,B"));
}

class QueryHelpersDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    db_ = dir_.filePath(QStringLiteral("q.db"));
    // The second row of T has a padded value and a NULL, to show how the lookups clean them up. V
    // stays empty and is filled by the test that needs it.
    test::RunSqlite(db_,
                    QStringLiteral("CREATE TABLE T (A TEXT, B TEXT, K TEXT);"
                                   "INSERT INTO T VALUES ('1', 'x', 'k1'), (' 2 ', NULL, 'k2');"
                                   "CREATE TABLE V (N INTEGER, S TEXT);"));
    gw_.OpenDirect(test::SqliteConnectionString(db_));
  }
  QTemporaryDir dir_;
  QString db_;
  Gateway gw_;
};

TEST_F(QueryHelpersDb, LookupValuesJoinsAllRowsAndColumns) {
  // All rows are joined into one list. The first gives 1 and x, the second 2 without its blanks
  // and an empty item for NULL, so the last semicolon separates that empty item and is not an end
  // mark.
  EXPECT_EQ(
      LookupValues(gw_, QStringLiteral("A;B"), QStringLiteral("T"), QStringLiteral(" order by K")),
      QStringLiteral("1;x;2;"));
  EXPECT_EQ(LookupValues(gw_, QStringLiteral("Count(*)"), QStringLiteral("T")),
            QStringLiteral("2"));
  EXPECT_EQ(LookupValues(gw_, QStringLiteral("A"), QStringLiteral("T"), QStringLiteral("K"),
                         QStringLiteral("k2")),
            QStringLiteral("2"));
  // No matching row gives an empty text and no error.
  EXPECT_EQ(LookupValues(gw_, QStringLiteral("A"), QStringLiteral("T"), QStringLiteral("K"),
                         QStringLiteral("none")),
            QString());
  EXPECT_FALSE(gw_.HasResult());
}

TEST_F(QueryHelpersDb, LookupsWithoutNamesPromptAndRunNothing) {
  // A missing name is not raised as an error: the prompt comes back as the return value, in the
  // place where data would be, and its wording depends on which name is missing.
  EXPECT_EQ(
      LookupValues(gw_, QString(), QString()),
      QStringLiteral("請輸入欲查詢的資料表單(Table)、欄位(Field)，\r\n(可以用分號';'隔開)！"));
  EXPECT_EQ(LookupValues(gw_, QStringLiteral("A"), QString()),
            QStringLiteral("請輸入欲查詢的資料表單(Table)，\r\n(可以用分號';'隔開)！"));
  EXPECT_EQ(LookupValues(gw_, QString(), QStringLiteral("T")),
            QStringLiteral("請輸入欲查詢的欄位(Field)，\r\n(可以用分號';'隔開)！"));
  // A refused call leaves the grid as it was, unlike a query that finds no rows, which replaces
  // its content.
  LookupGrid grid{{QStringLiteral("kept")}};
  EXPECT_FALSE(LookupRows(gw_, QString(), QStringLiteral("T"), grid));
  EXPECT_EQ(grid.at(0).at(0), QStringLiteral("kept"));
}

// Later rows overwrite earlier ones unless they are null, so 7, NULL, 9 and 7, 9, NULL both give
// 9. With no rows or only nulls the answer is empty.
TEST_F(QueryHelpersDb, QueryValueTakesTheLastNonNullFirstColumn) {
  const struct {
    const char* rows;
    const char* expected;
  } cases[] = {
      {"(1,'7'),(2,NULL),(3,'9')", "9"},
      {"(1,'7'),(2,'9'),(3,NULL)", "9"},
      {"(1,NULL)", ""},
      {"", ""},
      {"(1,'  padded  ')", "padded"},
  };
  for (const auto& c : cases) {
    test::RunSqlite(db_, QStringLiteral("DELETE FROM V;"));
    // An empty case skips the insert, which would be a syntax error without rows, and leaves the
    // table empty.
    if (*c.rows) test::RunSqlite(db_, QStringLiteral("INSERT INTO V VALUES %1;").arg(c.rows));
    EXPECT_EQ(QueryValue(gw_, QStringLiteral("select S from V order by N")),
              QString::fromUtf8(c.expected))
        << c.rows;
    EXPECT_FALSE(gw_.HasResult());
  }
}

TEST_F(QueryHelpersDb, LookupRowsFillsTheGridByFieldAndRow) {
  LookupGrid grid;
  ASSERT_TRUE(LookupRows(gw_, QStringLiteral("A;B;K"), QStringLiteral("T"), grid));
  // The grid is indexed by field and then by row. Index 0 of the fields stays empty and the fields
  // count from 1, so three fields need four columns.
  ASSERT_EQ(grid.size(), 4u);
  for (const auto& column : grid) ASSERT_EQ(column.size(), 2u);
  // Ordered by the field list: " 2 " sorts before "1".
  EXPECT_TRUE(grid[0][0].isEmpty());
  // The database sorts by the stored text with its blanks, and the value is trimmed only when it
  // goes into the grid.
  EXPECT_EQ(grid[1][0], QStringLiteral("2"));
  EXPECT_TRUE(grid[2][0].isEmpty());  // NULL
  EXPECT_EQ(grid[3][0], QStringLiteral("k2"));
  EXPECT_EQ(grid[1][1], QStringLiteral("1"));
  EXPECT_EQ(grid[2][1], QStringLiteral("x"));
  EXPECT_EQ(grid[3][1], QStringLiteral("k1"));

  // Reuses the filled grid to show that it is reshaped: two fields give three columns, each with
  // one empty row, so row 0 can still be read although the call returns false. The quote in the
  // key must be doubled, or the statement would fail.
  EXPECT_FALSE(LookupRows(gw_, QStringLiteral("A;B"), QStringLiteral("T"), grid,
                          QStringLiteral("K"), QStringLiteral("O'Neil")));
  ASSERT_EQ(grid.size(), 3u);
  for (const auto& column : grid) {
    ASSERT_EQ(column.size(), 1u);
    EXPECT_TRUE(column[0].isEmpty());
  }
  EXPECT_FALSE(gw_.HasResult());
}

TEST_F(QueryHelpersDb, ErrorsReachTheCallerAndReleaseTheResult) {
  EXPECT_THROW(QueryValue(gw_, QStringLiteral("select nope from T")), DatabaseError);
  // The exception passes through the helper, which must still release the gateway's result on the
  // way out.
  EXPECT_FALSE(gw_.HasResult());
  EXPECT_THROW(LookupValues(gw_, QStringLiteral("A;Nope"), QStringLiteral("T")), DatabaseError);
  EXPECT_FALSE(gw_.HasResult());
}

}  // namespace
}  // namespace hx
