/*
 * Checks that Qt's own texts, on message box buttons and in a line edit's context menu, come out
 * in Chinese. Neither widget is shown; the labels are read straight from the objects.
 */
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The test application installs the translations as the program does.
TEST(QtTranslations, StandardButtonsAndEditMenusAreInChinese) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("注意"), QStringLiteral("是否變更儲存??"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
  // Looks for the word within the label, so an added mnemonic such as "(&Y)" does no harm.
  EXPECT_TRUE(box.button(QMessageBox::Yes)->text().contains(QStringLiteral("是")))
      << qPrintable(box.button(QMessageBox::Yes)->text());
  EXPECT_TRUE(box.button(QMessageBox::No)->text().contains(QStringLiteral("否")))
      << qPrintable(box.button(QMessageBox::No)->text());
  EXPECT_TRUE(box.button(QMessageBox::Ok)->text().contains(QStringLiteral("確定")))
      << qPrintable(box.button(QMessageBox::Ok)->text());
  EXPECT_TRUE(box.button(QMessageBox::Cancel)->text().contains(QStringLiteral("取消")))
      << qPrintable(box.button(QMessageBox::Cancel)->text());

  QLineEdit edit;
  // The caller owns this menu. Declared after the edit, it is destroyed before it.
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList texts;
  for (const QAction* a : menu->actions()) texts << a->text();
  EXPECT_TRUE(texts.filter(QStringLiteral("貼上")).size() == 1) << qPrintable(texts.join('|'));
  // An untranslated entry would keep its English label.
  EXPECT_TRUE(texts.filter(QStringLiteral("Paste")).isEmpty()) << qPrintable(texts.join('|'));
}

}  // namespace
