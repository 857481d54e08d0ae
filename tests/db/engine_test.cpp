// The program's statements on the test engine (SQLite, or PostgreSQL under HX_TEST_PG),
// unchanged: SQL Server's + joined by the gateway, NULL against empty texts, code-point
// order, Chinese text and LIKE, key errors, and the longest inputs the screens accept.
#include "data/database_error.h"
#include "data/dialect.h"
#include "data/query_helpers.h"
#include "employee/employee_logic.h"
#include "query/query_logic.h"
#include "record/code_list.h"
#include "support/employee_fixture.h"
#include "ui/multi_line_edit.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>

namespace hx::test {
namespace {

using Cells = std::vector<std::optional<QString>>;

// Every row of the gateway's shared result, read forward.
QueryRows ReadAll(Gateway& gw) {
  QueryRows rows;
  ResultSet& rs = gw.SharedResult();
  for (; !rs.eof(); rs.moveNext()) {
    Cells row;
    for (int k = 0; k < rs.columnCount(); ++k) row.push_back(rs.value(k));
    rows.push_back(row);
  }
  gw.ReleaseResult();
  return rows;
}

class EngineTest : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    gw_.OpenDirect(install_.connectionString());
  }
  void TearDown() override {
    gw_.ReleaseResult();
    gw_.CloseConnection();
    MaintenanceWindowTest::TearDown();
  }
  Gateway gw_;
};

TEST_F(EngineTest, TheGatewayFollowsTheEngine) {
  const QString dbms = gw_.DbConnection()->dbmsName();
  EXPECT_EQ(dbms, OnPostgreSql() ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"));
  EXPECT_FALSE(IsSqlServerDialect(dbms));
}

TEST_F(EngineTest, ListJoinsTheNamesAndANullEnglishNameKeepsTheChineseName) {
  AddEmployee(install_, "01", "010001", "王小明", "1", {{"NAME_ENG", "Ming Wang"}});
  AddEmployee(install_, "01", "010002", "李大華", "1");
  install_.sql(QStringLiteral("UPDATE HXM01 SET NAME_ENG = NULL WHERE EMP_NO = '010002'"));
  AddEmployee(install_, "01", "010003", "張三", "1", {{"NAME_ENG", ""}});

  gw_.OpenQuery(employee::EmployeeListSql(QStringLiteral("01"), true, false));
  const QueryRows rows = ReadAll(gw_);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], QStringLiteral("王小明 Ming Wang"));
  EXPECT_EQ(rows[1][0], QStringLiteral("李大華 "));  // NULL English name: the Chinese name
  EXPECT_EQ(rows[2][0], QStringLiteral("張三 "));
  EXPECT_EQ(rows[0][4], QString());  // the literal '' column is empty, not NULL

  query::QueryCriteria c;
  c.branch = QStringLiteral("01");
  c.nameChi = QStringLiteral("大");
  gw_.OpenQuery(query::EmployeeQuerySql(c));
  const QueryRows found = ReadAll(gw_);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0][2], QStringLiteral("010002"));
  EXPECT_EQ(found[0][3], QStringLiteral("李大華 "));

  startWindow();
  ASSERT_EQ(gridRows(), 3);
  EXPECT_EQ(cell(1, 0), QStringLiteral("王小明 Ming Wang"));
  EXPECT_EQ(cell(2, 0), QStringLiteral("李大華"));
  EXPECT_EQ(cell(3, 0), QStringLiteral("張三"));  // the grid trims the blank
}

