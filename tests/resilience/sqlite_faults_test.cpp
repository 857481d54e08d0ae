// The maintenance window on an embedded SQLite database that fails under it: another
// writer's lock, a read-only file, a full disk, a file moved away.
#include "data/error_text.h"
#include "support/employee_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

namespace hx::test {
namespace {

class SqliteFaults : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    if (OnPostgreSql()) GTEST_SKIP() << "faults of the embedded SQLite file";
    MaintenanceWindowTest::SetUp();
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"ID_NO", "A123456789"}});
    AddEmployee(install_, "01", "010002", "李小華", "1", {{"ID_NO", "B223456789"}});
    AddEmployee(install_, "01", "010003", "張志強", "2", {{"ID_NO", "C123456789"}});
  }

  // A short busy time-out keeps the test quick; the default is five seconds.
  void useConnectionString(const QString& text) {
    install_.writeConnect((text + QStringLiteral("\r\n")).toUtf8());
  }
  QLineEdit* name() const { return Find<QLineEdit>(*form_, "txtNAME_CHI"); }
  void save() { Find<QAction>(*form_, "mnuSave")->trigger(); }
  // A box's first line, the step that failed and what that left; its second, what the
  // failure is and what to do.
  QString stepLine(size_t box) const { return messages_.shown().at(box).text.section(u'\n', 0, 0); }
  QString kindLine(size_t box) const { return messages_.shown().at(box).text.section(u'\n', 1, 1); }
};

