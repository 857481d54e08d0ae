/*
 * Tests recording, applying and cancelling personnel actions against a real database. Record()
 * changes the employee at once when the date has come and otherwise stores a waiting row in HXT02,
 * which ApplyDue() carries out later; Cancel() removes a row and undoes its effect. The tests act
 * through a Gateway and check the tables through the install's own queries, so a wrong result
 * cannot hide behind the code that produced it. The last fixture repeats the work from several
 * threads at once, directly and through the application server.
 */
#include "actions/personnel_actions.h"
#include "data/database_error.h"
#include "data/gateway.h"
#include "data/signing.h"
#include "server/app_server.h"
#include "support/employee_fixture.h"
#include "support/test_authenticator.h"
#include "support/test_db.h"
#include "support/test_pam.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace hx::test {
namespace {

using namespace hx::actions;

// A fixed \"today\" decides which actions take effect at once: 10 March itself still does, 1 April
// waits.
const QDate kToday(2025, 3, 10);
// The refusal a clerk gets when the employee changed between reading and writing; the race test
// accepts it as one of the ways to lose.
const QString kStale = QStringLiteral("此員工的資料已被其他使用者變更，請重新整理");
const Clerk kClerk{QStringLiteral("A001"), QStringLiteral("01")};

// The HXM01 columns the actions change, NULL as "<null>".
QString Cell(const std::optional<QString>& v) { return v.value_or(QStringLiteral("<null>")); }

// Starts each test with one employee, 010001, with status 1, title 02 and type 1. The helpers
// below default to that employee, and of() counts on the title being 02.
class PersonnelActions : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEmployeeFixture(install_);
    // Reasons 1 and 3 exist; the refusal test relies on 7 being unknown.
    install_.sql(
        "INSERT INTO HXC13 (OFF_TYPE, OFF_TYPE_DESC) VALUES ('1', '自願離職'), ('3', '退休')");
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"JOB_TITLE", "02"}, {"EMP_TYPE", "1"}});
    gateway_.OpenDirect(install_.connectionString());
  }
  void TearDown() override { gateway_.ReleaseResult(); }

  // Reads the columns in a fixed order, which the tests index: 0 is the status, 2 the reason for
  // leaving. An unknown number gives an empty list, so indexing needs an employee that exists.
  QStringList master(const QString& empNo = "010001") {
    const QueryRows rows = install_.query(
        "SELECT STATUS_CODE, OFF_DATE, OFF_TYPE, JOB_TITLE, EMP_TYPE FROM HXM01 WHERE EMP_NO='" +
        empNo + "'");
    QStringList out;
    if (rows.empty()) return out;
    for (const auto& v : rows[0]) out << Cell(v);
    return out;
  }
  // Counts the rows of 010001 alone; `where` is pasted into the SQL as it stands.
  int changeRows(const QString& where = "1=1") {
    return CountRows(install_, "SELECT COUNT(*) FROM HXT02 WHERE EMP_NO='010001' AND " + where);
  }
  Outcome record(const Request& r, const QDate& today = kToday, const QString& empNo = "010001") {
    return Record(gateway_, empNo, r, today, kClerk);
  }
  static Request leave(const QString& date, const QString& reason = "1") {
    Request r;
    r.kind = Kind::Leave;
    r.date = date;
    r.offType = reason;
    return r;
  }
  // Fills in what the kind requires besides its date, so that a request passes unless a test
  // spoils it: an end date for unpaid leave, and title 01, which differs from the fixture's 02,
  // for a transfer or promotion.
  static Request of(Kind kind, const QString& date) {
    Request r;
    r.kind = kind;
    r.date = date;
    if (kind == Kind::UnpaidLeave) r.endDate = "20251231";
    if (kind == Kind::Transfer || kind == Kind::Promotion) r.jobTitle = "01";
    return r;
  }

  TempInstall install_;
  // Declared after install_, so it is destroyed first and its connection is gone before the
  // install it points at.
  Gateway gateway_;
};

