// The maintenance window in direct mode when the link to the database fails around a save:
// the real connection (SQLite through the library and through the ODBC driver, or
// PostgreSQL through ODBC) with a reply lost, a request lost, or the database out of reach.
#include "data/error_text.h"
#include "support/employee_fixture.h"
#include "support/faulty_connection.h"

#include <QTest>

#include <memory>

namespace hx::test {
namespace {

class DirectFaults : public MaintenanceWindowTest,
                     public ::testing::WithParamInterface<SqliteBackend> {
 protected:
  void SetUp() override {
    if (OnPostgreSql() && GetParam() == SqliteBackend::Odbc) {
      GTEST_SKIP() << "one run on PostgreSQL";
    }
    MaintenanceWindowTest::SetUp();
    if (!OnPostgreSql()) {
      const QString text = WithSqliteBackend(
          QStringLiteral("Driver=SQLite3;Database=") + install_.dbPath(), GetParam());
      install_.writeConnect((text + QStringLiteral("\r\n")).toUtf8());
    }
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"ID_NO", "A123456789"}});
    AddEmployee(install_, "01", "010002", "李小華", "1", {{"ID_NO", "B223456789"}});
    session_.gateway.SetConnectionOpener(FaultyOpener(faults_));
  }

  QLineEdit* field(const char* name) const { return Find<QLineEdit>(*form_, name); }
  void save() { Find<QAction>(*form_, "mnuSave")->trigger(); }
  void newEmployee(const QString& name, const QString& idNo) {
    Find<QAction>(*form_, "mnuClear")->trigger();
    typeInto(field("txtNAME_CHI"), name);
    typeInto(field("txtID_NO"), idNo);
  }
  // The first statement that starts with `start` gets `fault`; the rest go through.
  void faultOnce(const char* start, ConnectionFault fault) {
    auto done = std::make_shared<bool>(false);
    faults_->plan = [done, start = QString::fromLatin1(start), fault](const QString& sql) {
      if (*done || !sql.startsWith(start)) return ConnectionFault::None;
      *done = true;
      return fault;
    };
  }
  qsizetype reached(const QString& start) const {
    qsizetype n = 0;
    for (const QString& sql : faults_->reached) n += sql.startsWith(start) ? 1 : 0;
    return n;
  }
  int rowsOf(const QString& idNo) const {
    return CountRows(install_,
                     QStringLiteral("SELECT COUNT(*) FROM HXM01 WHERE ID_NO = '%1'").arg(idNo));
  }
  QString firstLine(size_t box) const {
    return messages_.shown().at(box).text.section(u'\n', 0, 0);
  }

  std::shared_ptr<ConnectionFaults> faults_ = std::make_shared<ConnectionFaults>();
};

INSTANTIATE_TEST_SUITE_P(SqliteBackends, DirectFaults,
                         ::testing::Values(SqliteBackend::Native, SqliteBackend::Odbc),
                         [](const auto& info) { return SqliteBackendName(info.param); });

const QString kInsert = QStringLiteral("insert INTO HXM01");
const QString kUpdate = QStringLiteral("UPDATE HXM01");

// A new employee whose INSERT ran but whose reply was lost is stored once, under the number
// tried, and shown as saved: our own row is found before another number is tried. One that
// never left is sent once on a new connection.
TEST_P(DirectFaults, ALostInsertReplyStoresThePersonOnce) {
  startWindow();
  const struct {
    const char* name;
    ConnectionFault fault;
    const char* idNo;
  } cases[] = {
      {"reply lost after the row was stored", ConnectionFault::LoseReply, "Z100000001"},
      {"connection found broken before sending", ConnectionFault::NotSent, "Z100000002"},
  };
  int stored = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString idNo = QString::fromLatin1(c.idNo);
    messages_.clear();
    faults_->reached.clear();
    faultOnce("insert", c.fault);
    newEmployee(QStringLiteral("新人"), idNo);
    save();
    const QString number = QStringLiteral("01%1").arg(++stored, 4, 10, QLatin1Char('0'));
    EXPECT_TRUE(messages_.shown().empty()) << qPrintable(messages_.shown().front().text);
    EXPECT_EQ(reached(kInsert), 1);
    EXPECT_EQ(rowsOf(idNo), 1);
    EXPECT_EQ(StoredValue(install_, number, "ID_NO"), idNo);
    EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
    EXPECT_EQ(field("txtEMP_NO")->text(), number.mid(2));
    EXPECT_EQ(form_->IsDirty(), 0);
  }
  EXPECT_EQ(CountRows(install_, QStringLiteral("SELECT COUNT(*) FROM HXM01")), 4);
}

