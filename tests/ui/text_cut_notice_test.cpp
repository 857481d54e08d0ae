/*
 * Checks that text lost to a field's length limit is reported, once per paste, key or input method
 * commit, and that text which fits is not. The fixture joins a five-character QLineEdit to a list
 * of the messages ReportCutText passes to its callback; the tests drive the field with key, input
 * method and menu events, then compare both the text and the whole list. MultiLineEdit is checked
 * through its textCut signal instead of a message.
 */
#include "ui/text_cut_notice.h"
#include "ui/multi_line_edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace hx {
namespace {

class CutTextReport : public ::testing::Test {
 protected:
  void SetUp() override {
    edit_.setMaxLength(5);
    ReportCutText(&edit_, [this](const QString& text) { reports_ << text; });
    edit_.show();
    edit_.setFocus();
  }
  // Goes through the clipboard and a Ctrl+V key event rather than QLineEdit::paste(), so the field
  // handles it as it would a user's key. The clipboard's former text is replaced.
  void paste(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(&edit_, Qt::Key_V, Qt::ControlModifier);
  }

  QLineEdit edit_;
  QStringList reports_;
};

TEST_F(CutTextReport, APasteCutByTheLimitIsToldHowMuchWasCut) {
  // The room is the limit less the text plus the selection: "12345" with "23" selected has 5 - 5 +
  // 2 = 2 free, so "WXYZ" loses 2. Characters are counted, not UTF-8 bytes: seven Chinese
  // characters into an empty field lose 2.
  const struct {
    const char* before;
    int selectFrom, selectLength;  // -1: the cursor at the end, nothing selected
    const char* pasted;
    const char* after;
    int cut;  // 0: nothing told
  } cases[] = {
      {"", -1, 0, "ABCDEFG", "ABCDE", 2},  {"12", -1, 0, "ABCDEFG", "12ABC", 4},
      {"12345", 1, 2, "WXYZ", "1WX45", 2},  // over a selection: its room counts
      {"12", -1, 0, "ABC", "12ABC", 0},     // fits exactly
      {"12345", -1, 0, "A", "12345", 1},   {"", -1, 0, "一二三四五六七", "一二三四五", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pasted);
    edit_.setText(QString::fromUtf8(c.before));
    if (c.selectFrom >= 0) {
      edit_.setSelection(c.selectFrom, c.selectLength);
    } else {
      edit_.end(false);
    }
    // The list is compared whole, so a message left from the case before would fail this one.
    reports_.clear();
    paste(QString::fromUtf8(c.pasted));
    EXPECT_EQ(edit_.text(), QString::fromUtf8(c.after));  // pasted once, cut as Qt cuts
    if (c.cut == 0) {
      EXPECT_TRUE(reports_.isEmpty()) << qPrintable(reports_.join('|'));
    } else {
      EXPECT_EQ(reports_,
                QStringList(QStringLiteral("貼上的文字超過欄位長度，已截去 %1 個字").arg(c.cut)));
    }
  }
}

TEST_F(CutTextReport, TypingIntoAFullFieldIsTold) {
  QTest::keyClicks(&edit_, QStringLiteral("abcde"));
  EXPECT_TRUE(reports_.isEmpty());
  // keyClicks sends one event per character, so a single extra key must give exactly one message.
  // It names the limit, not a count as for a paste.
  QTest::keyClicks(&edit_, QStringLiteral("f"));
  EXPECT_EQ(edit_.text(), QStringLiteral("abcde"));
  EXPECT_EQ(reports_, QStringList(QStringLiteral("此欄位最多 5 個字，多出的字未輸入")));
  // Typing over a selection fits; keys that insert nothing say nothing.
  reports_.clear();
  edit_.setSelection(0, 1);
  QTest::keyClicks(&edit_, QStringLiteral("Z"));
  QTest::keyClick(&edit_, Qt::Key_Left);
  QTest::keyClick(&edit_, Qt::Key_Home);
  EXPECT_EQ(edit_.text(), QStringLiteral("Zbcde"));
  EXPECT_TRUE(reports_.isEmpty());
  // An input method's text is typing too.
  edit_.setText(QStringLiteral("abcd"));
  edit_.end(false);
  QInputMethodEvent commit;
  // One place is free, so the first of three characters goes in and two are lost, yet the whole
  // commit gives one message.
  commit.setCommitString(QStringLiteral("王大明"));
  QApplication::sendEvent(&edit_, &commit);
  EXPECT_EQ(edit_.text(), QStringLiteral("abcd王"));
  EXPECT_EQ(reports_, QStringList(QStringLiteral("此欄位最多 5 個字，多出的字未輸入")));
  // A read-only field takes nothing and says nothing.
  reports_.clear();
  edit_.setReadOnly(true);
  QTest::keyClicks(&edit_, QStringLiteral("x"));
  EXPECT_TRUE(reports_.isEmpty());
}

TEST_F(CutTextReport, TheContextMenusPasteIsToldToo) {
  edit_.setText(QStringLiteral("123"));
  edit_.end(false);
  QGuiApplication::clipboard()->setText(QStringLiteral("ABCD"));
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2),
                              edit_.mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(&edit_, &menuEvent);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  QAction* pasteEntry = nullptr;
  for (QAction* a : menu->actions()) {
    // Found by its shortcut, since the label itself depends on the installed translation.
    if (a->text().contains(QStringLiteral("Ctrl+V"))) pasteEntry = a;
  }
  ASSERT_NE(pasteEntry, nullptr);
  pasteEntry->trigger();
  menu->close();
  EXPECT_EQ(edit_.text(), QStringLiteral("123AB"));  // once
  EXPECT_EQ(reports_, QStringList(QStringLiteral("貼上的文字超過欄位長度，已截去 2 個字")));
}

TEST(MultiLineEditCut, TellsWhatItsLimitCutOfAPasteOrOfTyping) {
  MultiLineEdit edit;
  edit.setMaxLength(6);
  QSignalSpy cuts(&edit, &MultiLineEdit::textCut);
  edit.show();
  edit.setFocus();
  QGuiApplication::clipboard()->setText(QStringLiteral("ABCD"));
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(cuts.count(), 0);
  QGuiApplication::clipboard()->setText(QStringLiteral("EFGH"));
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.text(), QStringLiteral("ABCDEF"));
  // ASSERT, because the lines below index the recorded signal and must not run without it. Four of
  // six places were taken, so "EFGH" loses 2; the second argument is true for a paste and false
  // for typing.
  ASSERT_EQ(cuts.count(), 1);
  EXPECT_EQ(cuts[0][0].toInt(), 2);
  EXPECT_TRUE(cuts[0][1].toBool());
  QTest::keyClicks(&edit, QStringLiteral("x"));
  EXPECT_EQ(edit.text(), QStringLiteral("ABCDEF"));
  ASSERT_EQ(cuts.count(), 2);
  EXPECT_EQ(cuts[1][0].toInt(), 1);
  EXPECT_FALSE(cuts[1][1].toBool());
  // A text from the database past the limit is no cut.
  edit.setText(QStringLiteral("1234567890"));
  EXPECT_EQ(cuts.count(), 2);
}

}  // namespace
}  // namespace hx
