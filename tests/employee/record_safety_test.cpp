#include "employee/field_entry.h"
#include "support/employee_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace hx::test {
namespace {

// What the form shows is what it stores: the window against a real database.
class RecordSafety : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    AddEmployee(install_, "01", "010001", "王大明", "1",
                {{"ID_NO", "A123456789"}, {"JOB_TITLE", "01"}});
    AddEmployee(install_, "01", "010002", "李小華", "1",
                {{"ID_NO", "B223456789"},
                 {"REMK", "備註\r\n第二行"},
                 {"REMK_1", "學歷\r\n\r\n專長：會計"}});
  }

  // Types `text` one character (one code point) per key, as a keyboard or input method does.
  void typeCharacters(QWidget* w, const QString& text) {
    w->setFocus();
    for (const char32_t c : text.toUcs4()) {
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString::fromUcs4(&c, 1),
                          Qt::NoModifier);
    }
  }

  void save() {
    messages_.clear();
    Find<QAction>(*form_, "mnuSave")->trigger();
  }
};

TEST_F(RecordSafety, CodeListsTakeOnlyTheirOwnEntries) {
  const struct {
    const char* typed;
    const char* shown;  // the entry the list shows afterwards
    const char* stored;
  } cases[] = {
      {"董事長", "經理", "01"},  // no such entry: the list keeps its choice
      {"專", "專員", "02"},      // typing jumps to the entry it begins
      {"助理", "助理", "03"},
  };
  startWindow();
  QComboBox* list = Find<QComboBox>(*form_, "cboJOB_TITLE");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    list->setCurrentIndex(0);                                  // 經理
    QTest::qWait(QApplication::keyboardInputInterval() + 50);  // a new search, not a longer one
    typeInto(list, QString::fromUtf8(c.typed));
    EXPECT_EQ(list->currentText(), QString::fromUtf8(c.shown));
    save();
    EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
    EXPECT_EQ(StoredValue(install_, "010001", "JOB_TITLE"), QString::fromUtf8(c.stored));
    EXPECT_EQ(list->currentText(), QString::fromUtf8(c.shown));  // shown again after the reload
  }
}

TEST_F(RecordSafety, RemarksKeepTheirLineBreaksAsStored) {
  startWindow();
  clickRow(2);
  auto* remk = Find<MultiLineEdit>(*form_, "txtREMK");
  ASSERT_EQ(remk->text(), QStringLiteral("備註\r\n第二行"));
  typeCharacters(Find<QLineEdit>(*form_, "txtNAME_ENG"), QStringLiteral("Lee"));
  save();
  ASSERT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(StoredValue(install_, "010002", "REMK"), QStringLiteral("備註\r\n第二行"));
  EXPECT_EQ(StoredValue(install_, "010002", "REMK_1"), QStringLiteral("學歷\r\n\r\n專長：會計"));

  // A line break the user puts in is stored as CR LF too.
  remk->setFocus();
  remk->moveCursor(QTextCursor::End);
  QGuiApplication::clipboard()->setText(QStringLiteral("\n第三行"));
  QTest::keyClick(remk, Qt::Key_V, Qt::ControlModifier);
  save();
  EXPECT_EQ(StoredValue(install_, "010002", "REMK"), QStringLiteral("備註\r\n第二行\r\n第三行"));
  EXPECT_EQ(remk->text(), QStringLiteral("備註\r\n第二行\r\n第三行"));
}

TEST_F(RecordSafety, LengthLimitsNeverSplitACharacter) {
  const QString smile = QString::fromUcs4(U"\U0001F600");  // two UTF-16 units
  const struct {
    const char* control;
    int before;  // characters typed before the emoji
    bool fits;
  } cases[] = {
      {"txtNAME_CHI", 48, true},  // 48 + 2 = 50, the limit
      {"txtNAME_CHI", 49, false},
      {"txtREMK", 68, true},  // 70
      {"txtREMK", 69, false},
  };
  startWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + std::to_string(c.before));
    QWidget* field = Find<QWidget>(*form_, c.control);
    if (auto* e = qobject_cast<QLineEdit*>(field)) e->clear();
    if (auto* m = qobject_cast<MultiLineEdit*>(field)) m->setText(QString());
    const QString letters(c.before, QLatin1Char('A'));
    typeCharacters(field, letters + smile);
    const QString expected = c.fits ? letters + smile : letters;
    EXPECT_EQ(FieldText(field), expected);
    save();
    ASSERT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
    const QString column = QString::fromLatin1(c.control).mid(3);
    EXPECT_EQ(StoredValue(install_, "010001", column), expected);
  }
}

// A caption click whose companion program changes nothing, or is missing, leaves the record
// as changed or unchanged as it was.
TEST_F(RecordSafety, RestoringACodeListsOwnChoiceIsNoChange) {
  const QString program = install_.root() + "/EXEFILE/HX57180.EXE";
  const struct {
    bool companion;
    bool edited;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.companion ? "companion" : "missing") +
                 (c.edited ? ", edited" : ", unchanged"));
    QFile::remove(program);
    if (c.companion) {
      install_.writeFile("EXEFILE/HX57180.EXE", "#!/bin/sh\nexit 0\n");
      QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    }
    form_.reset();
    messages_.clear();
    startWindow();
    ASSERT_EQ(Find<QComboBox>(*form_, "cboJOB_TITLE")->currentText(), QStringLiteral("經理"));
    if (c.edited) typeCharacters(Find<QLineEdit>(*form_, "txtNAME_ENG"), QStringLiteral("Wang"));
    const QString entryBefore = StoredValue(install_, "010001", "ENTRY_TIME").value_or("");
    QTest::mouseClick(Find<ClickLabel>(*form_, "labJOB_TITLE"), Qt::LeftButton);
    EXPECT_EQ(Find<QComboBox>(*form_, "cboJOB_TITLE")->currentText(), QStringLiteral("經理"));
    EXPECT_EQ(form_->IsDirty(), c.edited ? 1 : 0);
    messages_.answerNext(MessageAnswer::No);
    clickRow(2);
    EXPECT_EQ(messages_.shown().size(), c.edited ? 1u : 0u);  // "是否變更儲存??" only after an edit
    EXPECT_EQ(StoredValue(install_, "010001", "ENTRY_TIME").value_or(""), entryBefore);
    EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), QStringLiteral("0002"));
  }
}

}  // namespace
}  // namespace hx::test
