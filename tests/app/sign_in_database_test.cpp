// Signing in to a PostgreSQL server that asks for passwords, and the grants of the group
// roles, on the HX_TEST_PG cluster (scripts/test-postgresql.sh). Each test makes login
// roles of its own and drops them afterwards.
#include "app/startup.h"
#include "common/wipe.h"
#include "data/connection.h"
#include "data/query_helpers.h"
#include "support/scripted_messages.h"
#include "support/scripted_sign_ins.h"
#include "support/test_db.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace hx {
namespace {

using test::ScriptedMessages;
using test::ScriptedSignIns;
using test::TempInstall;

// What the process writes to stderr meanwhile.
class StderrCapture {
 public:
  StderrCapture() {
    file_.open();
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_.handle(), STDERR_FILENO);
  }
  ~StderrCapture() { restore(); }
  QByteArray text() {
    restore();
    QFile f(file_.fileName());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  QTemporaryFile file_;
  int saved_ = -1;
};

QByteArray ProcFile(const char* path) {
  QFile f(QString::fromLatin1(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString RandomHex(int bytes) {
  QString out;
  for (int i = 0; i < bytes; ++i) {
    out +=
        QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(256), 2, 16, QLatin1Char('0'));
  }
  return out;
}

struct LoginRole {
  QString name;
  QString password;
};

class SignInOnPostgreSql : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::OnPostgreSql()) GTEST_SKIP() << "needs HX_TEST_PG (scripts/test-postgresql.sh)";
    install_.sql(QStringLiteral(
        "INSERT INTO HXM00 (BRANCH) VALUES ('01');"
        "INSERT INTO PMC01 (USER_ID) VALUES ('A001'), ('B002');"
        "INSERT INTO PMT03 (USER_ID, GROUP_ID) VALUES ('A001', 'G1'), ('B002', 'G1');"
        "INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'HX40210');"));
    session_.installFolder = install_.binDir();
    session_.onRunEnded = [this](int status) { ended_.push_back(status); };
  }
  void TearDown() override {
    ShutdownStep(session_, kExitNormal);
    for (const LoginRole& r : roles_) {
      install_.sql(QStringLiteral("REVOKE ALL ON DATABASE \"%1\" FROM %2;"
                                  "REVOKE ALL ON SCHEMA public FROM %2; DROP ROLE %2")
                       .arg(install_.databaseName(), r.name));
    }
  }

  // A login role with a password of its own, in `group` unless that is empty.
  LoginRole makeRole(const QString& group) {
    static QAtomicInt counter;
    LoginRole r{QStringLiteral("hx_t%1_%2_%3")
                    .arg(QCoreApplication::applicationPid())
                    .arg(counter.fetchAndAddRelaxed(1) + 1)
                    .arg(RandomHex(3)),
                // A password the connection string must quote.
                RandomHex(12) + QStringLiteral(";}x")};
    QString sql = QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(r.name, r.password);
    if (!group.isEmpty()) sql += QStringLiteral(" IN ROLE ") + group;
    install_.sql(sql);
    roles_.push_back(r);
    return r;
  }

  // connect.TXT as a site without a shared password writes it: no Uid, no Pwd.
  QString connectWithoutPassword() const {
    QString cs = install_.connectionString();
    cs.remove(QRegularExpression(QStringLiteral(";Uid=[^;]*;Pwd=.*$")));
    EXPECT_FALSE(cs.contains(QStringLiteral("Pwd"), Qt::CaseInsensitive));
    install_.writeConnect((cs + QStringLiteral("\r\n")).toUtf8());
    return cs;
  }

  QString asRole(const LoginRole& r) const {
    return WithCredentials(install_.connectionString(), r.name, r.password);
  }

  ScriptedMessages messages_;
  ScriptedSignIns signIns_;
  TempInstall install_;
  AppSession session_;
  std::vector<int> ended_;
  std::vector<LoginRole> roles_;
};