// Another program holds the write lock: the list still reads at once, a save waits the busy
// time-out and then says the database is busy, with the edits kept.
TEST_F(SqliteFaults, AnotherWriterMakesASaveBusyAndReadersGoOn) {
  useConnectionString(install_.connectionString() + QStringLiteral(";BusyTimeout=300"));
  startWindow();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(install_.dbPath().toUtf8().constData(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE HXM01 SET REMK = 'x'", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);

  QElapsedTimer timer;
  timer.start();
  Find<QCheckBox>(*form_, "chkOFF_DUTY")->click();  // reloads the list
  EXPECT_LT(timer.elapsed(), 250);
  EXPECT_EQ(gridRows(), 3);
  EXPECT_TRUE(messages_.shown().empty());

  typeInto(name(), QStringLiteral("王大明改"));
  timer.restart();
  save();
  EXPECT_LT(timer.elapsed(), 20000);
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(stepLine(0), QStringLiteral("存檔失敗，資料未儲存，畫面上的資料保持不變。"));
  EXPECT_EQ(kindLine(0), QStringLiteral("資料庫忙碌中，請稍後再試"));
  EXPECT_EQ(messages_.shown()[0].title, QStringLiteral("資料庫錯誤"));
  EXPECT_EQ(name()->text(), QStringLiteral("王大明改"));
  EXPECT_EQ(form_->IsDirty(), 1);
  EXPECT_NE(form_->statusText(), QStringLiteral("存檔完畢！"));

  // The other writer done: the same save goes through.
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  save();
  EXPECT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(StoredValue(install_, "010001", "NAME_CHI"), QStringLiteral("王大明改"));
}

// A read-only database file: reading works, a save says why it cannot write.
TEST_F(SqliteFaults, ReadOnlyFileSaysSoAndKeepsTheEdits) {
  const QByteArray path = QFile::encodeName(install_.dbPath());
  // Root writes through permissions; the immutable attribute stops it too.
  bool immutable = false;
  if (::geteuid() == 0) {
    immutable = QProcess::execute(QStringLiteral("chattr"), {"+i", install_.dbPath()}) == 0;
    if (!immutable) GTEST_SKIP() << "running as root on a file system without chattr +i";
  } else {
    ASSERT_TRUE(QFile::setPermissions(install_.dbPath(), QFile::ReadOwner | QFile::ReadGroup));
  }
  auto restore = qScopeGuard([&] {
    if (immutable) QProcess::execute(QStringLiteral("chattr"), {"-i", install_.dbPath()});
    QFile::setPermissions(install_.dbPath(), QFile::ReadOwner | QFile::WriteOwner);
  });
  ASSERT_NE(::access(path.constData(), W_OK), 0) << "the file is still writable";
  startWindow();
  ASSERT_EQ(name()->text(), QStringLiteral("王大明"));
  typeInto(name(), QStringLiteral("王大明改"));  // entering the field selects its text
  save();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(stepLine(0), QStringLiteral("存檔失敗，資料未儲存，畫面上的資料保持不變。"));
  EXPECT_EQ(kindLine(0), FirstLine(FailureKind::ReadOnly));
  EXPECT_TRUE(messages_.shown()[0].text.contains(QStringLiteral("readonly")));
  EXPECT_EQ(name()->text(), QStringLiteral("王大明改"));
  EXPECT_EQ(form_->IsDirty(), 1);
}

// A full disk under the database: a save says so and keeps the edits; once space is made,
// the same save goes through.
TEST_F(SqliteFaults, FullDiskSaysSoAndKeepsTheEdits) {
  const QString mountPoint = install_.root() + QStringLiteral("/small");
  ASSERT_TRUE(QDir().mkpath(mountPoint));
  // Room for the database and a little more.
  const QByteArray size =
      QByteArray::number(QFileInfo(install_.dbPath()).size() / 1024 + 512) + "k";
  if (::mount("hx-full", QFile::encodeName(mountPoint).constData(), "tmpfs", 0,
              ("size=" + size).constData()) != 0) {
    GTEST_SKIP() << "cannot mount a small file system here (needs root): " << strerror(errno);
  }
  auto unmount = qScopeGuard([&] {
    form_.reset();
    session_.gateway.CloseConnection();
    ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
  });
  const QString db = mountPoint + QStringLiteral("/hx.db");
  // One connection's copy, WAL folded in, so the file stands alone.
  RunSqlite(install_.dbPath(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  ASSERT_TRUE(QFile::copy(install_.dbPath(), db));
  useConnectionString(SqliteConnectionString(db));
  startWindow();

  // Fill what is left.
  const QString filler = mountPoint + QStringLiteral("/filler");
  {
    QFile f(filler);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray block(64 * 1024, 'x');
    while (f.write(block) == block.size() && f.flush()) {
    }
    const QByteArray byte(1, 'x');
    while (f.write(byte) == 1 && f.flush()) {
    }
  }
  Find<QAction>(*form_, "mnuClear")->trigger();
  typeInto(name(), QStringLiteral("新進員工"));
  typeInto(Find<QLineEdit>(*form_, "txtID_NO"), QStringLiteral("Z123456789"));
  Find<MultiLineEdit>(*form_, "txtREMK_1")->setText(QString(99, u'備'));
  save();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(stepLine(0), QStringLiteral("存檔失敗，資料未儲存，畫面上的資料保持不變。"));
  EXPECT_EQ(kindLine(0), FirstLine(FailureKind::DiskFull));
  EXPECT_EQ(name()->text(), QStringLiteral("新進員工"));
  EXPECT_TRUE(Find<QLineEdit>(*form_, "txtEMP_NO")->text().isEmpty());  // nothing stored
  EXPECT_EQ(form_->IsDirty(), 1);

  ASSERT_TRUE(QFile::remove(filler));
  save();
  EXPECT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(QuerySqlite(db, "SELECT EMP_NO FROM HXM01 WHERE NAME_CHI = '新進員工'"),
            (QueryRows{{QStringLiteral("010004")}}));
}

// The file moved away under the window: a click on another row gives one box, and the
// highlighted row stays the employee shown; a command gives one box too. Put back, the next
// action reconnects.
TEST_F(SqliteFaults, AFileMovedAwayGivesOneBoxPerClick) {
  startWindow();
  const QString aside = install_.root() + QStringLiteral("/aside.db");
  ASSERT_TRUE(QFile::rename(install_.dbPath(), aside));
  clickRow(2);
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(stepLine(0), QStringLiteral("讀取員工資料失敗，畫面上的資料保持不變。"));
  EXPECT_EQ(kindLine(0), FirstLine(FailureKind::Unreachable));
  EXPECT_TRUE(messages_.shown()[0].text.contains(install_.dbPath()));
  EXPECT_EQ(gridCurrentRow(), 0);
  EXPECT_EQ(name()->text(), QStringLiteral("王大明"));

  // A status box: the list and the box stay as they were.
  auto* offDuty = Find<QCheckBox>(*form_, "chkOFF_DUTY");
  offDuty->click();
  ASSERT_EQ(messages_.shown().size(), 2u);
  EXPECT_FALSE(offDuty->isChecked());
  EXPECT_EQ(gridRows(), 2);
  EXPECT_EQ(cell(2, 2), QStringLiteral("010002"));
  EXPECT_EQ(gridCurrentRow(), 0);
  EXPECT_EQ(name()->text(), QStringLiteral("王大明"));

  // Save clicked while leaving an address: its postal look-up and the save fail alike, and
  // the one fault is told once.
  messages_.clear();
  typeInto(Find<QLineEdit>(*form_, "txtADDR_DOMI"), QStringLiteral("臺北市中正區重慶南路"));
  save();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(stepLine(0), QStringLiteral("查詢郵遞區號失敗，郵遞區號保持不變。"));
  EXPECT_EQ(kindLine(0), FirstLine(FailureKind::Unreachable));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtADDR_DOMI")->text(),
            QStringLiteral("臺北市中正區重慶南路"));
  EXPECT_EQ(form_->IsDirty(), 1);
  // Each new click tells it again.
  save();
  EXPECT_EQ(messages_.shown().size(), 2u);

  ASSERT_TRUE(QFile::rename(aside, install_.dbPath()));
  messages_.clear();
  save();
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
  clickRow(2);
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(gridCurrentRow(), 1);
  EXPECT_EQ(name()->text(), QStringLiteral("李小華"));
}

// A folder the user may not write, holding a database no one has open: the window reads it
// (the write-ahead log cannot be made beside it), and a save says the database is read-only,
// with the edits kept.
TEST_F(SqliteFaults, AFolderTheUserMayNotWriteIsReadAndASaveSaysReadOnly) {
  const QString folder = install_.root() + QStringLiteral("/readonly");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString db = folder + QStringLiteral("/hx.db");
  // The log folded in, so that the copy stands alone with no log beside it.
  RunSqlite(install_.dbPath(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  ASSERT_TRUE(QFile::copy(install_.dbPath(), db));
  const QByteArray path = QFile::encodeName(folder);
  // Root writes through permissions: the immutable attribute, or a read-only bind mount.
  std::function<void()> undo;
  if (::geteuid() != 0) {
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    undo = [&] {
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
  } else if (QProcess::execute(QStringLiteral("chattr"), {"+i", folder}) == 0) {
    undo = [&] { QProcess::execute(QStringLiteral("chattr"), {"-i", folder}); };
  } else if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0) {
    undo = [&] { ::umount2(path.constData(), MNT_DETACH); };
    ASSERT_EQ(
        ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << strerror(errno);
  } else {
    GTEST_SKIP() << "running as root with neither chattr +i nor a bind mount here";
  }
  auto release = [&] {
    form_.reset();
    session_.gateway.CloseConnection();
    if (undo) std::exchange(undo, nullptr)();
  };
  auto restore = qScopeGuard(release);
  ASSERT_NE(::access(path.constData(), W_OK), 0) << "the folder is still writable";
  useConnectionString(SqliteConnectionString(db));

  startWindow();
  EXPECT_TRUE(messages_.shown().empty()) << qPrintable(messages_.shown().front().text);
  EXPECT_EQ(gridRows(), 2);
  ASSERT_EQ(name()->text(), QStringLiteral("王大明"));
  clickRow(2);
  EXPECT_EQ(name()->text(), QStringLiteral("李小華"));

  typeInto(name(), QStringLiteral("李小華改"));
  save();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(kindLine(0), FirstLine(FailureKind::ReadOnly));
  EXPECT_EQ(name()->text(), QStringLiteral("李小華改"));
  EXPECT_EQ(form_->IsDirty(), 1);
  EXPECT_NE(form_->statusText(), QStringLiteral("存檔完畢！"));
  EXPECT_FALSE(QFileInfo::exists(db + QStringLiteral("-wal")));
  release();
  EXPECT_EQ(QuerySqlite(db, "SELECT NAME_CHI FROM HXM01 WHERE EMP_NO = '010002'"),
            (QueryRows{{QStringLiteral("李小華")}}));
}

}  // namespace
}  // namespace hx::test