// A server's collation (zh_TW, ICU) orders case, punctuation and Chinese its own way; the
// screens' ORDER BY and MAX must see SQLite's code-point order all the same.
TEST_F(EngineTest, TextsOrderByCodePoint) {
  install_.sql(
      QStringLiteral("DELETE FROM HXC09;"
                     "INSERT INTO HXC09 VALUES ('b', 'b型'), ('甲', '甲型'), ('B', 'B型'),"
                     " ('_', '底線'), ('a', 'a型'), ('1', '一型'), ('乙', '乙型'), ('A', 'A型');"));
  QStringList expected = {"1", "A", "B", "_", "a", "b", "乙", "甲"};
  ASSERT_TRUE(
      std::is_sorted(expected.begin(), expected.end()));  // UTF-16 order is code points here

  gw_.OpenQuery(employee::CodeListSql("BLOOD_TYPE", "BLOOD_TYPE_DESC", "HXC09"));
  QStringList codes;
  for (const Cells& row : ReadAll(gw_)) codes << row[0].value_or("<null>");
  EXPECT_EQ(codes, expected);

  EXPECT_EQ(LookupValues(gw_, QStringLiteral("MAX(BLOOD_TYPE)"), QStringLiteral("HXC09")),
            QStringLiteral("甲"));
  EXPECT_EQ(LookupValues(gw_, QStringLiteral("MIN(BLOOD_TYPE_DESC)"), QStringLiteral("HXC09")),
            QStringLiteral("A型"));
  // Comparisons are exact and case-sensitive.
  EXPECT_EQ(QueryValue(gw_, QStringLiteral("select Count(*) from HXC09 Where BLOOD_TYPE = 'a'")),
            QStringLiteral("1"));

  // Employee numbers beyond the digits, and the list's order.
  for (const char* n : {"01a001", "010010", "01A001", "010009", "01_001"}) {
    AddEmployee(install_, "01", QString::fromLatin1(n), QStringLiteral("員工"), "1");
  }
  gw_.OpenQuery(employee::EmployeeListSql(QStringLiteral("01"), true, true));
  QStringList numbers;
  for (const Cells& row : ReadAll(gw_)) numbers << row[2].value_or("<null>");
  EXPECT_EQ(numbers, QStringList({"010009", "010010", "01A001", "01_001", "01a001"}));
  EXPECT_EQ(LookupValues(gw_, QStringLiteral("MAX(EMP_NO)"), QStringLiteral("HXM01"),
                         QStringLiteral("BRANCH"), QStringLiteral("01")),
            QStringLiteral("01a001"));

  startWindow();
  QStringList shown;
  for (int i = 0; i < Find<QComboBox>(*form_, "cboBLOOD_TYPE")->count(); ++i)
    shown << Find<QComboBox>(*form_, "cboBLOOD_TYPE")->itemText(i);
  EXPECT_EQ(shown, QStringList({"一型", "A型", "B型", "底線", "a型", "b型", "乙型", "甲型"}));
}

TEST_F(EngineTest, ChineseTextRoundTripsInTheCLocaleAndMatchesLike) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  const QString name = QStringLiteral("歐陽怡君");
  const QString address = QStringLiteral("臺北市中正區重慶南路一段122號（總統府）");
  EXPECT_TRUE(gw_.ExecuteStatement(
      QStringLiteral("insert INTO HXM01 (BRANCH, EMP_NO, NAME_CHI, ADDR_DOMI, STATUS_CODE) VALUES "
                     "('01', '010001', '%1', '%2', '1')")
          .arg(name, address)));
  install_.sql(
      QStringLiteral("INSERT INTO HXC11 VALUES ('100', '臺北市中正區'), ('116', '臺北市文山區');"));

  gw_.OpenQuery(QStringLiteral("select NAME_CHI, ADDR_DOMI from HXM01 where NAME_CHI LIKE '%怡%'"));
  EXPECT_EQ(ReadAll(gw_), (QueryRows{{name, address}}));
  gw_.OpenQuery(employee::ZipLookupSql(address));
  EXPECT_EQ(ReadAll(gw_), (QueryRows{{QStringLiteral("100")}}));
  std::setlocale(LC_ALL, saved.c_str());

  // What the fixture reads back, through another path.
  EXPECT_EQ(StoredValue(install_, "010001", "ADDR_DOMI"), address);
}

TEST_F(EngineTest, KeyViolationsAreDatabaseErrors) {
  AddEmployee(install_, "01", "010001", "王小明", "1");
  try {
    gw_.ExecuteStatement(QStringLiteral(
        "insert INTO HXM01 (BRANCH, EMP_NO, NAME_CHI) VALUES ('01', '010001', '重複')"));
    ADD_FAILURE() << "duplicate key stored";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.sqlState().size(), 5);
    EXPECT_FALSE(e.message().isEmpty());
    // Unique violation, in the integrity-constraint class that SQL Server reports as 23000.
    if (OnPostgreSql()) {
      EXPECT_EQ(e.sqlState(), QStringLiteral("23505")) << qPrintable(e.message());
    }
  }
  // The connection stays usable after the error (no transaction left aborted).
  EXPECT_EQ(QueryValue(gw_, QStringLiteral("select Count(*) from HXM01")), QStringLiteral("1"));
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), QStringLiteral("王小明"));
}

