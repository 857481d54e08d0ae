// The field history the database writes: every column of the record and of the audited
// tables, whoever changes them (the gateway, a hand-typed statement), rows nobody may change,
// a hash chain that tells an edit made around the triggers, and a killed save that leaves
// the change and its history together or neither. On the test engine (SQLite, or PostgreSQL
// under HX_TEST_PG, where the writer is a clerk's login role and the reader an
// administrator's).
#include "data/connection.h"
#include "data/database_error.h"
#include "data/gateway.h"
#include "data/history_chain.h"
#include "data/query_helpers.h"
#include "record/employee_record.h"
#include "support/test_db.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

namespace hx::test {
namespace {

const ActingUser kActing{QStringLiteral("wang"), QStringLiteral("wang.desk"),
                         QStringLiteral("HX40210")};

struct LoginRole {
  QString name;
  QString password;
};

class FieldHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    install_.sql(QStringLiteral(
        "INSERT INTO HXM00 (BRANCH) VALUES ('01');"
        "INSERT INTO PMC01 (USER_ID, BRANCH) VALUES ('A001', '01');"
        "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI) VALUES ('01', '010001', '王小明');"
        "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI) VALUES ('02', '020001', '李大同')"));
    QString writer = install_.connectionString();
    QString reader = writer;
    if (OnPostgreSql()) {
      clerk_ = makeRole(QStringLiteral("hx_clerk"));
      admin_ = makeRole(QStringLiteral("hx_admin"));
      install_.sql(QStringLiteral("INSERT INTO PMT06 (LOGIN_NAME, USER_ID) VALUES ('%1', 'A001')")
                       .arg(clerk_.name));
      writer = WithCredentials(writer, clerk_.name, clerk_.password);
      reader = WithCredentials(reader, admin_.name, admin_.password);
    }
    gateway_.OpenDirect(writer);
    gateway_.SetActingUser(kActing);
    reader_.OpenDirect(reader);
    owner_.OpenDirect(install_.connectionString());
  }
  void TearDown() override {
    gateway_.CloseConnection();
    reader_.CloseConnection();
    owner_.CloseConnection();
    // A closed session's server process ends a moment later; the database is dropped with
    // FORCE, which may end only the sessions of roles still there.
    QStringList names;
    for (const LoginRole& r : roles_) names << QLatin1Char('\'') + r.name + QLatin1Char('\'');
    for (int i = 0; i < 100 && !names.isEmpty(); ++i) {
      const QueryRows left = install_.query(
          QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE usename IN (%1)")
              .arg(names.join(u',')));
      if (left.empty() || left[0][0] == QStringLiteral("0")) break;
      ::usleep(50000);
    }
    for (const LoginRole& r : roles_) {
      install_.sql(QStringLiteral("REVOKE ALL ON DATABASE \"%1\" FROM %2;"
                                  "REVOKE ALL ON SCHEMA public FROM %2; DROP ROLE %2")
                       .arg(install_.databaseName(), r.name));
    }
  }

  LoginRole makeRole(const QString& group) {
    static QAtomicInt counter;
    LoginRole r{QStringLiteral("hx_h%1_%2_%3")
                    .arg(QCoreApplication::applicationPid())
                    .arg(counter.fetchAndAddRelaxed(1) + 1)
                    .arg(QRandomGenerator::global()->bounded(1 << 20)),
                QStringLiteral("pw%1").arg(QRandomGenerator::global()->generate())};
    install_.sql(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE %3")
                     .arg(r.name, r.password, group));
    roles_.push_back(r);
    return r;
  }

  // The user the history must name for the gateway's writes.
  QString writerUser() const { return OnPostgreSql() ? clerk_.name : kActing.account; }

