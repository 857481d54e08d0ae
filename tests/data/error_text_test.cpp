#include "data/error_text.h"
#include "common/file_error.h"
#include "data/database_error.h"
#include "data/result_set.h"
#include "support/scripted_messages.h"
#include "ui/guarded.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

const QString kConnect = QStringLiteral("Driver=X;Uid=u;Pwd=hunter2");

TEST(ErrorText, NamesTheStepThenTheDetailsWithoutThePassword) {
  const DatabaseError e(QStringLiteral("08001"), -2147217900,
                        QStringLiteral("cannot connect with Pwd=hunter2"));
  const struct {
    const char* name;
    FailureContext context;
    QString expected;
  } cases[] = {
      {"step and consequence",
       {QStringLiteral("無法開啟資料庫連線"), QStringLiteral("程式無法啟動"), kConnect},
       QStringLiteral("無法開啟資料庫連線，程式無法啟動。\n\n連線字串：Driver=X;Uid=u;Pwd=***\n"
                      "SQLSTATE 08001 (-2147217900)\ncannot connect with Pwd=***")},
      {"step alone",
       {QStringLiteral("資料庫連線測試失敗"), {}, {}},
       QStringLiteral("資料庫連線測試失敗。\n\nSQLSTATE 08001 (-2147217900)\ncannot connect with "
                      "Pwd=hunter2")},
      {"no step",
       {},
       QStringLiteral("SQLSTATE 08001 (-2147217900)\ncannot connect with Pwd=hunter2")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString text = ErrorText(e, c.context);
    EXPECT_EQ(text, c.expected);
    if (!c.context.connectionString.isEmpty()) {
      EXPECT_FALSE(text.contains("hunter2"));
    }
  }
  // Without a state or a code there is no line for them.
  EXPECT_EQ(ErrorText(DatabaseError({}, 0, QStringLiteral("失敗"))), QStringLiteral("失敗"));
  EXPECT_EQ(ErrorText(DatabaseError({}, 7, QStringLiteral("失敗"))), QStringLiteral("(7)\n失敗"));
}

TEST(ErrorText, SettingFileAndProgramErrors) {
  const FileError file(QStringLiteral("/x/connect.TXT"), QStringLiteral("檔案沒有第一行"));
  EXPECT_EQ(ErrorText(file), QStringLiteral("無法讀取設定檔 /x/connect.TXT：檔案沒有第一行"));
  EXPECT_EQ(ErrorText(file, {{}, QStringLiteral("程式無法啟動"), {}}),
            QStringLiteral("無法讀取設定檔 /x/connect.TXT：檔案沒有第一行，程式無法啟動。"));
  EXPECT_TRUE(ErrorText(ResultSetMisuse(QStringLiteral("欄位超出範圍"))).endsWith("欄位超出範圍"));
}

// The windows' error boundary: a database failure and a misread result set are both shown,
// each under its own title, and the event goes no further.
TEST(Guarded, ShowsDatabaseErrorsAndProgramErrorsApart) {
  test::ScriptedMessages messages;
  bool after = false;
  Guarded([&] {
    throw DatabaseError(QStringLiteral("42S02"), 1, QStringLiteral("no such table"));
    after = true;
  });
  ResultSet empty(QStringList{QStringLiteral("A")});
  Guarded([&] {
    (void)empty.value(0);  // past the last row
    after = true;
  });
  EXPECT_FALSE(after);
  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[0].title, kDatabaseErrorTitle);
  EXPECT_TRUE(messages.shown()[0].text.contains("42S02"));
  EXPECT_EQ(messages.shown()[1].title, kProgramErrorTitle);
  EXPECT_NE(messages.shown()[1].title, QStringLiteral("資料庫錯誤"));
  EXPECT_EQ(messages.shown()[1].icon, MessageIcon::Error);
}

}  // namespace
}  // namespace hx
