/*
 * Checks how a quoted argument text is split into items, how those items fill the fields of
 * theApplication, and how the fields feed a report connection string and a permission lookup.
 * ParseQuotedArgs puts an empty item at index 0, so argument numbers start at 1 and the tests
 * compare from mid(1). The permission tests read PMT04, which ties users to groups, and PMT05,
 * which gives a group its flags for a program.
 */
#include "app/the_application.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

// A quote opens an item only at the item's start: a"b c keeps its quote as text and still splits
// at the blank. In "ab"cd e the opening quote is dropped, the one before cd stays, and the blank
// after cd ends the item.
TEST(ParseQuotedArgs, SplitsPlainAndQuotedArguments) {
  const struct {
    const char* text;
    QStringList items;  // from item 1 on
  } cases[] = {
      {"01 U01 \"x y\" \"Acme Ltd\"", {"01", "U01", "x y", "Acme Ltd"}},
      {"a  b", {"a", "b"}},
      {"\"\" b", {"", "b"}},
      {"\"open to the end", {"open to the end"}},
      {"a\"b c", {"a\"b", "c"}},
      {"\"ab\"cd e", {"ab\"cd", "e"}},
      {"\"a\"", {"a"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    const QStringList items = theApplication::ParseQuotedArgs(QString::fromUtf8(c.text));
    // Empty and blank texts must still give item 0, since first() needs a non-empty list.
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.first(), QString()) << c.text;
    EXPECT_EQ(items.mid(1), c.items) << c.text;
  }
}

TEST(TheApplication, FillsFieldsByArgumentNumber) {
  const theApplication a(QStringLiteral("01 U01 \"x y\" \"Acme Ltd\""));
  EXPECT_EQ(a.CorpNo(), QStringLiteral("01"));
  EXPECT_EQ(a.UserID(), QStringLiteral("U01"));
  EXPECT_EQ(a.Connect(), QStringLiteral("x y"));
  EXPECT_EQ(a.CorpDesc(), QStringLiteral("Acme Ltd"));
  EXPECT_TRUE(a.UserName().isEmpty());
  EXPECT_TRUE(a.PASSWORD().isEmpty());

  // The ninth argument belongs to none of the eight fields and must not shift them.
  const theApplication all(QStringLiteral("1 2 3 4 5 6 7 8 9"));
  EXPECT_EQ(QStringList({all.CorpNo(), all.UserID(), all.Connect(), all.CorpDesc(), all.UserName(),
                         all.PASSWORD(), all.Para1(), all.Para2()}),
            QStringList({"1", "2", "3", "4", "5", "6", "7", "8"}));
}

TEST(TheApplication, ProcessArgumentsSurviveTheRebuiltText) {
  // The empty third argument has to keep its place; if it were dropped, Acme Ltd would land in
  // Connect.
  const QStringList args{"01", "U01", "", "Acme Ltd", "王 小明", "pw", "p1", "p2"};
  const QStringList items = theApplication::ParseQuotedArgs(QuotedArgumentText(args));
  EXPECT_EQ(items.mid(1), args);
  const theApplication a(QuotedArgumentText(args));
  EXPECT_TRUE(a.Connect().isEmpty());
  EXPECT_EQ(a.UserName(), QStringLiteral("王 小明"));
}

TEST(TheApplication, ReportConnectionUsesTheHandle) {
  const theApplication a(QStringLiteral("01 U01 c d e pw"));
  EXPECT_EQ(a.rptRmtConn(nullptr), QStringLiteral("DSN=ACCDS1;DSQ=;UID=U01;PWD=pw;"));

  test::TempInstall install;
  Gateway gw;
  gw.OpenDirect(install.connectionString());
  const Connection* handle = gw.DbConnection();
  // A connection without a DSN reports none, so the default name stands in.
  EXPECT_EQ(theApplication::GetDataSourceName(handle), QString());
  // SQLite3 names the database file; PostgreSQL the database.
  EXPECT_EQ(GetDatabaseName(handle),
            test::OnPostgreSql() ? install.databaseName() : install.dbPath());
  EXPECT_EQ(a.rptRmtConn(handle), QStringLiteral("DSN=ACCDS1;DSQ=") + GetDatabaseName(handle) +
                                      QStringLiteral(";UID=U01;PWD=pw;"));
}

class ProgPermit : public ::testing::Test {
 protected:
  void SetUp() override { gw_.OpenDirect(install_.connectionString()); }
  // A null authority is written as SQL NULL. Only quotes in prog are doubled, so group and
  // authority must contain none.
  void grant(const char* group, const char* prog, const char* authority) {
    install_.sql(
        QStringLiteral("INSERT INTO PMT05 (GP_ID, PROG_ID, AUTHORITY) VALUES ('%1','%2',%3);")
            .arg(QString::fromUtf8(group),
                 QString::fromUtf8(prog).replace(QStringLiteral("'"), QStringLiteral("''")),
                 authority ? QStringLiteral("'%1'").arg(authority) : QStringLiteral("NULL")));
  }
  test::TempInstall install_;
  Gateway gw_;
};

TEST_F(ProgPermit, MergesTheFlagsOfAllGroups) {
  install_.sql(QStringLiteral(
      "INSERT INTO PMT04 (GP_ID, USER_ID) VALUES ('G1','U''1'), ('G2','U''1'), ('G3','U2');"));
  grant("G1", "HX40210", "YNN");
  grant("G2", "HX40210", "NYN");
  grant("G3", "HX40210", "NNY");
  grant("G3", "HX1'X", "YYYY");
  const theApplication u1(QStringLiteral("01 U'1"));
  // A Y from either group wins at its position: YNN and NYN give YYN. The third flag stays N
  // because U'1 is not in G3.
  EXPECT_EQ(u1.GetUserProgPermit(gw_, QStringLiteral("HX40210")), QStringLiteral("YYN"));
  EXPECT_EQ(u1.GetUserProgPermit(gw_, QStringLiteral("OTHER")), QString());
  const theApplication u2(QStringLiteral("01 U2"));
  EXPECT_EQ(u2.GetUserProgPermit(gw_, QStringLiteral("HX40210")), QStringLiteral("NNY"));
  EXPECT_EQ(u2.GetUserProgPermit(gw_, QStringLiteral("HX1'X")), QStringLiteral("YYYY"));
  EXPECT_FALSE(gw_.HasResult());
}

TEST_F(ProgPermit, NullRowsKeepTheMergedFlags) {
  install_.sql(QStringLiteral("INSERT INTO PMT04 (GP_ID, USER_ID) VALUES ('G1','U'), ('G2','U');"));
  grant("G1", "P", "NY");
  // The NULL row adds no flags and must not wipe out the NY of G1.
  grant("G2", "P", nullptr);
  const theApplication u(QStringLiteral("01 U"));
  EXPECT_EQ(u.GetUserProgPermit(gw_, QStringLiteral("P")), QStringLiteral("NY"));
}

}  // namespace
}  // namespace hx