// Eight digits are a Gregorian date, six or seven an ROC one: 1140310 is 114 + 1911 = 2025, and
// 990101 is 2010. 30 February is refused in both calendars, not moved on to March.
TEST(PersonnelActionDates, RocAndGregorianEntry) {
  const struct {
    const char* typed;
    const char* stored;  // nullptr: refused
  } cases[] = {{"1140310", "20250310"}, {"114/03/10", "20250310"},
               {"990101", "20100101"},  {"20250310", "20250310"},
               {"1140230", nullptr},    {"20250230", nullptr},
               {"", nullptr},           {"abc", nullptr}};
  for (const auto& c : cases) {
    const auto d = ParseDate(QString::fromLatin1(c.typed));
    if (c.stored == nullptr) {
      EXPECT_FALSE(d) << c.typed;
    } else {
      ASSERT_TRUE(d) << c.typed;
      EXPECT_EQ(*d, QString::fromLatin1(c.stored)) << c.typed;
    }
  }
  EXPECT_EQ(ShownDate("20250310"), "114/03/10");
}

// Each action as the record and its personnel-change row show it, and a cancel brings back
// exactly what was there before (NULL and empty texts told apart).
TEST_F(PersonnelActions, EachActionChangesTheRecordAndACancelRestoresIt) {
  // A leave fills OFF_DATE and OFF_TYPE, an unpaid leave touches neither, and a return sets both
  // to empty text, not NULL. Transfer and promotion leave the status alone, even for someone on
  // unpaid leave, so their two status columns stay NULL.
  const struct {
    const char* name;
    const char* status;   // the employee's status before
    const char* offDate;  // nullptr: NULL
    Request request;
    QStringList after;  // STATUS_CODE, OFF_DATE, OFF_TYPE, JOB_TITLE, EMP_TYPE
    const char* statusOld;
    const char* statusNew;
  } cases[] = {
      {"leave", "1", nullptr, leave("20250301", "3"), {"2", "20250301", "3", "02", "1"}, "1", "2"},
      {"unpaid leave",
       "1",
       "",
       of(Kind::UnpaidLeave, "20250301"),
       {"3", "", "<null>", "02", "1"},
       "1",
       "3"},
      {"return from leave",
       "3",
       nullptr,
       of(Kind::Return, "20250301"),
       {"1", "", "", "02", "1"},
       "3",
       "1"},
      {"return after leaving",
       "2",
       "20240101",
       of(Kind::Return, "20250301"),
       {"1", "", "", "02", "1"},
       "2",
       "1"},
      {"transfer",
       "1",
       nullptr,
       of(Kind::Transfer, "20250310"),
       {"1", "<null>", "<null>", "01", "1"},
       nullptr,
       nullptr},
      {"promotion with a new type",
       "3",
       nullptr,
       [] {
         // Built in a lambda run on the spot because of() leaves the employee type unset, and this
         // case is about changing title and type together.
         Request r = of(Kind::Promotion, "20250101");
         r.empType = "2";
         return r;
       }(),
       {"3", "<null>", "<null>", "01", "2"},
       nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own status and leaving date with no earlier actions, since a row
    // left behind could get the next one refused for its date.
    install_.sql("DELETE FROM HXT02; UPDATE HXM01 SET STATUS_CODE='" + QString(c.status) +
                 "', OFF_DATE=" + (c.offDate ? "'" + QString(c.offDate) + "'" : "NULL") +
                 ", OFF_TYPE=NULL, JOB_TITLE='02', EMP_TYPE='1'");
    // Taken after the reset and before the action: this is the state the cancel at the end must
    // bring back.
    const QStringList before = master();
    const Outcome out = record(c.request);
    ASSERT_TRUE(out.done) << (out.refusal ? qPrintable(out.refusal->text) : "");
    EXPECT_TRUE(out.inEffect);
    EXPECT_EQ(master(), c.after);
    const QueryRows rows = install_.query(
        "SELECT BRANCH, CHG_DATE, CHG_TYPE, APPLIED, STATUS_OLD, STATUS_NEW, JOB_TITLE_OLD, "
        "JOB_TITLE_NEW, ENTRY_ID, APPLIED_DATE FROM HXT02 WHERE EMP_NO='010001'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0][0], "01");
    EXPECT_EQ(*rows[0][1], c.request.date);
    EXPECT_EQ(*rows[0][2], KindCode(c.request.kind));
    EXPECT_EQ(*rows[0][3], "1");
    // Compared as optionals, so that an empty text in place of NULL would fail.
    EXPECT_EQ(rows[0][4], c.statusOld ? std::optional<QString>(c.statusOld) : std::nullopt);
    EXPECT_EQ(rows[0][5], c.statusNew ? std::optional<QString>(c.statusNew) : std::nullopt);
    if (c.request.kind == Kind::Transfer || c.request.kind == Kind::Promotion) {
      EXPECT_EQ(rows[0][6], "02");
      EXPECT_EQ(rows[0][7], "01");
    }
    EXPECT_EQ(*rows[0][8], "A001");
    // The day on which the action was applied, here the fixed today, and not its effective date: a
    // leave dated 1 March still shows 10 March.
    EXPECT_EQ(*rows[0][9], "20250310");

    // Cancel() wants the row's sequence number, which is looked up by date; the case has one row,
    // so the date is enough.
    const auto seq = ActionOnDate(ReadActions(gateway_, "010001"), c.request.date);
    ASSERT_TRUE(seq);
    const Outcome undone = Cancel(gateway_, "010001", *seq);
    ASSERT_TRUE(undone.done) << (undone.refusal ? qPrintable(undone.refusal->text) : "");
    EXPECT_EQ(master(), before);
    // Cancelling deletes the row; it does not stay behind with a mark.
    EXPECT_EQ(changeRows(), 0);
  }
}

TEST_F(PersonnelActions, RefusalsChangeNothing) {
  // Gives the cases below something to collide with: a latest action on 1 March and a title that
  // is already 01, the one of() asks for.
  ASSERT_TRUE(record(of(Kind::Transfer, "20250301")).done);
  const QStringList before = master();
  const struct {
    const char* name;
    Request request;
    const char* text;
  } cases[] = {
      {"no date", leave(""), "請輸入生效日期！"},
      {"no reason", leave("20250305", ""), "請選擇離職原因！"},
      {"unknown reason", leave("20250305", "7"), "離職原因「7」不存在！"},
      {"before the latest action", leave("20250201"),
       "生效日期不可早於此員工最近一筆異動的日期 114/03/01！"},
      {"return while on the books", of(Kind::Return, "20250305"),
       "此員工114/03/05時為「在籍」，不能辦理復職！"},
      {"the same title", of(Kind::Transfer, "20250305"), "職稱與身份別都沒有改變！"},
      {"leave ending before it starts",
       [] {
         Request r = of(Kind::UnpaidLeave, "20250305");
         r.endDate = "20250305";
         return r;
       }(),
       "預定復職日期必須晚於留職停薪開始日期！"},
      {"the same action twice a day", of(Kind::Transfer, "20250301"),
       "此員工 114/03/01 已有一筆「調職」異動！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = record(c.request);
    EXPECT_FALSE(out.done);
    ASSERT_TRUE(out.refusal);
    // The exact text also fixes which check speaks first. The repeated transfer of 1 March asks
    // for the current title as well, yet it must be refused as a duplicate, not for changing
    // nothing.
    EXPECT_EQ(out.refusal->text, QString::fromUtf8(c.text));
    EXPECT_EQ(master(), before);
    // The one row is the transfer made at the start; a refused request must not leave a second.
    EXPECT_EQ(changeRows(), 1);
  }
  // The status is judged as of the action's date: the leave of 5 March succeeds, so by 6 March the
  // employee is no longer on the books.
  ASSERT_TRUE(record(leave("20250305")).done);
  EXPECT_EQ(record(leave("20250306")).refusal->text,
            "此員工114/03/06時為「未在籍」，不能辦理離職！");
}

TEST_F(PersonnelActions, OnlyTheLatestAppliedActionOrAPendingOneIsCancelled) {
  ASSERT_TRUE(record(of(Kind::Transfer, "20250301")).done);
  ASSERT_TRUE(record(leave("20250305")).done);
  const auto actions = ReadActions(gateway_, "010001");
  ASSERT_EQ(actions.size(), 2u);
  // The list runs from oldest to newest, so index 0 is the transfer. Undoing it beneath the later
  // leave is refused, although it has been applied.
  EXPECT_EQ(Cancel(gateway_, "010001", *actions[0].seq).refusal->text,
            "只能撤銷尚未生效的異動，或最近一筆異動！");
  // The record changed by hand after the leave: its cancel would overwrite that.
  install_.sql("UPDATE HXM01 SET OFF_TYPE='3'");
  // The leave wrote reason 1 and the record now says 3. Cancel() compares the two and refuses, so
  // the later edit is not lost.
  EXPECT_EQ(Cancel(gateway_, "010001", *actions[1].seq).refusal->text,
            "此員工的離職原因在這筆異動之後已經修改，不可以撤銷！");
  // Both refusals must leave both rows in place.
  EXPECT_EQ(changeRows(), 2);
}

// A leave from next month and the return after it wait for their dates: applied on them,
// in order, once each, and not before.
TEST_F(PersonnelActions, FutureActionsApplyOnTheirDateOnce) {
  Request unpaid = of(Kind::UnpaidLeave, "20250401");
  // Replaces the end date of() filled in, so that the leave ends on the day the return below takes
  // effect.
  unpaid.endDate = "20250601";
  const Outcome first = record(unpaid);
  ASSERT_TRUE(first.done);
  EXPECT_FALSE(first.inEffect);
  // Accepted although the employee is on the books today: the waiting leave is counted in, which
  // makes the status on 1 June 3.
  ASSERT_TRUE(record(of(Kind::Return, "20250601")).done);
  EXPECT_EQ(master()[0], "1");
  EXPECT_EQ(changeRows("APPLIED='0'"), 2);
  // Projected() replays the waiting actions over the current state: 1 becomes 3 on 1 April and 1
  // again on 1 June. The stored record is not changed by it.
  EXPECT_EQ(
      Projected(ReadEmployee(gateway_, "010001")->state, ReadActions(gateway_, "010001")).status,
      "1");

  // Nothing happens on the day before a date, and a second run on the same day applies nothing.
  // The return of 1 June is picked up by the run of 1 July, so a date that passed without a run is
  // caught up later.
  const struct {
    QDate asOf;
    int applied;
    const char* status;
  } steps[] = {{{2025, 3, 31}, 0, "1"}, {{2025, 4, 1}, 1, "3"}, {{2025, 4, 1}, 0, "3"},
               {{2025, 5, 31}, 0, "3"}, {{2025, 7, 1}, 1, "1"}, {{2025, 7, 2}, 0, "1"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.asOf.toString(Qt::ISODate).toStdString());
    const DueReport r = ApplyDue(gateway_, s.asOf, "01");
    EXPECT_EQ(r.applied, s.applied);
    EXPECT_TRUE(r.problems.isEmpty());
    EXPECT_EQ(master()[0], s.status);
  }
  const QueryRows rows = install_.query(
      "SELECT APPLIED, APPLIED_DATE, STATUS_OLD, END_DATE FROM HXT02 ORDER BY CHG_SEQ");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::optional<QString>>{"1", "20250401", "1", "20250601"}));
  EXPECT_EQ(rows[1][0], "1");
  // The late return keeps the date of the run that applied it, 1 July, not the date it was due.
  EXPECT_EQ(rows[1][1], "20250701");
  // The status found when it was applied, not when it was recorded: at that time the employee
  // still had status 1.
  EXPECT_EQ(rows[1][2], "3");
}

TEST_F(PersonnelActions, ApplyDueKeepsToItsBranch) {
  AddEmployee(install_, "02", "020001", "陳小春", "1");
  ASSERT_TRUE(record(leave("20250401")).done);
  ASSERT_TRUE(Record(gateway_, "020001", leave("20250401"), kToday, kClerk).done);
  // Both leaves are due, but this run is limited to branch 02, so 010001 must stay as it is.
  EXPECT_EQ(ApplyDue(gateway_, {2025, 4, 1}, "02").applied, 1);
  EXPECT_EQ(master("020001")[0], "2");
  EXPECT_EQ(master()[0], "1");
  // Without a branch the run covers what is left; the count is 1 because 020001 has been dealt
  // with already.
  EXPECT_EQ(ApplyDue(gateway_, {2025, 4, 1}).applied, 1);
  EXPECT_EQ(master()[0], "2");
}

TEST_F(PersonnelActions, CancellingAPendingActionKeepsTheOnesAfterItPossible) {
  Request unpaid = of(Kind::UnpaidLeave, "20250401");
  ASSERT_TRUE(record(unpaid).done);
  ASSERT_TRUE(record(of(Kind::Return, "20250601")).done);
  const auto actions = ReadActions(gateway_, "010001");
  // Without the leave, the return of 1 June would meet an employee who never went, so cancelling
  // has to go from the last action backwards.
  EXPECT_EQ(Cancel(gateway_, "010001", *actions[0].seq).refusal->text,
            "撤銷後，114/06/01 的「復職」將無法生效，請先撤銷該筆異動！");
  EXPECT_TRUE(Cancel(gateway_, "010001", *actions[1].seq).done);
  EXPECT_TRUE(Cancel(gateway_, "010001", *actions[0].seq).done);
  EXPECT_EQ(changeRows(), 0);
  EXPECT_EQ(master()[0], "1");
}

// An all-or-nothing batch: its second statement finds no row, so the first is undone.
TEST_F(PersonnelActions, ABatchWhoseStatementFindsNoRowChangesNothing) {
  ASSERT_TRUE(gateway_.ExecuteStatement(
      AtomicBatch({"Update HXM01 Set NAME_CHI='改名' Where EMP_NO='010001'",
                   "Update HXM01 Set NAME_CHI='x' Where EMP_NO='none;'"})));
  // The call itself reports success although nothing was kept, so callers must look at the row
  // count: 0 means the batch was undone.
  EXPECT_EQ(gateway_.LastRowCount(), 0);
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), "王大明");
  // The semicolon inside the quoted name must not be taken for the end of a statement; the same
  // goes for 'none;' above.
  ASSERT_TRUE(gateway_.ExecuteStatement(
      AtomicBatch({"Update HXM01 Set NAME_CHI='改;名' Where EMP_NO='010001'",
                   "Update HXM01 Set REMK='y' Where EMP_NO='010001'"})));
  // Two statements of one row each count as 1, not 2.
  EXPECT_EQ(gateway_.LastRowCount(), 1);
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), "改;名");
  // A statement that fails undoes the ones before it.
  EXPECT_THROW(
      gateway_.ExecuteStatement(AtomicBatch({"Update HXM01 Set NAME_CHI='z' Where EMP_NO='010001'",
                                             "Insert Into HXM00 (BRANCH) Values ('01')"})),
      DatabaseError);
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), "改;名");
}