TEST_F(SignInOnPostgreSql, WithoutAUserTheDriverSignsInAsTheDesktopAccount) {
  const QString cs = connectWithoutPassword();
  try {
    OpenConnection(cs + QStringLiteral(";Pwd=not-the-password"));
    FAIL() << "a wrong password was accepted";
  } catch (const DatabaseError& e) {
    EXPECT_TRUE(RefusesSignIn(e)) << qPrintable(e.message());
    EXPECT_TRUE(e.message().contains(QStringLiteral("\"%1\"").arg(DesktopAccount())))
        << qPrintable(e.message());
  }
}

TEST_F(SignInOnPostgreSql, ThePasswordAskedForIsTypedInTheDialogAndNeverShown) {
  const LoginRole clerk = makeRole(QStringLiteral("hx_clerk"));
  install_.sql(QStringLiteral("INSERT INTO PMT06 (LOGIN_NAME, USER_ID) VALUES ('%1', 'A001')")
                   .arg(clerk.name));
  const QString cs = connectWithoutPassword();
  signIns_.typeNext(clerk.name, QStringLiteral("wrong-") + clerk.password);
  signIns_.typeNext(clerk.name, clerk.password);

  StderrCapture err;
  ASSERT_TRUE(RunStartup(session_, QStringLiteral("A001 X 01 Y")));
  const QByteArray logged = err.text();
  EXPECT_TRUE(messages_.shown().empty());

  ASSERT_EQ(signIns_.asked().size(), 2u);
  // Without a user in connect.TXT the driver would sign in as the desktop account.
  EXPECT_EQ(signIns_.asked()[0].user, DesktopAccount());
  EXPECT_TRUE(signIns_.asked()[0].server.endsWith(QLatin1Char('/') + install_.databaseName()))
      << qPrintable(signIns_.asked()[0].server);
  EXPECT_TRUE(signIns_.asked()[0].notice.isEmpty());
  EXPECT_EQ(signIns_.asked()[1].user, clerk.name);
  EXPECT_EQ(signIns_.asked()[1].notice, QStringLiteral("帳號或密碼錯誤，請再輸入一次。"));

  // The database knows the person.
  EXPECT_EQ(QueryValue(session_.gateway, QStringLiteral("select session_user")), clerk.name);
  EXPECT_EQ(session_.ConnectionString, cs);

  // The query window connects again without asking.
  ASSERT_TRUE(ConnectDatabase(session_));
  EXPECT_EQ(signIns_.asked().size(), 2u);
  EXPECT_EQ(QueryValue(session_.gateway, QStringLiteral("select session_user")), clerk.name);

  // Nowhere to be read: not on stderr, not in the process's command line or environment.
  const QByteArray secret = clerk.password.toUtf8();
  EXPECT_FALSE(logged.contains(secret)) << logged.constData();
  EXPECT_FALSE(ProcFile("/proc/self/cmdline").contains(secret));
  EXPECT_FALSE(ProcFile("/proc/self/environ").contains(secret));
  QFile setting(install_.appFolder() + QStringLiteral("connect.TXT"));
  ASSERT_TRUE(setting.open(QIODevice::ReadOnly));
  EXPECT_FALSE(setting.readAll().contains(secret));

  ShutdownStep(session_, kExitNormal);
  EXPECT_FALSE(session_.signIn.credentials.has_value());
}

TEST_F(SignInOnPostgreSql, WrongPasswordsEndTheRunAfterTheThirdAndCancelEndsItSilently) {
  const LoginRole clerk = makeRole(QStringLiteral("hx_clerk"));
  connectWithoutPassword();
  for (int i = 0; i < kSignInAttempts; ++i) signIns_.typeNext(clerk.name, QStringLiteral("nope"));
  EXPECT_FALSE(RunStartup(session_, QStringLiteral("A001 X 01 Y")));
  EXPECT_EQ(signIns_.asked().size(), static_cast<size_t>(kSignInAttempts));
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("帳號或密碼錯誤，無法登入資料庫！"));
  EXPECT_EQ(messages_.shown()[0].icon, MessageIcon::Error);
  EXPECT_EQ(ended_, std::vector<int>{kExitFailed});

  messages_.clear();
  ended_.clear();
  signIns_.cancelNext();
  EXPECT_FALSE(RunStartup(session_, QStringLiteral("A001 X 01 Y")));
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(ended_, std::vector<int>{kExitFailed});
}

