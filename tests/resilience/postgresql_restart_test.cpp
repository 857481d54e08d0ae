// The maintenance window on PostgreSQL while its server is stopped and started: a throwaway
// cluster of the test's own (initdb, pg_ctl), on 127.0.0.1 and a free port.
#include "data/error_text.h"
#include "data/query_helpers.h"
#include "query/frm_hx40211.h"
#include "support/employee_fixture.h"
#include "support/free_port.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace hx::test {
namespace {

// Runs a program of the server as the postgres user when the test runs as root (initdb and
// the server refuse root). Its output goes to `log`.
bool RunPg(const QString& program, const QStringList& args, const QString& log) {
  QProcess p;
  p.setStandardOutputFile(log, QIODevice::Append);
  p.setStandardErrorFile(log, QIODevice::Append);
  if (::geteuid() == 0) {
    p.start(QStringLiteral("runuser"), QStringList{"-u", "postgres", "--", program} + args);
  } else {
    p.start(program, args);
  }
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One cluster for the process, made on first use and removed when the process ends.
class Cluster {
 public:
  static Cluster& Get() {
    static Cluster cluster;
    return cluster;
  }
  const QString& unavailable() const { return unavailable_; }
  bool start() {
    return RunPg(bin_ + "/pg_ctl",
                 {"-D", data(), "-l", dir_.path() + "/server.log", "-w", "-t", "30", "-o",
                  QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 -k %2 -c fsync=off")
                      .arg(port_)
                      .arg(dir_.path()),
                  "start"},
                 log());
  }
  bool stop() { return RunPg(bin_ + "/pg_ctl", {"-D", data(), "-m", "fast", "-w", "stop"}, log()); }
  QString settings() const {
    return QStringLiteral("host=127.0.0.1 port=%1 user=hx_test password=unused").arg(port_);
  }
  ~Cluster() {
    if (unavailable_.isEmpty()) {
      RunPg(bin_ + "/pg_ctl", {"-D", data(), "-m", "immediate", "-w", "stop"}, log());
    }
  }

 private:
  Cluster() {
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& v : versions) {
      if (QFile::exists("/usr/lib/postgresql/" + v + "/bin/initdb")) {
        bin_ = "/usr/lib/postgresql/" + v + "/bin";
      }
    }
    if (bin_.isEmpty()) {
      unavailable_ = QStringLiteral("no PostgreSQL server installed");
      return;
    }
    if (QProcess::execute(QStringLiteral("odbcinst"), {"-q", "-d", "-n", "PostgreSQL Unicode"}) !=
        0) {
      unavailable_ = QStringLiteral("no ODBC driver \"PostgreSQL Unicode\"");
      return;
    }
    if (::geteuid() == 0) {
      QProcess::execute(QStringLiteral("chown"), {"postgres:", dir_.path()});
    }
    port_ = FreePort();
    if (!RunPg(bin_ + "/initdb",
               {"-D", data(), "-U", "hx_test", "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8"},
               log()) ||
        !start()) {
      QFile f(log());
      f.open(QIODevice::ReadOnly);
      unavailable_ = QStringLiteral("the cluster did not start: ") + QString::fromUtf8(f.readAll());
    }
  }
  QString data() const { return dir_.path() + "/data"; }
  QString log() const { return dir_.path() + "/pg.log"; }

  QTemporaryDir dir_{QDir::tempPath() + "/hx-restart-XXXXXX"};
  QString bin_;
  int port_ = 0;
  QString unavailable_;
};

// Before the fixture's installation is made: its database goes on our cluster.
struct OnOwnCluster {
  OnOwnCluster() {
    if (Cluster::Get().unavailable().isEmpty()) {
      qputenv("HX_TEST_PG", Cluster::Get().settings().toUtf8());
    }
  }
};

class PostgreSqlRestart : public OnOwnCluster, public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    if (!Cluster::Get().unavailable().isEmpty()) {
      GTEST_SKIP() << qPrintable(Cluster::Get().unavailable());
    }
    ASSERT_TRUE(OnPostgreSql());
    MaintenanceWindowTest::SetUp();
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"ID_NO", "A123456789"}});
    AddEmployee(install_, "01", "010002", "李小華", "1", {{"ID_NO", "B223456789"}});
  }
  void TearDown() override {
    if (!Cluster::Get().unavailable().isEmpty()) return;
    Cluster::Get().start();  // the installation drops its database there
    MaintenanceWindowTest::TearDown();
  }
  QLineEdit* name() const { return Find<QLineEdit>(*form_, "txtNAME_CHI"); }
  // A value as stored, through a connection of its own.
  QString stored(const QString& sql) {
    Gateway gw;
    gw.OpenDirect(install_.connectionString());
    return QueryValue(gw, sql);
  }
};

TEST_F(PostgreSqlRestart, TheWindowReconnectsByItselfAndSaysWhenTheDatabaseIsDown) {
  startWindow();
  form_->setQueryWindow([](frmHX40210& f) { return RunQueryWindow(f.session(), &f); });
  ASSERT_EQ(name()->text(), QStringLiteral("王大明"));

  // Restarted: the next action reconnects and works, without a box.
  ASSERT_TRUE(Cluster::Get().stop());
  ASSERT_TRUE(Cluster::Get().start());
  clickRow(2);
  EXPECT_TRUE(messages_.shown().empty()) << qPrintable(messages_.shown().front().text);
  EXPECT_EQ(name()->text(), QStringLiteral("李小華"));

  // Down: the Query command says so once; the window stays and the run goes on.
  ASSERT_TRUE(Cluster::Get().stop());
  form_->mnuQuery_Click();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text.section(u'\n', 1, 1), FirstLine(FailureKind::Unreachable));
  EXPECT_TRUE(ended_.empty());
  EXPECT_EQ(name()->text(), QStringLiteral("李小華"));

  // Still down: a save gives one box, and the edits stay as typed.
  messages_.clear();
  typeInto(name(), QStringLiteral("李小華改"));
  Find<QAction>(*form_, "mnuSave")->trigger();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text.section(u'\n', 0, 0),
            QStringLiteral("存檔失敗，資料未儲存，畫面上的資料保持不變。"));
  EXPECT_EQ(messages_.shown()[0].text.section(u'\n', 1, 1), FirstLine(FailureKind::Unreachable));
  EXPECT_EQ(name()->text(), QStringLiteral("李小華改"));
  EXPECT_EQ(form_->IsDirty(), 1);
  EXPECT_NE(form_->statusText(), QStringLiteral("存檔完畢！"));

  // Back up: the following action tries again, and the save goes through once.
  ASSERT_TRUE(Cluster::Get().start());
  Find<QAction>(*form_, "mnuSave")->trigger();
  EXPECT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(stored("SELECT NAME_CHI FROM HXM01 WHERE EMP_NO = '010002'"),
            QStringLiteral("李小華改"));
  EXPECT_EQ(stored("SELECT COUNT(*) FROM HXM01"), QStringLiteral("2"));
}

}  // namespace
}  // namespace hx::test