// Several clerks or runners at once, on connections of their own, directly or through the
// application server.
enum class Path { Direct, Server };

// Runs the same races over both ways to the database. The server is started for Path::Server
// alone; connect() hides the difference from the tests.
class PersonnelActionRaces : public PersonnelActions, public ::testing::WithParamInterface<Path> {
 protected:
  void SetUp() override {
    PersonnelActions::SetUp();
    if (GetParam() != Path::Server) return;
    // Written before anything reads it: the server and the clients' gateways take their keys from
    // this same file, so that the two sides agree.
    install_.writeFile(QStringLiteral("Report/Enc.rpt"),
                       "race-key\r\n\r\n\r\nrace-request-key-0123456789abcdef0123\r\n");
    // The clerks sign in as the test account (the fixture maps it to A001), and A001's
    // group holds the program.
    install_.sql(QStringLiteral("INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', '%1')")
                     .arg(QLatin1String(actions::kProgramCode)));
    SetSignInService(&signIns_);
    server::ServerOptions options;
    // Port 0 lets the system pick a free one; connect() asks the server for the number it got, so
    // Start() must have run by then.
    options.port = 0;
    options.connectionString = install_.connectionString();
    options.keyFile = install_.root() + QStringLiteral("/Report/Enc.rpt");
    options.authenticator = std::make_shared<TestAuthenticator>(TestAccount(), password_);
    // More threads than the six clerks of the largest race, so that their requests can overlap in
    // the server instead of queueing.
    options.threads = 8;
    options.plainHttp = true;
    options.log = [](const QString&) {};
    server_ = std::make_unique<server::AppServer>(std::move(options));
    server_->Start();
  }
  void TearDown() override {
    // The server goes first, while the database it works on still exists; then the sign-in
    // service, a member of this fixture, is withdrawn before it is destroyed.
    if (server_) server_->Stop();
    SetSignInService(nullptr);
    PersonnelActions::TearDown();
  }
  void connect(Gateway& g) {
    if (GetParam() == Path::Direct) {
      g.OpenDirect(install_.connectionString());
    } else {
      g.UseRemote(QStringLiteral("http://127.0.0.1:%1/").arg(server_->port()),
                  LoadSigningKey(install_.root() + QStringLiteral("/Report/Enc.rpt")));
      g.SetRemoteIdentity(QStringLiteral("A001"), QLatin1String(actions::kProgramCode));
    }
  }
  // Declared before signIns_, which is built from it: members are initialised in this order.
  const QString password_ = RandomTestPassword();
  AccountSignIns signIns_{TestAccount(), password_};
  // Runs `work` on `n` threads with a gateway each, all at once.
  template <typename F>
  std::vector<QString> atOnce(int n, F work) {
    std::latch ready(n);
    // Sized in advance so that each thread writes to its own slot and needs no lock.
    std::vector<QString> errors(static_cast<std::size_t>(n));
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      // `i` is captured by value because the loop changes it while the threads run.
      threads.emplace_back([&, i] {
        try {
          Gateway g;
          connect(g);
          // Connecting takes unequal time, so each thread waits here until the others are
          // connected too; otherwise the first might finish before the last begins.
          ready.arrive_and_wait();
          work(g, i);
        } catch (const DatabaseError& e) {
          errors[static_cast<std::size_t>(i)] = e.message();
        }
      });
    }
    // Joining before the return makes the slots complete and ends the use of the locals captured
    // by reference.
    for (std::thread& t : threads) t.join();
    return errors;
  }
  std::unique_ptr<server::AppServer> server_;
};