TEST_F(SignInOnPostgreSql, TheUserIdMustBeOneOfTheSignedInRolesUsers) {
  const LoginRole clerk = makeRole(QStringLiteral("hx_clerk"));
  const LoginRole other = makeRole(QStringLiteral("hx_clerk"));
  // The clerk is A001; B002 is the other role's.
  install_.sql(QStringLiteral("INSERT INTO PMT06 (LOGIN_NAME, USER_ID) VALUES ('%1', 'A001'),"
                              " ('%2', 'B002')")
                   .arg(clerk.name, other.name));
  connectWithoutPassword();
  signIns_.typeNext(clerk.name, clerk.password);
  EXPECT_FALSE(RunStartup(session_, QStringLiteral("B002 X 01 Y")));
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("登入帳號與使用者代號不符"));
  EXPECT_EQ(messages_.shown()[0].title, QStringLiteral("檢查"));
  EXPECT_EQ(ended_, std::vector<int>{kExitFailed});
  EXPECT_EQ(session_.gateway.DbConnection(), nullptr);
}

TEST_F(SignInOnPostgreSql, ASharedPasswordStillWorksAndIsToldWithoutThePassword) {
  test::MapTestAccount(install_, {"A001"});
  install_.writeConnect((install_.connectionString() + QStringLiteral("\r\n")).toUtf8());
  StderrCapture err;
  ASSERT_TRUE(RunStartup(session_, QStringLiteral("A001 X 01 Y")));
  ASSERT_TRUE(ConnectDatabase(session_));  // told once a run
  const QString logged = QString::fromUtf8(err.text());
  EXPECT_TRUE(signIns_.asked().empty());
  EXPECT_EQ(logged.count(QStringLiteral("共用的資料庫密碼")), 1) << qPrintable(logged);
  EXPECT_TRUE(logged.contains(test::TestAccount())) << qPrintable(logged);
  const QString password = *ConnectionAttribute(install_.connectionString(), QLatin1String("Pwd"));
  EXPECT_FALSE(logged.contains(password)) << qPrintable(logged);
}

