/*
 * Checks the rules that adapt SQL to the engine behind a connection: two tests on the engine's
 * name decide how it is treated, and the rewrite turns a '+' that joins texts into '||'. All of it
 * works on plain strings, so no database is needed.
 */
#include "data/dialect.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

TEST(DialectTest, SqlServerEnginesAreRecognisedByName) {
  struct Case {
    const char* name;
    bool sqlServer;
  };
  // The match ignores case and does not need the word Microsoft; Adaptive Server Enterprise counts
  // too, while an empty name does not.
  const Case cases[] = {
      {"Microsoft SQL Server", true},
      {"microsoft sql server", true},
      {"SQL Server", true},
      {"Adaptive Server Enterprise", true},
      {"SQLite", false},
      {"PostgreSQL", false},
      {"MySQL", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSqlServerDialect(QString::fromUtf8(c.name)), c.sqlServer) << c.name;
  }
}

// Not simply the opposite of the check above: PostgreSQL is no SQL Server engine, yet its
// statements are left alone.
TEST(DialectTest, OnlyEnginesWithoutTextPlusGetTheRewrite) {
  EXPECT_FALSE(NeedsPlusRewrite(QStringLiteral("Microsoft SQL Server")));
  EXPECT_FALSE(NeedsPlusRewrite(QStringLiteral("PostgreSQL")));
  EXPECT_TRUE(NeedsPlusRewrite(QStringLiteral("SQLite")));
  EXPECT_TRUE(NeedsPlusRewrite(QStringLiteral("MySQL")));
}

TEST(DialectTest, PlusOperatorBecomesConcatenationOutsideLiteralsNamesAndComments) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"SELECT NAME_CHI+' '+NAME_ENG FROM HXM01", "SELECT NAME_CHI||' '||NAME_ENG FROM HXM01"},
      {"SELECT A + B", "SELECT A || B"},
      {"SELECT 'a'+'b'", "SELECT 'a'||'b'"},
      {"SELECT (A)+[B]+\"C\"", "SELECT (A)||[B]||\"C\""},
      {"SELECT T.A+T.B", "SELECT T.A||T.B"},
      {"SELECT UPPER(A)+'x' FROM T", "SELECT UPPER(A)||'x' FROM T"},
      {"SELECT N'甲'+N'乙'", "SELECT N'甲'||N'乙'"},
      {"SELECT A+\nB", "SELECT A||\nB"},
      // Literal contents never change, escaped quotes included.
      {"SELECT 'a+b' FROM T", "SELECT 'a+b' FROM T"},
      {"SELECT 'a+''b'+'c' + D", "SELECT 'a+''b'||'c' || D"},
      {"SELECT '''+''' + X", "SELECT '''+''' || X"},
      {"SELECT ''+X", "SELECT ''||X"},
      {"WHERE NAME = '王+李'", "WHERE NAME = '王+李'"},
      // Quoted names, with their own escapes.
      {"SELECT \"a+b\"+[c+d]", "SELECT \"a+b\"||[c+d]"},
      {"SELECT \"x\"\"+\"+[y]]+]+Z", "SELECT \"x\"\"+\"||[y]]+]||Z"},
      {"SELECT [a'b]+'c'", "SELECT [a'b]||'c'"},
      {"SELECT \"it's\"+A", "SELECT \"it's\"||A"},
      // Comments.
      {"SELECT A -- a+b\n+B", "SELECT A -- a+b\n||B"},
      {"SELECT A /* a+b */ + B", "SELECT A /* a+b */ || B"},
      {"SELECT A /* x /* a+b */ c+d */ + B", "SELECT A /* x /* a+b */ c+d */ || B"},
      {"SELECT A -- 'unclosed+\n+ 'x'", "SELECT A -- 'unclosed+\n|| 'x'"},
      {"SELECT A/*+*/+B", "SELECT A/*+*/||B"},
      // Unterminated literal, name or comment: the rest stays as it is.
      {"SELECT A+'abc+def", "SELECT A||'abc+def"},
      {"SELECT A+[abc+def", "SELECT A||[abc+def"},
      {"SELECT A /* x+y", "SELECT A /* x+y"},
      // Signs of numbers are not operators.
      {"WHERE A = +1 AND B IN (+2, +3)", "WHERE A = +1 AND B IN (+2, +3)"},
      // A number on either side: SQL Server adds, and so must the engine.
      {"WHERE A > -1+2", "WHERE A > -1+2"},
      {"SELECT 2 + 3 * 4", "SELECT 2 + 3 * 4"},
      {"SELECT A + 1, 1.5+A, A + -2, A+.5, A + 1E3 + B",
       "SELECT A + 1, 1.5+A, A + -2, A+.5, A + 1E3 + B"},
      {"SELECT 1E+5 + A", "SELECT 1E+5 + A"},
      {"SELECT COUNT(*) + 1 FROM T", "SELECT COUNT(*) + 1 FROM T"},
      {"SELECT '1' + '2', A1 + B2, X2+Y", "SELECT '1' || '2', A1 || B2, X2||Y"},
      {"SELECT A + /* n */ 2", "SELECT A + /* n */ 2"},
      {"SELECT 1E+5, 2.5e+3, X1E+Y", "SELECT 1E+5, 2.5e+3, X1E||Y"},
      {"SELECT A++B", "SELECT A||+B"},
      // Nothing to change.
      {"", ""},
      {"SELECT A || B", "SELECT A || B"},
      {"UPDATE HXM01 SET NAME_CHI = 'a' WHERE EMP_NO = 'TP0001'",
       "UPDATE HXM01 SET NAME_CHI = 'a' WHERE EMP_NO = 'TP0001'"},
  };
  for (const Case& c : cases) {
    // Compares the whole statement, so blanks, line breaks and comments must come through
    // unchanged too; fromUtf8 is needed for the Chinese literals.
    EXPECT_EQ(RewritePlusConcat(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  }
}

}  // namespace
}  // namespace hx