  // Rows of the history (as the administrator reads it on PostgreSQL).
  QueryRows history(const QString& where) {
    gateway_.ReleaseResult();
    reader_.OpenQuery(
        QStringLiteral("SELECT TABLE_NAME, ROW_KEY, COLUMN_NAME, OLD_VALUE, NEW_VALUE,"
                       " OP, DB_USER, DESKTOP_ACCOUNT, PROGRAM, CHANGE_ID, CHANGED_AT"
                       " FROM HX_HISTORY WHERE ") +
        where + QStringLiteral(" ORDER BY HIST_ID"));
    const ResultLease lease(reader_);
    const ResultSet& r = reader_.SharedResult();
    QueryRows rows;
    for (int i = 0; i < r.recordCount(); ++i) {
      std::vector<std::optional<QString>> row;
      for (int k = 0; k < r.columnCount(); ++k) row.push_back(r.cell(i, k));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  QStringList columnsOf(const QString& table) {
    owner_.OpenQuery(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table));
    const ResultLease lease(owner_);
    QStringList names;
    for (const QString& n : owner_.SharedResult().columnNames()) names << n.toUpper();
    return names;
  }

  TempInstall install_;
  Gateway gateway_;
  Gateway reader_;
  Gateway owner_;  // the tables' owner, who made the database
  LoginRole clerk_;
  LoginRole admin_;
  std::vector<LoginRole> roles_;
};

// Each column of the record, changed by an UPDATE of its own, is one history row with the
// old and the new value, the user, the program and the database's time.
TEST_F(FieldHistory, EveryColumnOfTheRecordIsRecordedWithOldAndNewValue) {
  int changed = 0;
  for (const employee::RecordField& field : employee::RecordFields()) {
    const QString column = QString::fromLatin1(field.column);
    if (column == QLatin1String("EMP_NO")) continue;
    SCOPED_TRACE(qPrintable(column));
    // Widths differ: a value short enough for the narrowest (STATUS_CODE).
    const QString before = QStringLiteral("1");
    const QString after = QStringLiteral("2");
    install_.sql(
        QStringLiteral("UPDATE HXM01 SET %1 = '%2' WHERE EMP_NO = '010001'").arg(column, before));
    ASSERT_TRUE(gateway_.ExecuteStatement(
        QStringLiteral("UPDATE HXM01 SET %1 = '%2' WHERE EMP_NO = '010001'").arg(column, after)));
    const QueryRows rows =
        history(QStringLiteral("COLUMN_NAME = '%1' AND DB_USER = '%2'").arg(column, writerUser()));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], QStringLiteral("HXM01"));
    EXPECT_EQ(rows[0][1], QStringLiteral("01|010001"));
    EXPECT_EQ(rows[0][3], before);
    EXPECT_EQ(rows[0][4], after);
    EXPECT_EQ(rows[0][5], QStringLiteral("U"));
    if (OnPostgreSql()) {
      EXPECT_EQ(rows[0][7], std::nullopt);
    } else {
      EXPECT_EQ(rows[0][7], kActing.desktopAccount);
    }
    EXPECT_EQ(rows[0][8], kActing.program);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$)"))
                    .match(rows[0][10].value_or(QString()))
                    .hasMatch())
        << qPrintable(rows[0][10].value_or("NULL"));
    ++changed;
  }
  EXPECT_EQ(changed, static_cast<int>(employee::RecordFields().size()));
  // Only what changed: setting a column to its own value writes nothing.
  const size_t before = history(QStringLiteral("1 = 1")).size();
  ASSERT_TRUE(gateway_.ExecuteStatement(
      QStringLiteral("UPDATE HXM01 SET NAME_CHI = NAME_CHI WHERE EMP_NO = '010001'")));
  EXPECT_EQ(history(QStringLiteral("1 = 1")).size(), before);
}

// One statement's rows share a change ID; two statements have two.
TEST_F(FieldHistory, OneStatementIsOneChange) {
  ASSERT_TRUE(gateway_.ExecuteStatement(
      QStringLiteral("UPDATE HXM01 SET NAME_ENG = 'A', REMK = 'B' WHERE EMP_NO = '010001'")));
  ASSERT_TRUE(gateway_.ExecuteStatement(
      QStringLiteral("UPDATE HXM01 SET NAME_ENG = 'C' WHERE EMP_NO = '010001'")));
  const QueryRows rows = history(QStringLiteral("DB_USER = '%1'").arg(writerUser()));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][9], rows[1][9]);
  EXPECT_NE(rows[1][9], rows[2][9]);
}

