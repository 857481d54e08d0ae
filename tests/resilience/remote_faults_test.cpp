// The maintenance window in remote mode against a real application server (the program
// hx40210-server on 127.0.0.1): replies lost in transport, and a server that stops answering.
#include "data/database_error.h"
#include "data/error_text.h"
#include "data/query_helpers.h"
#include "data/remote_http.h"
#include "support/employee_fixture.h"
#include "support/free_port.h"
#include "support/test_pam.h"
#include "ui/remote_wait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <type_traits>

namespace hx::test {
namespace {

bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// What the transport does to one call.
enum class Fault {
  None,
  LoseReply,       // the server carries the call out; its reply never arrives
  NotSent,         // the request never reaches the server
  ConnectionLost,  // the connection breaks before the server sees the request
};

// The HTTP client with faults injected where the transport would fail, with the errors the
// transport raises.
class FaultyObject : public RemoteObject {
 public:
  using Plan = std::function<Fault(const QString& sql)>;
  // `replyLost` runs after a call whose reply is lost, before the error is raised.
  FaultyObject(std::unique_ptr<RemoteObject> real, Plan plan, std::function<void()> replyLost)
      : real_(std::move(real)), plan_(std::move(plan)), replyLost_(std::move(replyLost)) {}
  ResultSet Qry_Data(const QStringList& args) override {
    return Call(args, [&] { return real_->Qry_Data(args); });
  }
  bool proc_data(const QStringList& args) override {
    return Call(args, [&] { return real_->proc_data(args); });
  }

 private:
  template <typename F>
  std::invoke_result_t<F> Call(const QStringList& args, F&& call) {
    switch (plan_(args.last())) {
      case Fault::NotSent:
        throw DatabaseError(QStringLiteral("08001"), static_cast<qint32>(0x800A1000),
                            QStringLiteral("無法連接應用程式伺服器（Connection）"));
      case Fault::ConnectionLost:
        throw DatabaseError(QStringLiteral("08S01"), static_cast<qint32>(0x800A1001),
                            QStringLiteral("無法將要求送到應用程式伺服器（Write）"));
      case Fault::LoseReply: {
        call();
        if (replyLost_) replyLost_();
        throw DatabaseError(QStringLiteral("08S01"), static_cast<qint32>(0x800A1001),
                            QStringLiteral("應用程式伺服器中斷了連線（Read）"));
      }
      case Fault::None:
        break;
    }
    return call();
  }
  std::unique_ptr<RemoteObject> real_;
  Plan plan_;
  std::function<void()> replyLost_;
};

class FaultySpace : public RemoteSpace {
 public:
  FaultySpace(std::unique_ptr<RemoteSpace> real, FaultyObject::Plan plan,
              std::function<void()> replyLost)
      : real_(std::move(real)), plan_(std::move(plan)), replyLost_(std::move(replyLost)) {}
  void SetRequestKey(const QByteArray& key) override { real_->SetRequestKey(key); }
  void SetIdentity(const QString& userId, const QString& program) override {
    real_->SetIdentity(userId, program);
  }
  std::unique_ptr<RemoteObject> CreateObject(const QString& className,
                                             const QString& address) override {
    return std::make_unique<FaultyObject>(real_->CreateObject(className, address), plan_,
                                          replyLost_);
  }

