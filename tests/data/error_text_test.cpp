/*
 * Checks how errors become the text and title a user sees. A database error is sorted into a
 * failure kind by its state, native code and message, and that kind supplies the Chinese opening
 * line; the state, code and driver text follow. An optional context adds the failed step, its
 * consequence and the connection string. The last test throws inside guarded calls and reads what
 * was shown from a scripted message recorder.
 */
#include "data/error_text.h"
#include "common/file_error.h"
#include "data/database_error.h"
#include "data/result_set.h"
#include "support/scripted_messages.h"
#include "ui/guarded.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

// The same password appears in the driver message below, so the first case has to mask it in two
// places.
const QString kConnect = QStringLiteral("Driver=X;Uid=u;Pwd=hunter2");

TEST(ErrorText, NamesTheStepThenTheDetailsWithoutThePassword) {
  const DatabaseError e(QStringLiteral("08001"), -2147217900,
                        QStringLiteral("cannot connect with Pwd=hunter2"));
  const QString unreachable = FirstLine(FailureKind::Unreachable) + u'\n';
  // A context is the step, the consequence and the connection string. The step and consequence are
  // joined by a full-width comma and closed with a full stop, and an empty part leaves no
  // punctuation or line behind.
  const struct {
    const char* name;
    FailureContext context;
    QString expected;
  } cases[] = {
      {"step and consequence",
       {QStringLiteral("無法開啟資料庫連線"), QStringLiteral("程式無法啟動"), kConnect},
       QStringLiteral("無法開啟資料庫連線，程式無法啟動。\n") + unreachable +
           QStringLiteral("\n連線字串：Driver=X;Uid=u;Pwd=***\n"
                          "SQLSTATE 08001 (-2147217900)\ncannot connect with Pwd=***")},
      {"step alone",
       {QStringLiteral("資料庫連線測試失敗"), {}, {}},
       QStringLiteral("資料庫連線測試失敗。\n") + unreachable +
           QStringLiteral("\nSQLSTATE 08001 (-2147217900)\ncannot connect with Pwd=hunter2")},
      {"no step",
       {},
       unreachable +
           QStringLiteral("\nSQLSTATE 08001 (-2147217900)\ncannot connect with Pwd=hunter2")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString text = ErrorText(e, c.context);
    EXPECT_EQ(text, c.expected);
    // The password to mask comes with the context's connection string. The other two cases pass
    // none, and their expected text repeats the driver message unchanged.
    if (!c.context.connectionString.isEmpty()) {
      EXPECT_FALSE(text.contains("hunter2"));
    }
  }
  // Without a state or a code there is no line for them.
  EXPECT_EQ(ErrorText(DatabaseError({}, 0, QStringLiteral("失敗"))), QStringLiteral("失敗"));
  // A native code of 0 counts as no code, while 7 without a state gives a line holding just the
  // number in brackets.
  EXPECT_EQ(ErrorText(DatabaseError({}, 7, QStringLiteral("失敗"))), QStringLiteral("(7)\n失敗"));
}

// The common failures open with a Chinese line that says what happened and what to do,
// whichever engine reported them; the driver's own text follows.
TEST(ErrorText, CommonFailuresOpenWithTheirChineseLine) {
  // The state alone does not settle the kind: HY000 with 8 is read-only when the message ends in
  // "(8)", but Other when that trailing code is missing.
  const struct {
    const char* state;
    int native;
    const char* message;
    FailureKind kind;
  } cases[] = {
      // Both SQLite layers: HY000, SQLite's result code, the code after the message.
      {"HY000", 5, "database is locked (5)", FailureKind::Busy},
      {"HY000", 6, "database table is locked (6)", FailureKind::Busy},
      {"HY000", 8, "attempt to write a readonly database (8)", FailureKind::ReadOnly},
      {"HY000", 13, "database or disk is full (13)", FailureKind::DiskFull},
      {"HY000", 1, "no such table: HXM01 (1)", FailureKind::NoSuchTable},
      {"HY000", 23, "not authorized (23)", FailureKind::Permission},
      {"08001", 14, "資料庫檔案不存在：/x/hx.db", FailureKind::Unreachable},
      {"HY000", 1, "near \"SELEC\": syntax error (1)", FailureKind::Other},
      // Another driver's native 8 is not SQLite's read-only code.
      {"HY000", 8, "some driver failure", FailureKind::Other},
      // PostgreSQL.
      {"57P01", 7, "terminating connection due to administrator command",
       FailureKind::ConnectionLost},
      {"08S01", 35, "The connection has been lost", FailureKind::ConnectionLost},
      // Transaction resolution unknown: a change that may have been stored.
      {"08007", 0, "08S01 server closed the connection unexpectedly", FailureKind::OutcomeUnknown},
      {"08001", 101, "could not connect to server: Connection refused", FailureKind::Unreachable},
      {"55P03", 7, "could not obtain lock", FailureKind::Busy},
      {"25006", 7, "cannot execute INSERT in a read-only transaction", FailureKind::ReadOnly},
      {"53100", 7, "could not extend file: No space left on device", FailureKind::DiskFull},
      {"42P01", 7, "relation \"hxm01\" does not exist", FailureKind::NoSuchTable},
      {"42501", 7, "permission denied for table hxm01", FailureKind::Permission},
      // SQL Server and the remote tier.
      {"42S02", 208, "Invalid object name 'HXM01'.", FailureKind::NoSuchTable},
      {"HYT00", -2147217871, "應用程式伺服器逾時未回覆", FailureKind::TimedOut},
      {"23000", 19, "UNIQUE constraint failed: HXM01.EMP_NO (19)", FailureKind::Other},
  };
  for (const auto& c : cases) {
    // Messages are decoded as UTF-8 because some rows hold Chinese text; the states are plain
    // ASCII.
    const DatabaseError e(QString::fromLatin1(c.state), c.native, QString::fromUtf8(c.message));
    SCOPED_TRACE(c.message);
    EXPECT_EQ(KindOf(e), c.kind);
    const QString text = ErrorText(e);
    EXPECT_TRUE(text.endsWith(QString::fromUtf8(c.message)));
    // Other has no opening line, so the text starts directly with the state, which every such row
    // here supplies.
    if (c.kind == FailureKind::Other) {
      EXPECT_TRUE(text.startsWith(QStringLiteral("SQLSTATE "))) << qPrintable(text);
    } else {
      EXPECT_TRUE(text.startsWith(FirstLine(c.kind) + QStringLiteral("\n\n"))) << qPrintable(text);
    }
  }
  // The loop compares against FirstLine itself, so a changed wording would pass there; this pins
  // one sentence literally.
  EXPECT_EQ(FirstLine(FailureKind::Busy), QStringLiteral("資料庫忙碌中，請稍後再試"));
}

TEST(ErrorText, SettingFileAndProgramErrors) {
  const FileError file(QStringLiteral("/x/connect.TXT"), QStringLiteral("檔案沒有第一行"));
  EXPECT_EQ(ErrorText(file), QStringLiteral("無法讀取設定檔 /x/connect.TXT：檔案沒有第一行"));
  // A consequence turns the message into a sentence with a closing full stop; without one, as
  // above, nothing is appended.
  EXPECT_EQ(ErrorText(file, {{}, QStringLiteral("程式無法啟動"), {}}),
            QStringLiteral("無法讀取設定檔 /x/connect.TXT：檔案沒有第一行，程式無法啟動。"));
  EXPECT_TRUE(ErrorText(ResultSetMisuse(QStringLiteral("欄位超出範圍"))).endsWith("欄位超出範圍"));
}

// The windows' error boundary: a database failure and a misread result set are both shown,
// each under its own title, and the event goes no further.
TEST(Guarded, ShowsDatabaseErrorsAndProgramErrorsApart) {
  test::ScriptedMessages messages;
  // Shared by both guarded blocks: it stays false only if each throw really cut its block short.
  bool after = false;
  Guarded([&] {
    throw DatabaseError(QStringLiteral("42S02"), 1, QStringLiteral("no such table"));
    after = true;
  });
  // One column but no rows, so column 0 exists and the misuse comes from the missing row.
  ResultSet empty(QStringList{QStringLiteral("A")});
  Guarded([&] {
    (void)empty.value(0);  // past the last row
    after = true;
  });
  EXPECT_FALSE(after);
  // Stops the test here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[0].title, kDatabaseErrorTitle);
  EXPECT_TRUE(messages.shown()[0].text.contains("42S02"));
  EXPECT_EQ(messages.shown()[1].title, kProgramErrorTitle);
  EXPECT_NE(messages.shown()[1].title, QStringLiteral("資料庫錯誤"));
  EXPECT_EQ(messages.shown()[1].icon, MessageIcon::Error);
}

}  // namespace
}  // namespace hx