// What each group role may do, as the database decides it.
TEST_F(SignInOnPostgreSql, EachGroupRoleHoldsOnlyWhatItsProgramsUse) {
  install_.sql(QStringLiteral(
      "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI, STATUS_CODE)"
      " VALUES ('01', '010001', '王大明', '1');"
      "INSERT INTO HXT03 (BRANCH, EMP_NO, SAL_YM) VALUES ('01', '010001', '202401')"));
  const LoginRole reader = makeRole(QStringLiteral("hx_reader"));
  const LoginRole clerk = makeRole(QStringLiteral("hx_clerk"));
  const LoginRole admin = makeRole(QStringLiteral("hx_admin"));
  const LoginRole server = makeRole(QStringLiteral("hx_server"));
  // In no group, but let in and shown the schema (another program's role): the tables
  // themselves refuse it.
  const LoginRole stranger = makeRole(QString());
  install_.sql(QStringLiteral("GRANT CONNECT ON DATABASE \"%1\" TO %2;"
                              "GRANT USAGE ON SCHEMA public TO %2")
                   .arg(install_.databaseName(), stranger.name));

  const QString readEmployee = QStringLiteral("SELECT COUNT(*) FROM HXM01 WHERE BRANCH='01'");
  const QString addEmployee = QStringLiteral(
      "INSERT INTO HXM01 (BRANCH, EMP_NO, NAME_CHI, STATUS_CODE) VALUES ('01', '01%1', 'x', '1')");
  const QString changeEmployee =
      QStringLiteral("UPDATE HXM01 SET NAME_CHI='王大明' WHERE BRANCH='01' AND EMP_NO='010001'");
  const QString removeEmployee =
      QStringLiteral("DELETE FROM HXM01 WHERE BRANCH='01' AND EMP_NO='01%1'");
  const QString guardCount =
      QStringLiteral("select COUNT(*) from HXT03 where BRANCH='01' AND EMP_NO='010001'");
  const QString salary = QStringLiteral("SELECT SAL_YM FROM HXT03");
  const QString mapSelf =
      QStringLiteral("INSERT INTO PMT06 (LOGIN_NAME, USER_ID) VALUES (session_user, 'Z%1')");
  const QString editCode = QStringLiteral("UPDATE HXC08 SET JOB_TITLE_DESC='x' WHERE 1=0");
  const QString nonce = QStringLiteral("INSERT INTO HX_NONCE (NONCE, SEEN_AT) VALUES ('n%1', 0)");
  // The access log: written through its function only, read by administrators only.
  const QString logAccess = QStringLiteral(
      "SELECT hx_log_access('A001', 'HX40210', 'shown', '01', ARRAY['010001']::varchar[], NULL)");
  const QString insertAccess = QStringLiteral(
      "INSERT INTO HX_ACCESS (AT, ACTION, EMP_NO) VALUES ('2024-01-01 00:00:00.000', 'shown', "
      "'010001')");
  const QString eraseAccess = QStringLiteral("DELETE FROM HX_ACCESS");
  const QString readAccess = QStringLiteral("SELECT COUNT(*) FROM HX_ACCESS");

  const struct {
    const LoginRole& role;
    const char* name;
    bool read, write, guard, salary, mapSelf, editCode, nonce, readLog;
  } cases[] = {
      {stranger, "no group", false, false, false, false, false, false, false, false},
      {reader, "hx_reader", true, false, false, false, false, false, false, false},
      {clerk, "hx_clerk", true, true, true, false, false, false, false, false},
      {admin, "hx_admin", true, true, true, false, true, true, false, true},
      {server, "hx_server", true, true, true, false, false, true, true, false},
  };
  int serial = 100;
  for (const auto& c : cases) {
    Gateway gw;
    gw.OpenDirect(asRole(c.role));
    auto allowed = [&](const QString& sql) {
      try {
        if (sql.startsWith(QLatin1String("SELECT")) || sql.startsWith(QLatin1String("select"))) {
          gw.OpenQuery(sql);
          gw.ReleaseResult();
        } else {
          gw.ExecuteStatement(sql);
        }
        return true;
      } catch (const DatabaseError& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("42501"))
            << c.name << ": " << qPrintable(e.message());
        EXPECT_TRUE(e.message().contains(QStringLiteral("permission denied")))
            << qPrintable(e.message());
        return false;
      }
    };
    const QString id = QString::number(++serial);
    EXPECT_EQ(allowed(readEmployee), c.read) << c.name;
    EXPECT_EQ(allowed(addEmployee.arg(id + QStringLiteral("0"))), c.write) << c.name;
    EXPECT_EQ(allowed(changeEmployee), c.write) << c.name;
    EXPECT_EQ(allowed(removeEmployee.arg(id + QStringLiteral("0"))), c.write) << c.name;
    EXPECT_EQ(allowed(guardCount), c.guard) << c.name;
    EXPECT_EQ(allowed(salary), c.salary) << c.name;
    EXPECT_EQ(allowed(mapSelf.arg(id)), c.mapSelf) << c.name;
    EXPECT_EQ(allowed(editCode), c.editCode) << c.name;
    EXPECT_EQ(allowed(nonce.arg(id)), c.nonce) << c.name;
    EXPECT_EQ(allowed(logAccess), c.read) << c.name;
    EXPECT_FALSE(allowed(insertAccess)) << c.name;
    EXPECT_FALSE(allowed(eraseAccess)) << c.name;
    EXPECT_EQ(allowed(readAccess), c.readLog) << c.name;
    gw.CloseConnection();
  }
  // Each row names the login that wrote it, whatever the suite user given.
  const test::QueryRows logged =
      install_.query(QStringLiteral("SELECT DB_USER FROM HX_ACCESS ORDER BY ACCESS_ID"));
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0][0], reader.name);
  EXPECT_EQ(logged[3][0], server.name);

  // In no group at all, a login cannot even connect: PUBLIC holds nothing.
  const LoginRole nobody = makeRole(QString());
  try {
    OpenConnection(asRole(nobody));
    ADD_FAILURE() << "a role in no group connected";
  } catch (const DatabaseError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("permission denied for database")))
        << qPrintable(e.message());
  }
}

}  // namespace
}  // namespace hx