// An insert and a delete on every audited table: a row per value, the old one for a delete.
TEST_F(FieldHistory, InsertAndDeleteAreRecordedWithEveryValue) {
  const char* const tables[] = {"PMC01", "PMT01", "PMT03", "PMT04", "PMT05", "PMT06",
                                "HXC01", "HXC03", "HXC04", "HXC06", "HXC08", "HXC09",
                                "HXC10", "HXC11", "HXM01", "HXT02"};
  // The clerk may write only employees; the administrator writes the rest.
  for (const char* name : tables) {
    const QString table = QString::fromLatin1(name);
    SCOPED_TRACE(name);
    Gateway& writer = table == QLatin1String("HXM01") ? gateway_ : reader_;
    reader_.SetActingUser(kActing);
    const QStringList columns = columnsOf(table);
    ASSERT_FALSE(columns.isEmpty());
    QStringList values;
    for (int i = 0; i < columns.size(); ++i) values << QStringLiteral("'9'");
    if (OnPostgreSql() && table == QLatin1String("HXT02")) {
      // No role but the owner writes personnel changes.
      install_.sql(QStringLiteral("INSERT INTO HXT02 (%1) VALUES (%2); DELETE FROM HXT02")
                       .arg(columns.join(u','), values.join(u',')));
    } else {
      ASSERT_TRUE(writer.ExecuteStatement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                              .arg(table, columns.join(u','), values.join(u','))));
      ASSERT_TRUE(writer.ExecuteStatement(
          QStringLiteral("DELETE FROM %1 WHERE %2 = '9'").arg(table, columns.first())));
    }
    const QueryRows rows =
        history(QStringLiteral("TABLE_NAME = '%1' AND ROW_KEY LIKE '9%'").arg(table));
    ASSERT_EQ(rows.size(), 2u * static_cast<size_t>(columns.size()));
    for (qsizetype i = 0; i < columns.size(); ++i) {
      const auto& inserted = rows[static_cast<size_t>(i)];
      const auto& deleted = rows[static_cast<size_t>(i + columns.size())];
      EXPECT_EQ(inserted[2], columns[i]);
      EXPECT_EQ(inserted[3], std::nullopt);
      EXPECT_EQ(inserted[4], QStringLiteral("9"));
      EXPECT_EQ(inserted[5], QStringLiteral("I"));
      EXPECT_EQ(deleted[2], columns[i]);
      EXPECT_EQ(deleted[3], QStringLiteral("9"));
      EXPECT_EQ(deleted[4], std::nullopt);
      EXPECT_EQ(deleted[5], QStringLiteral("D"));
    }
  }
  const HistoryVerification v = VerifyHistory(reader_);
  EXPECT_EQ(v.firstBroken, std::nullopt);
  EXPECT_EQ(v.unsealed, 0);
}

// A statement typed into sqlite3 or psql, past every program, is recorded all the same;
// on SQLite without a user, and sealed by the next program write.
TEST_F(FieldHistory, HandTypedStatementIsRecorded) {
  ASSERT_EQ(
      QProcess::execute(QStringLiteral("sh"),
                        {QStringLiteral("-c"),
                         install_.shellCommand(QStringLiteral(
                             "UPDATE HXM01 SET NAME_ENG = 'by hand' WHERE EMP_NO = '020001'"))}),
      0);
  const QueryRows rows = history(QStringLiteral("NEW_VALUE = 'by hand'"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], QStringLiteral("02|020001"));
  EXPECT_EQ(rows[0][3], std::nullopt);
  if (OnPostgreSql()) {
    EXPECT_EQ(rows[0][6], TestAccount());
    EXPECT_EQ(rows[0][8], QStringLiteral("psql"));
  } else {
    EXPECT_EQ(rows[0][6], std::nullopt);
    EXPECT_EQ(rows[0][8], std::nullopt);
    EXPECT_GT(VerifyHistory(reader_).unsealed, 1);  // the fixture's inserts too
    ASSERT_TRUE(gateway_.ExecuteStatement(
        QStringLiteral("UPDATE HXM01 SET REMK = 'x' WHERE EMP_NO = '010001'")));
  }
  const HistoryVerification v = VerifyHistory(reader_);
  EXPECT_EQ(v.firstBroken, std::nullopt);
  EXPECT_EQ(v.unsealed, 0);
  EXPECT_EQ(v.lastHash.size(), 64);
}