 private:
  std::unique_ptr<RemoteSpace> real_;
  FaultyObject::Plan plan_;
  std::function<void()> replyLost_;
};

class RemoteFaults : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    // The clerk signs in to the server as the test account (the fixture maps it to A001),
    // through the tests' PAM service.
    SetSignInService(&signIns_);
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"ID_NO", "A123456789"}});
    AddEmployee(install_, "01", "010002", "李小華", "1", {{"ID_NO", "B223456789"}});
    install_.sql(QStringLiteral(
        "INSERT INTO FNC01 (PROG_ID, PROG_NAME) VALUES ('HX40210', '員工基本資料維護')"));
    // Signing key, no remote user key, the built-in factors, the request-authentication key.
    install_.writeFile(QStringLiteral("Report/Enc.rpt"),
                       "HX40210-test-key\r\n\r\n\r\n0123456789abcdef0123456789abcdef-faults\r\n");
    port_ = FreePort();
    startServer();
    // The read time-out is set short for the test; it normally follows the server's
    // statement time-out with a margin.
    install_.writeConnect(
        QStringLiteral("http://127.0.0.1:%1/#ReadTimeout=1500\r\n").arg(port_).toUtf8());
  }
  void startServer() {
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start(QStringLiteral(HX_SERVER_EXE),
                  {"--database", install_.connectionString(), "--key-file",
                   install_.root() + "/Report/Enc.rpt", "--port", QString::number(port_),
                   "--threads", "2", "--keep-alive", "3", "--plain-http", "--pam-service",
                   TestPamService::kService, "--pam-config-dir", pam_.configDir()});
    ASSERT_TRUE(server_.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      if (Listening(port_)) break;
      ASSERT_LT(waited.elapsed(), 15000) << "the server did not start";
      QTest::qWait(50);
    }
  }
  // Killed at once, as by a crash or a power cut: nothing of it answers any more.
  void killServer() {
    server_.kill();
    server_.waitForFinished(10000);
  }
  void TearDown() override {
    if (server_.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(server_.processId()), SIGCONT);
      server_.terminate();
      if (!server_.waitForFinished(10000)) server_.kill();
    }
    SetSignInService(nullptr);
    MaintenanceWindowTest::TearDown();
  }
  void injectFaults(FaultyObject::Plan plan, std::function<void()> replyLost = {}) {
    RemoteSpaceFactory http = HttpRemoteSpaceFactory();
    session_.gateway.SetRemoteSpaceFactory(
        [http, plan, replyLost] { return std::make_unique<FaultySpace>(http(), plan, replyLost); });
  }
  QLineEdit* field(const char* name) const { return Find<QLineEdit>(*form_, name); }

  const QString password_ = RandomTestPassword();
  TestPamService pam_{TestAccount(), password_};
  AccountSignIns signIns_{TestAccount(), password_};
  QProcess server_;
  int port_ = 0;
};

// A new employee whose INSERT reached the server but whose reply was lost is stored once,
// under the number tried: our own row is found before another number is tried.
TEST_F(RemoteFaults, ALostInsertReplyStoresThePersonOnce) {
  startWindow();
  const struct {
    const char* name;
    Fault fault;
    const char* idNo;
  } cases[] = {
      {"reply lost after the server stored the row", Fault::LoseReply, "Z100000001"},
      {"request never sent", Fault::NotSent, "Z100000002"},
      {"connection broken before the server saw it", Fault::ConnectionLost, "Z100000003"},
  };
  int stored = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    int faults = 0;
    injectFaults([&](const QString& sql) {
      if (faults == 0 && sql.contains(QLatin1String("insert INTO HXM01"))) {
        ++faults;
        return c.fault;
      }
      return Fault::None;
    });
    Find<QAction>(*form_, "mnuClear")->trigger();
    typeInto(field("txtNAME_CHI"), QStringLiteral("新人"));
    typeInto(field("txtID_NO"), QString::fromLatin1(c.idNo));
    Find<QAction>(*form_, "mnuSave")->trigger();
    EXPECT_EQ(faults, 1);
    const QString number = QStringLiteral("01%1").arg(++stored, 4, 10, QLatin1Char('0'));
    EXPECT_EQ(CountRows(install_, QStringLiteral("SELECT COUNT(*) FROM HXM01 WHERE ID_NO = '%1'")
                                      .arg(QString::fromLatin1(c.idNo))),
              1);
    EXPECT_EQ(StoredValue(install_, number, "ID_NO"), QString::fromLatin1(c.idNo));
    EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
    EXPECT_EQ(field("txtEMP_NO")->text(), number.mid(2));
  }
  EXPECT_EQ(CountRows(install_, QStringLiteral("SELECT COUNT(*) FROM HXM01")), 5);
  // A query whose connection broke is asked again without troubling the user.
  int faults = 0;
  messages_.clear();
  injectFaults([&](const QString&) { return faults++ == 0 ? Fault::ConnectionLost : Fault::None; });
  clickRow(2);
  EXPECT_GE(faults, 2);  // the failed call and its repeat
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(field("txtNAME_CHI")->text(), QStringLiteral("李小華"));
}