// Dated today, the leave changes the record at once; dated later, only the employee's count
// of actions tells the clerks apart, each on a date of their own.
TEST_P(PersonnelActionRaces, ClerksActingOnOneEmployeeAtOnceOnlyOneIsToldDone) {
  constexpr int kClerks = 6;
  for (const bool future : {false, true}) {
    SCOPED_TRACE(future ? "future" : "today");
    // The employee's action count goes back to 0 together with the rows, so the second round
    // starts like the first.
    install_.sql(
        "DELETE FROM HXT02; UPDATE HXM01 SET STATUS_CODE='1', OFF_DATE=NULL, "
        "OFF_TYPE=NULL, CHG_SEQ=0");
    std::vector<Outcome> outcomes(kClerks);
    const auto errors = atOnce(kClerks, [&](Gateway& g, int i) {
      // In the future round clerk 0 takes 1 April and clerk 5 takes 6 April, so no two requests
      // clash by date and the record itself stays unchanged.
      const QString date = future ? QStringLiteral("2025040%1").arg(i + 1) : "20250301";
      outcomes[static_cast<std::size_t>(i)] =
          Record(g, "010001", leave(date, i % 2 ? "1" : "3"), kToday, kClerk);
    });
    int done = 0;
    for (int i = 0; i < kClerks; ++i) {
      EXPECT_TRUE(errors[static_cast<std::size_t>(i)].isEmpty())
          << qPrintable(errors[static_cast<std::size_t>(i)]);
      const Outcome& o = outcomes[static_cast<std::size_t>(i)];
      if (o.done) {
        ++done;
        if (!future) {
          // Even clerks give reason 3 and odd ones 1, so the stored reason shows whether the clerk
          // who was told \"done\" is the one whose leave was written.
          EXPECT_EQ(master()[2], i % 2 ? "1" : "3");
        }
      } else {
        ASSERT_TRUE(o.refusal) << i;
        // Refused as read before the winner, or reading after it.
        EXPECT_TRUE(o.refusal->text == kStale || o.refusal->text.contains("未在籍") ||
                    o.refusal->text.contains("已有一筆") || o.refusal->text.contains("不可早於"))
            << qPrintable(o.refusal->text);
      }
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(changeRows(), 1);
    // The winner's leave shows in the status when dated today; dated in April it is only a waiting
    // row, and the status stays 1.
    EXPECT_EQ(master()[0], future ? "1" : "2");
  }
}

TEST_P(PersonnelActionRaces, RunnersStartingAtOnceApplyEachActionOnce) {
  for (const char* n : {"010002", "010003", "010004"})
    AddEmployee(install_, "01", n, "員工", "1", {{"JOB_TITLE", "02"}});
  // Each of the four employees gets a leave for 1 April and a return for 1 May, so a run as of 15
  // April has exactly four actions to apply.
  for (const char* n : {"010001", "010002", "010003", "010004"}) {
    Request unpaid = of(Kind::UnpaidLeave, "20250401");
    ASSERT_TRUE(record(unpaid, kToday, n).done) << n;
    ASSERT_TRUE(record(of(Kind::Return, "20250501"), kToday, n).done) << n;
  }
  constexpr int kRunners = 4;
  std::vector<int> applied(kRunners);
  const auto errors = atOnce(kRunners, [&](Gateway& g, int i) {
    applied[static_cast<std::size_t>(i)] = ApplyDue(g, {2025, 4, 15}, "01").applied;
  });
  for (const QString& e : errors) EXPECT_TRUE(e.isEmpty()) << qPrintable(e);
  // How the runners share the work is left to chance; only the sum is fixed. More than 4 would
  // mean that an action was counted twice.
  EXPECT_EQ(applied[0] + applied[1] + applied[2] + applied[3], 4);
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXT02 WHERE APPLIED='1'"), 4);
  EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXM01 WHERE STATUS_CODE='3'"), 4);
  // Every leave remembers the status it found, which only its first application saw.
  EXPECT_EQ(CountRows(install_,
                      "SELECT COUNT(*) FROM HXT02 WHERE CHG_TYPE='4' AND "
                      "STATUS_OLD='1'"),
            4);
}

// Runs each race once per path and names the runs by it, so that a failure shows which way to the
// database it concerns.
INSTANTIATE_TEST_SUITE_P(Paths, PersonnelActionRaces, ::testing::Values(Path::Direct, Path::Server),
                         [](const auto& info) {
                           return info.param == Path::Direct ? "Direct" : "ThroughTheServer";
                         });

}  // namespace
}  // namespace hx::test