// Every text box filled to its limit, with double-byte text where the box allows it: the
// table must take what the screen accepts, on insert and on update.
TEST_F(EngineTest, LongestInputsOfTheScreenAreStored) {
  AddEmployee(install_, "01", "010001", "王小明", "1", {{"ID_NO", "A123456789"}});
  startWindow();
  form_->mnuClear_Click();

  const QStringList dates = {"txtBIRTH_DATE", "txtARRI_DATE", "txtLAB_IN_DATE", "txtLAB_OUT_DATE",
                             "txtOFF_DATE",   "txtCONT_ST",   "txtCONT_END"};
  const QString longPath = QStringLiteral("/照片/") + QString(1200, QChar(u'相')) + ".jpg";
  int filled = 0;
  const auto fill = [&](const QString& ch) {
    for (QLineEdit* e : form_->findChildren<QLineEdit*>()) {
      const QString name = e->objectName();
      if (!name.startsWith(QLatin1String("txt")) || name == QLatin1String("txtEMP_NO") ||
          name == QLatin1String("txtSTATUS_CODE")) {
        continue;
      }
      if (dates.contains(name)) {
        e->setText(QStringLiteral("1130131"));  // 2024-01-31, seven digits as typed
      } else if (e == Find<QLineEdit>(*form_, "txtPIC_PATH")) {
        e->setText(longPath);
      } else if (const auto* field = employee::FindField(name.mid(3).toStdString());
                 field && (field->rule == employee::EntryRule::NoChinese ||
                           field->rule == employee::EntryRule::Numeric)) {
        // The widest text its rule lets through: digits pass them all.
        e->setText(QString(e->maxLength(), QLatin1Char('7')));
      } else {
        e->setText(QString(e->maxLength(), ch[0]));
        ++filled;
      }
    }
    Find<MultiLineEdit>(*form_, "txtREMK")->setText(QString(70, ch[0]));
    Find<MultiLineEdit>(*form_, "txtREMK_1")->setText(QString(99, ch[0]));
    for (QComboBox* c : CodeCombos(*form_)) c->setCurrentIndex(c->count() - 1);
  };
  fill(QStringLiteral("鑫"));
  ASSERT_GE(filled, 10);
  ASSERT_TRUE(form_->mnuSave_Click())
      << (messages_.shown().empty() ? std::string() : messages_.shown().back().text.toStdString());
  const QString empNo = QStringLiteral("010002");
  EXPECT_EQ(StoredValue(install_, empNo, "NAME_CHI"), QString(50, QChar(u'鑫')));
  EXPECT_EQ(StoredValue(install_, empNo, "EDUC_DESC"), QString(250, QChar(u'鑫')));
  EXPECT_EQ(StoredValue(install_, empNo, "ADDR_CONT"), QString(255, QChar(u'鑫')));
  EXPECT_EQ(StoredValue(install_, empNo, "EMAIL"), QString(200, QLatin1Char('7')));
  EXPECT_EQ(StoredValue(install_, empNo, "REMK_1"), QString(99, QChar(u'鑫')));
  EXPECT_EQ(StoredValue(install_, empNo, "PIC_PATH"), longPath);
  EXPECT_EQ(StoredValue(install_, empNo, "CONT_END"), QStringLiteral("20240131"));
  EXPECT_EQ(StoredValue(install_, empNo, "JOB_TITLE"), QStringLiteral("03"));

  // The same record saved again goes through the update.
  fill(QStringLiteral("W"));
  ASSERT_TRUE(form_->mnuSave_Click());
  EXPECT_EQ(StoredValue(install_, empNo, "NAME_ENG"), QString(50, QChar(u'W')));
  EXPECT_EQ(StoredValue(install_, empNo, "ADDR_DOMI"), QString(255, QChar(u'W')));
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXM01"), 2);
  EXPECT_TRUE(messages_.shown().empty());
}

}  // namespace
}  // namespace hx::test
