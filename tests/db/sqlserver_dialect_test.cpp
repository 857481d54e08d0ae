// What an engine receives from the gateway, through a stand-in ODBC driver that reports a
// chosen DBMS name and echoes each statement: SQL Server and Sybase get the program's text
// unchanged, as does PostgreSQL (whose schema defines text + text); every other engine gets
// + joined as ||.
#include "data/dialect.h"
#include "data/gateway.h"
#include "employee/employee_logic.h"
#include "query/query_logic.h"
#include "support/scripted_messages.h"
#include "support/test_db.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

class DialectByDbmsName : public ::testing::Test {
 protected:
  QString ConnectionString(const QString& dbms) const {
    return QStringLiteral("Driver=%1;DBMS=%2;LOG=%3")
        .arg(QStringLiteral(HX_FAKE_ODBC_DRIVER), dbms, logPath());
  }
  QString logPath() const { return dir_.path() + QStringLiteral("/statements.log"); }
  QStringList Logged() const {
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    lines.removeLast();
    return lines;
  }

  QTemporaryDir dir_;
  ScriptedMessages messages_;
};

TEST_F(DialectByDbmsName, SqlServerReceivesTheStatementsAsWritten) {
  query::QueryCriteria c;
  c.branch = QStringLiteral("01");
  c.empNo = QStringLiteral("6");
  c.nameChi = QStringLiteral("怡");
  const QString statements[] = {
      employee::EmployeeListSql(QStringLiteral("01"), true, false),
      query::EmployeeQuerySql(c),
      QStringLiteral("UPDATE HXM01 SET REMK = 'a+b' + REMK WHERE EMP_NO = '010001'"),
  };
  const struct {
    const char* dbms;
    bool asWritten;
  } engines[] = {
      {"Microsoft SQL Server", true},
      {"SQL Server", true},
      {"Adaptive Server Enterprise", true},
      // Its schema defines text + text.
      {"PostgreSQL", true},
      {"SQLite", false},
  };
  for (const auto& engine : engines) {
    SCOPED_TRACE(engine.dbms);
    QFile::remove(logPath());
    Gateway gw;
    gw.OpenDirect(ConnectionString(QString::fromLatin1(engine.dbms)));
    ASSERT_EQ(gw.DbConnection()->dbmsName(), QString::fromLatin1(engine.dbms));
    QStringList expected;
    for (const QString& sql : statements) {
      const QString received = engine.asWritten ? sql : RewritePlusConcat(sql);
      ASSERT_EQ(received.contains(QLatin1String("||")), !engine.asWritten);
      gw.OpenQuery(sql);
      ASSERT_EQ(gw.SharedResult().recordCount(), 1);
      EXPECT_EQ(gw.SharedResult().value(0), received);
      EXPECT_TRUE(gw.ExecuteStatement(sql));
      expected << received << received;
    }
    EXPECT_EQ(Logged(), expected);
  }
  EXPECT_TRUE(messages_.shown().empty());
}

// A later connection to another engine decides afresh.
TEST_F(DialectByDbmsName, ReconnectingToAnotherEngineChangesTheText) {
  const QString sql = QStringLiteral("select NAME_CHI+' '+NAME_ENG from HXM01");
  Gateway gw;
  gw.OpenDirect(ConnectionString(QStringLiteral("SQLite")));
  gw.OpenQuery(sql);
  EXPECT_EQ(gw.SharedResult().value(0),
            QStringLiteral("select NAME_CHI||' '||NAME_ENG from HXM01"));
  gw.OpenDirect(ConnectionString(QStringLiteral("Microsoft SQL Server")));
  gw.OpenQuery(sql);
  EXPECT_EQ(gw.SharedResult().value(0), sql);
}

}  // namespace
}  // namespace hx::test
