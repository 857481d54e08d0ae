#include "ui/export_command.h"
#include "common/file_error.h"
#include "common/table_export.h"
#include "data/database_error.h"
#include "support/scripted_file_dialogs.h"
#include "support/scripted_messages.h"
#include "support/write_faults.h"
#include "ui/qt_file_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

class ExportCommand : public ::testing::Test {
 protected:
  // Runs the command; `write` stands in for the file's writing.
  void run(const std::function<int(const QString&)>& write) {
    // The second argument is the file name the dialog proposes; the callback collects each status
    // text in order, so tests can compare the whole sequence.
    RunExportCommand(
        nullptr, QStringLiteral("員工基本資料_01_1151222.xlsx"),
        [this](const QString& t) { status << t; }, write);
  }
  ScriptedMessages messages_;
  ScriptedSaveDialogs dialogs_;
  QStringList status;
};

TEST_F(ExportCommand, WritesTheChosenFileAndTellsHowManyRows) {
  // Nothing is created at this path, because the writer below only records it and returns a row
  // count.
  dialogs_.answers = {QStringLiteral("/data/匯出/list.csv")};
  QStringList written;
  QStringList statusWhileWriting;
  run([&](const QString& path) {
    written << path;
    // A copy taken during the write shows that the progress text is set before the writing starts,
    // not just before the end.
    statusWhileWriting = status;
    return 3;
  });
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  // Only the name is compared; the folder in front of it is left open.
  EXPECT_TRUE(dialogs_.asked[0].path.endsWith("/員工基本資料_01_1151222.xlsx"));
  EXPECT_EQ(QtNameFilters(dialogs_.asked[0].filter),
            QStringList({"Excel 活頁簿 (*.xlsx)", "CSV 逗號分隔 UTF-8 (*.csv)"}));
  EXPECT_EQ(written, QStringList({"/data/匯出/list.csv"}));
  EXPECT_EQ(statusWhileWriting, QStringList({"匯出中…"}));
  // The 3 is what the writer returned, and the file is named without its folder.
  EXPECT_EQ(status, QStringList({"匯出中…", "已匯出 3 筆：list.csv"}));
  EXPECT_TRUE(messages_.shown().empty());
}

// No answer is scripted, which stands for a dialog that was cancelled: the writer must not run and
// the status line must stay untouched.
TEST_F(ExportCommand, CancelWritesNothing) {
  bool called = false;
  run([&](const QString&) {
    called = true;
    return 0;
  });
  EXPECT_FALSE(called);
  EXPECT_TRUE(status.isEmpty());
}

TEST_F(ExportCommand, FailuresNeverTellOfAFile) {
  // One answer for each of the two runs below.
  dialogs_.answers = {QStringLiteral("/ro/list.xlsx"), QStringLiteral("/ro/list.xlsx")};
  run([](const QString& path) -> int { throw FileError(path, QStringLiteral("唯讀")); });
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("無法寫入 /ro/list.xlsx：唯讀"));
  EXPECT_EQ(messages_.shown()[0].icon, MessageIcon::Error);
  // The empty last entry clears the progress text, so the status line does not go on saying that
  // an export is running.
  EXPECT_EQ(status, QStringList({"匯出中…", ""}));

  // A database error goes on to the caller's boundary.
  status.clear();
  EXPECT_THROW(run([](const QString&) -> int {
                 throw DatabaseError(QStringLiteral("08S01"), 0, QStringLiteral("斷線"));
               }),
               DatabaseError);
  // The progress text is cleared on this path too, although the exception leaves the command.
  EXPECT_EQ(status, QStringList({"匯出中…", ""}));
}

// The real writing onto a full disk: a box says what failed, the status line tells of no
// file, and the old export is as it was.
TEST_F(ExportCommand, AFullDiskIsToldAndKeepsTheOldFile) {
  // Each format gets a fresh disk, unmounted at the end of its round. A skip inside the loop ends
  // the whole test.
  for (const char* name : {"list.csv", "list.xlsx"}) {
    FullFolder disk;
    if (!disk.mounted()) GTEST_SKIP() << qPrintable(disk.skipReason());
    const QString path = disk.filePath(QString::fromUtf8(name));
    const QByteArray old = "the old export";
    // Must come before fill(), which leaves no room for the old file.
    PutFile(path, old);
    disk.fill();
    dialogs_.answers = {path};
    status.clear();
    // The scripted messages outlive a round, so without this the second format would find two
    // boxes.
    messages_.clear();
    run([](const QString& chosen) {
      ExportTable t;
      t.headers = {QStringLiteral("員工編號"), QStringLiteral("姓名")};
      t.rows = {{QStringLiteral("0001"), QStringLiteral("王小明")}};
      WriteTable(chosen, QStringLiteral("員工"), t);
      return 1;
    });
    ASSERT_EQ(messages_.shown().size(), 1u) << name;
    EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("無法寫入 %1：磁碟空間不足").arg(path));
    EXPECT_EQ(messages_.shown()[0].icon, MessageIcon::Error);
    EXPECT_EQ(status, QStringList({"匯出中…", ""})) << name;
    EXPECT_EQ(FileBytes(path), old) << name;
    // No partly written or temporary file may stay beside the old one; entries() already leaves
    // out the filler.
    EXPECT_EQ(disk.entries(), QStringList({QString::fromUtf8(name)}));
  }
}

// The Qt dialog gives a name typed without an extension the one of the type chosen.
TEST(QtSaveDialog, ANameWithoutExtensionTakesTheChosenTypes) {
  QTemporaryDir dir;
  QtFileDialogService service;
  SaveFileRequest request;
  request.filter = ExportFilter();
  request.path = dir.filePath(QStringLiteral("員工基本資料_01_1151222.xlsx"));
  // A filter of -1 with no typed name accepts the dialog as it opens, so the proposed name comes
  // back whole. In the other cases 清單 gets .csv from filter 1 and .xlsx from filter 0, the order
  // in which ExportFilter() lists them.
  const struct {
    int filter;  // from 0
    const char* typed;
    const char* chosen;
  } cases[] = {{-1, nullptr, "員工基本資料_01_1151222.xlsx"},
               {1, "清單", "清單.csv"},
               {0, "清單", "清單.xlsx"}};
  for (const auto& c : cases) {
    // saveFile() blocks until the dialog closes, so this is queued beforehand and runs in the
    // dialog's own event loop. The references it captures stay valid for that time.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      if (c.filter >= 0) {
        // This and fileNameEdit are object names inside Qt's own file dialog; a native dialog has
        // no such children.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        // As a choice in the list does.
        types->setCurrentIndex(c.filter);
        // setCurrentIndex() does not send these signals, which Qt keeps for a choice by the user.
        emit types->activated(c.filter);
        emit types->textActivated(types->itemText(c.filter));
      }
      if (c.typed) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QString::fromUtf8(c.typed));
      }
      // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
      // QFileDialog's version still runs and completes the name.
      static_cast<QDialog*>(dialog)->accept();  // as the 儲存 button does
    });
    const std::optional<QString> chosen = service.saveFile(nullptr, request);
    ASSERT_TRUE(chosen.has_value()) << c.chosen;
    EXPECT_EQ(*chosen, dir.filePath(QString::fromUtf8(c.chosen)));
  }
}

}  // namespace
}  // namespace hx::test