// Nobody changes or deletes history: SQLite's triggers abort it, PostgreSQL refuses the
// clerk and the administrator alike.
TEST_F(FieldHistory, HistoryRowsCannotBeChangedOrDeleted) {
  ASSERT_TRUE(gateway_.ExecuteStatement(
      QStringLiteral("UPDATE HXM01 SET NAME_ENG = 'A' WHERE EMP_NO = '010001'")));
  const char* const statements[] = {
      "UPDATE HX_HISTORY SET NEW_VALUE = 'B'",
      "UPDATE HX_HISTORY SET ROW_HASH = NULL, PREV_HASH = NULL",
      "DELETE FROM HX_HISTORY",
      "INSERT INTO HX_HISTORY (CHANGE_ID, TABLE_NAME, ROW_KEY, COLUMN_NAME, OP, CHANGED_AT, "
      "ROW_HASH) VALUES (1, 'HXM01', '01|010001', 'NAME_ENG', 'U', '2020-01-01 00:00:00.000', "
      "'00')",
  };
  for (Gateway* g : {&gateway_, &reader_}) {
    for (const char* sql : statements) {
      SCOPED_TRACE(sql);
      try {
        g->ExecuteStatement(QString::fromLatin1(sql));
        ADD_FAILURE() << "carried out";
      } catch (const DatabaseError& e) {
        if (OnPostgreSql()) {
          EXPECT_TRUE(e.message().contains(QLatin1String("permission denied")))
              << qPrintable(e.message());
        } else {
          EXPECT_TRUE(e.message().contains(QStringLiteral("異動紀錄"))) << qPrintable(e.message());
        }
      }
    }
  }
  EXPECT_EQ(history(QStringLiteral("NEW_VALUE = 'B'")).size(), 0u);
  EXPECT_EQ(VerifyHistory(reader_).firstBroken, std::nullopt);
}

// A clerk reads only the history of the branches of the suite users the login is mapped to
// (and of the code tables).
TEST_F(FieldHistory, ClerkReadsOnlyTheirBranchesHistory) {
  if (!OnPostgreSql()) GTEST_SKIP() << "the file's permissions are SQLite's only wall";
  install_.sql(QStringLiteral("INSERT INTO HXC10 (SEX_TYPE, SEX_TYPE_DESC) VALUES ('1', '男')"));
  ASSERT_TRUE(gateway_.ExecuteStatement(QStringLiteral("UPDATE HXM01 SET NAME_ENG = 'A'")));
  gateway_.OpenQuery(
      QStringLiteral("SELECT DISTINCT TABLE_NAME, ROW_KEY FROM HX_HISTORY ORDER BY 1, 2"));
  const ResultLease lease(gateway_);
  const ResultSet& r = gateway_.SharedResult();
  QStringList seen;
  for (int i = 0; i < r.recordCount(); ++i) seen << *r.cell(i, 0) + u' ' + *r.cell(i, 1);
  EXPECT_EQ(seen, QStringList({QStringLiteral("HXC10 1"), QStringLiteral("HXM01 01|010001")}));
}

