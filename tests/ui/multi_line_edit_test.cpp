/*
 * Checks that the editor returns set text unchanged, while typed or pasted input gets CR LF line
 * breaks and obeys the length limit. Pasting goes through the real clipboard and key events, so
 * the widget is shown and focused first.
 */
#include "ui/multi_line_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

namespace hx {
namespace {

TEST(MultiLineEdit, GivesBackTheTextItWasGiven) {
  MultiLineEdit edit;
  edit.setMaxLength(10);
  for (const QString& text :
       {QStringLiteral("備註\r\n第二行"), QStringLiteral("a\nb"), QStringLiteral("一\r\n\r\n"),
        QStringLiteral("longer than the limit")}) {
    // Neither the limit of 10 nor the bare \n in "a\nb" alters a text that is set.
    edit.setText(text);
    EXPECT_EQ(edit.text(), text);
  }
}

TEST(MultiLineEdit, LineBreaksTypedOrPastedAreCrLf) {
  MultiLineEdit edit;
  edit.setMaxLength(20);
  edit.setText(QStringLiteral("備註\r\n第二行"));
  edit.show();
  edit.setFocus();
  edit.moveCursor(QTextCursor::End);
  QGuiApplication::clipboard()->setText(QStringLiteral("\n三\n"));
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.text(), QStringLiteral("備註\r\n第二行\r\n三\r\n"));
}

TEST(MultiLineEdit, TheLimitCountsTheStoredTextAndKeepsWholeCharacters) {
  MultiLineEdit edit;
  edit.setMaxLength(6);
  edit.show();
  edit.setFocus();
  QGuiApplication::clipboard()->setText(QStringLiteral("AB\nC") + QString::fromUcs4(U"\U0001F600"));
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  // The break counts as two, so AB\r\nC takes 5 of 6; half a surrogate pair would fit, but the
  // emoji is dropped whole.
  EXPECT_EQ(edit.text(), QStringLiteral("AB\r\nC"));  // the emoji would make 7
  // A text past the limit from the database is kept; typing only shortens it.
  edit.setText(QStringLiteral("1234567890"));
  edit.moveCursor(QTextCursor::End);
  QTest::keyClicks(&edit, QStringLiteral("X"));
  EXPECT_EQ(edit.text(), QStringLiteral("1234567890"));
  // Ten becomes nine, still above 6, so the Y is refused too.
  QTest::keyClick(&edit, Qt::Key_Backspace);
  QTest::keyClicks(&edit, QStringLiteral("Y"));
  EXPECT_EQ(edit.text(), QStringLiteral("123456789"));
}

}  // namespace
}  // namespace hx