// Another client (the same user on another machine, in the same second) stores the number we
// are about to insert: its row carries our number and our audit stamp, only its ID number
// differs. Our INSERT is refused by the key and that reply is lost. The row is not taken for
// ours: the next number is tried, and both people are stored.
TEST_P(DirectFaults, AnotherClientsRowWithOurStampIsNotTakenForOurs) {
  startWindow();
  const QString mine = QStringLiteral("Z200000001");
  const QString theirs = QStringLiteral("Y200000001");
  auto done = std::make_shared<bool>(false);
  faults_->plan = [&, done](const QString& sql) {
    if (*done || !sql.startsWith(kInsert)) return ConnectionFault::None;
    *done = true;
    QString other = sql;
    other.replace(QLatin1Char('\'') + mine + QLatin1Char('\''),
                  QLatin1Char('\'') + theirs + QLatin1Char('\''));
    EXPECT_NE(other, sql);
    install_.sql(other);
    return ConnectionFault::LoseReply;
  };
  newEmployee(QStringLiteral("新人"), mine);
  save();
  EXPECT_TRUE(messages_.shown().empty()) << qPrintable(messages_.shown().front().text);
  // The other row carries our first attempt's stamp by construction (its statement is ours
  // with another ID number); our own row, stored by the retry, may be a second later.
  EXPECT_EQ(StoredValue(install_, "010003", "ENTRY_ID"),
            StoredValue(install_, "010004", "ENTRY_ID"));
  EXPECT_EQ(StoredValue(install_, "010003", "ID_NO"), theirs);
  EXPECT_EQ(StoredValue(install_, "010004", "ID_NO"), mine);
  EXPECT_EQ(rowsOf(mine), 1);
  EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(field("txtEMP_NO")->text(), QStringLiteral("0004"));
}

// An UPDATE whose reply was lost may have run: it is not sent again behind the user's back.
// The box says the outcome is unknown, the edits stay; the user's next save writes them.
// One found unsent is sent once on a new connection, without a box.
TEST_P(DirectFaults, AnUpdateThatMayHaveRunIsNotSentAgain) {
  startWindow();
  clickRow(2);
  ASSERT_EQ(field("txtNAME_CHI")->text(), QStringLiteral("李小華"));

  faultOnce("UPDATE", ConnectionFault::LoseReply);
  typeInto(field("txtNAME_CHI"), QStringLiteral("李小華改"));
  save();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(firstLine(0), FirstLine(FailureKind::OutcomeUnknown));
  EXPECT_EQ(reached(kUpdate), 1);
  EXPECT_EQ(StoredValue(install_, "010002", "NAME_CHI"), QStringLiteral("李小華改"));
  EXPECT_EQ(field("txtNAME_CHI")->text(), QStringLiteral("李小華改"));
  EXPECT_EQ(form_->IsDirty(), 1);
  EXPECT_NE(form_->statusText(), QStringLiteral("存檔完畢！"));

  save();
  EXPECT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(reached(kUpdate), 2);
  EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));

  faults_->reached.clear();
  faultOnce("UPDATE", ConnectionFault::NotSent);
  field("txtNAME_CHI")->selectAll();  // still in the field: entering it selected it before
  typeInto(field("txtNAME_CHI"), QStringLiteral("李小華再改"));
  save();
  EXPECT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(reached(kUpdate), 1);
  EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(StoredValue(install_, "010002", "NAME_CHI"), QStringLiteral("李小華再改"));
}

// The reply of an INSERT is lost and the database is then out of reach, so our row cannot be
// looked for: the box says the outcome is unknown. Once the database is back, the next save
// finds out: the row that was stored is updated with the edits made since; a row that never
// arrived is inserted. Either way the person is stored once.
TEST_P(DirectFaults, AnInsertOfUnknownOutcomeIsSettledByTheNextSave) {
  startWindow();
  const struct {
    const char* name;
    ConnectionFault fault;
    const char* idNo;
    bool storedAtFirst;
  } cases[] = {
      {"the row was stored", ConnectionFault::LoseReply, "Z300000001", true},
      {"the request was lost", ConnectionFault::LoseRequest, "Z300000002", false},
  };
  int stored = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString idNo = QString::fromLatin1(c.idNo);
    const QString number = QStringLiteral("01%1").arg(++stored, 4, 10, QLatin1Char('0'));
    messages_.clear();
    faults_->reached.clear();
    newEmployee(QStringLiteral("新人"), idNo);
    auto done = std::make_shared<bool>(false);
    faults_->plan = [&, done](const QString& sql) {
      if (*done || !sql.startsWith(kInsert)) return ConnectionFault::None;
      *done = true;
      faults_->unreachable = true;
      return c.fault;
    };
    save();
    ASSERT_EQ(messages_.shown().size(), 1u);
    EXPECT_EQ(firstLine(0), FirstLine(FailureKind::OutcomeUnknown));
    EXPECT_EQ(rowsOf(idNo), c.storedAtFirst ? 1 : 0);
    EXPECT_TRUE(field("txtEMP_NO")->text().isEmpty());
    EXPECT_EQ(form_->IsDirty(), 1);
    EXPECT_NE(form_->statusText(), QStringLiteral("存檔完畢！"));

    // Back: an edit, and the save again.
    faults_->unreachable = false;
    typeInto(field("txtNAME_CHI"), QStringLiteral("新人改"));
    save();
    EXPECT_EQ(messages_.shown().size(), 1u) << qPrintable(messages_.shown().back().text);
    EXPECT_EQ(rowsOf(idNo), 1);
    EXPECT_EQ(StoredValue(install_, number, "ID_NO"), idNo);
    EXPECT_EQ(StoredValue(install_, number, "NAME_CHI"), QStringLiteral("新人改"));
    EXPECT_EQ(reached(kInsert), 1);
    EXPECT_EQ(reached(kUpdate), c.storedAtFirst ? 1 : 0);
    EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
    EXPECT_EQ(field("txtEMP_NO")->text(), number.mid(2));
    EXPECT_EQ(form_->IsDirty(), 0);
  }
  EXPECT_EQ(CountRows(install_, QStringLiteral("SELECT COUNT(*) FROM HXM01")), 4);
}

}  // namespace
}  // namespace hx::test