// Edits made around the triggers, in the file itself: the verification names the first row
// that no longer fits.
TEST_F(FieldHistory, EditInTheFileIsFoundByTheVerification) {
  for (int i = 1; i <= 4; ++i) {
    ASSERT_TRUE(gateway_.ExecuteStatement(
        QStringLiteral("UPDATE HXM01 SET NAME_ENG = 'N%1' WHERE EMP_NO = '010001'").arg(i)));
  }
  if (OnPostgreSql()) {
    // Past the grants, as a superuser could (or a role administrator, who may make itself
    // hx_history's member).
    install_.sql(
        QStringLiteral("GRANT hx_history TO CURRENT_USER; SET ROLE hx_history;"
                       " UPDATE HX_HISTORY SET NEW_VALUE = 'forged' WHERE NEW_VALUE = 'N2';"
                       " RESET ROLE; REVOKE hx_history FROM CURRENT_USER"));
    const QueryRows forged = history(QStringLiteral("NEW_VALUE = 'forged'"));
    ASSERT_EQ(forged.size(), 1u);
    reader_.OpenQuery(QStringLiteral("SELECT HIST_ID FROM HX_HISTORY WHERE NEW_VALUE = 'forged'"));
    const qint64 id = reader_.SharedResult().cell(0, 0).value_or("0").toLongLong();
    reader_.ReleaseResult();
    EXPECT_EQ(VerifyHistory(reader_).firstBroken, id);
    return;
  }
  gateway_.CloseConnection();
  const QueryRows ids =
      QuerySqlite(install_.dbPath(), QStringLiteral("SELECT HIST_ID FROM HX_HISTORY WHERE "
                                                    "NEW_VALUE = 'N2'"));
  ASSERT_EQ(ids.size(), 1u);
  const qint64 target = ids[0][0]->toLongLong();
  const struct {
    const char* edit;
    qint64 broken;  // relative to the edited row
  } cases[] = {
      {"UPDATE HX_HISTORY SET NEW_VALUE = 'forged' WHERE HIST_ID = %1", 0},
      {"UPDATE HX_HISTORY SET DB_USER = 'someone' WHERE HIST_ID = %1", 0},
      {"UPDATE HX_HISTORY SET CHANGED_AT = '2000-01-01 00:00:00.000' WHERE HIST_ID = %1", 0},
      {"DELETE FROM HX_HISTORY WHERE HIST_ID = %1", 1},
      {"UPDATE HX_HISTORY SET ROW_HASH = NULL, PREV_HASH = NULL WHERE HIST_ID = %1", 1},
  };
  const QString pristine = install_.root() + QStringLiteral("/pristine.db");
  RunSqlite(install_.dbPath(), QStringLiteral("VACUUM INTO '%1'").arg(pristine));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    const QString copy = install_.root() + QStringLiteral("/edited.db");
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(pristine, copy));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(copy.toUtf8().constData(), &db), SQLITE_OK);
    const QByteArray sql = QStringLiteral(
                               "DROP TRIGGER HX_HISTORY_KEEP_VALUES; DROP TRIGGER "
                               "HX_HISTORY_KEEP_ROWS; ")
                               .toUtf8() +
                           QString::fromLatin1(c.edit).arg(target).toUtf8();
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    Gateway g;
    g.OpenDirect(SqliteConnectionString(copy));
    const HistoryVerification v = VerifyHistory(g);
    EXPECT_EQ(v.firstBroken, target + c.broken);
  }
  Gateway g;
  g.OpenDirect(SqliteConnectionString(pristine));
  EXPECT_EQ(VerifyHistory(g).firstBroken, std::nullopt);
}

// Killed while it saves, again and again: what is stored and what the history says agree,
// and the chain holds.
TEST_F(FieldHistory, KilledSaveLeavesTheChangeAndItsHistoryOrNeither) {
  const QString connection =
      OnPostgreSql() ? WithCredentials(install_.connectionString(), clerk_.name, clerk_.password)
                     : install_.connectionString();
  gateway_.CloseConnection();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves in a loop until killed.
      try {
        Gateway g;
        g.OpenDirect(connection);
        g.SetActingUser(kActing);
        for (int i = 1;; ++i) {
          g.ExecuteStatement(
              QStringLiteral("UPDATE HXM01 SET REMK = '%1-%2' WHERE EMP_NO = '010001'")
                  .arg(round)
                  .arg(i));
        }
      } catch (...) {
      }
      ::_exit(3);
    }
    ::usleep(static_cast<useconds_t>(200000 + QRandomGenerator::global()->bounded(300000)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself";

    reader_.CloseConnection();
    reader_.OpenDirect(
        OnPostgreSql() ? WithCredentials(install_.connectionString(), admin_.name, admin_.password)
                       : install_.connectionString());
    const QString stored =
        QueryValue(reader_, QStringLiteral("SELECT REMK FROM HXM01 WHERE EMP_NO = '010001'"));
    const QueryRows rows =
        history(QStringLiteral("COLUMN_NAME = 'REMK' AND NEW_VALUE LIKE '%1-%'").arg(round));
    ASSERT_FALSE(rows.empty()) << "no save got through";
    // Every save is in the history, in order, and the last one is what is stored.
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i][4], QStringLiteral("%1-%2").arg(round).arg(i + 1));
    }
    EXPECT_EQ(rows.back()[4], stored);
    const HistoryVerification v = VerifyHistory(reader_);
    EXPECT_EQ(v.firstBroken, std::nullopt);
    EXPECT_EQ(v.unsealed, 0);
  }
}

}  // namespace
}  // namespace hx::test