// A server that stops answering: the status line says what the window waits for at once,
// and the read time-out ends the wait with one box; the window goes on afterwards.
TEST_F(RemoteFaults, AHungServerIsWaitedForVisiblyAndNotForEver) {
  startWindow();
  QStringList statusDuringCalls;
  injectFaults([&](const QString&) {
    statusDuringCalls << form_->statusText();
    return Fault::None;
  });
  ASSERT_EQ(::kill(static_cast<pid_t>(server_.processId()), SIGSTOP), 0);
  QElapsedTimer timer;
  timer.start();
  clickRow(2);
  const qint64 waited = timer.elapsed();
  ::kill(static_cast<pid_t>(server_.processId()), SIGCONT);
  EXPECT_GE(waited, 1400);
  EXPECT_LT(waited, 15000);
  ASSERT_FALSE(statusDuringCalls.isEmpty());
  EXPECT_EQ(statusDuringCalls.front(), kWaitingForServer);
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text.section(u'\n', 0, 0),
            QStringLiteral("讀取員工資料失敗，畫面上的資料保持不變。"));
  EXPECT_EQ(messages_.shown()[0].text.section(u'\n', 1, 1), FirstLine(FailureKind::TimedOut));
  EXPECT_TRUE(messages_.shown()[0].text.contains(QStringLiteral("1500")));
  EXPECT_NE(form_->statusText(), kWaitingForServer);
  EXPECT_EQ(gridCurrentRow(), 0);
  EXPECT_EQ(field("txtNAME_CHI")->text(), QStringLiteral("王大明"));

  // Answering again: the next click works.
  clickRow(2);
  EXPECT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(field("txtNAME_CHI")->text(), QStringLiteral("李小華"));
  EXPECT_NE(form_->statusText(), kWaitingForServer);
}

// The server killed while it carries out a save, after it stored the row and before its reply
// left: the box says the outcome is unknown (never that nothing was stored), the edits stay,
// and once the server is back the next save finds out. A new employee is then stored once,
// under the number it got; a changed one holds the edits.
TEST_F(RemoteFaults, AServerKilledDuringASaveLeavesTheOutcomeToTheNextSave) {
  startWindow();
  const struct {
    const char* name;
    const char* statement;
    bool newEmployee;
  } cases[] = {
      {"a new employee", "insert INTO HXM01", true},
      {"a change", "UPDATE HXM01", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    int faults = 0;
    injectFaults(
        [&](const QString& sql) {
          if (faults == 0 && sql.contains(QLatin1String(c.statement))) {
            ++faults;
            return Fault::LoseReply;
          }
          return Fault::None;
        },
        [&] { killServer(); });
    const QString number = c.newEmployee ? QStringLiteral("010003") : QStringLiteral("010002");
    if (c.newEmployee) {
      Find<QAction>(*form_, "mnuClear")->trigger();
      typeInto(field("txtNAME_CHI"), QStringLiteral("新人"));
      typeInto(field("txtID_NO"), QStringLiteral("Z400000001"));
    } else {
      clickRow(2);
      typeInto(field("txtNAME_CHI"), QStringLiteral("李小華改"));
    }
    const QString name = field("txtNAME_CHI")->text();
    Find<QAction>(*form_, "mnuSave")->trigger();
    ASSERT_EQ(faults, 1);
    ASSERT_EQ(server_.state(), QProcess::NotRunning);
    ASSERT_EQ(messages_.shown().size(), 1u);
    EXPECT_EQ(messages_.shown()[0].text.section(u'\n', 0, 0),
              FirstLine(FailureKind::OutcomeUnknown));
    EXPECT_EQ(StoredValue(install_, number, "NAME_CHI"), name);  // it was stored
    EXPECT_NE(form_->statusText(), QStringLiteral("存檔完畢！"));
    EXPECT_EQ(form_->IsDirty(), 1);
    EXPECT_EQ(field("txtEMP_NO")->text(), c.newEmployee ? QString() : number.mid(2));
    EXPECT_EQ(field("txtNAME_CHI")->text(), name);

    startServer();
    Find<QAction>(*form_, "mnuSave")->trigger();
    EXPECT_EQ(messages_.shown().size(), 1u) << qPrintable(messages_.shown().back().text);
    EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
    EXPECT_EQ(field("txtEMP_NO")->text(), number.mid(2));
    EXPECT_EQ(StoredValue(install_, number, "NAME_CHI"), name);
    EXPECT_EQ(CountRows(install_, QStringLiteral("SELECT COUNT(*) FROM HXM01")), 3);
  }
}

}  // namespace
}  // namespace hx::test
