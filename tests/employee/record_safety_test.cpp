#include "employee/field_entry.h"
#include "support/employee_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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

// A stored text longer than its field's limit (written by an older program) is shown whole,
// and a save of another change stores it unchanged; a new record has the limits again.
TEST_F(RecordSafety, AStoredTextLongerThanItsLimitSurvivesASave) {
  if (OnPostgreSql()) GTEST_SKIP() << "PostgreSQL's columns refuse the longer text";
  const QString longName = QString(60, QLatin1Char('x'));  // NAME_ENG takes 50
  install_.sql(
      QStringLiteral("UPDATE HXM01 SET NAME_ENG = '%1' WHERE EMP_NO = '010002';").arg(longName));
  startWindow();
  clickRow(2);
  auto* nameEng = Find<QLineEdit>(*form_, "txtNAME_ENG");
  EXPECT_EQ(nameEng->text(), longName);
  typeCharacters(Find<QLineEdit>(*form_, "txtTEL_CONT"), QStringLiteral("1"));
  save();
  ASSERT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
  EXPECT_EQ(StoredValue(install_, "010002", "NAME_ENG"), longName);

  clickRow(1);
  EXPECT_EQ(nameEng->maxLength(), 50);
  clickRow(2);
  Find<QAction>(*form_, "mnuClear")->trigger();
  EXPECT_EQ(nameEng->maxLength(), 50);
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

// Opens the write end of a FIFO as soon as someone waits at its read end, which lets that
// reader go (it reads the end of the file) and records that it waited.
class FifoWatch {
 public:
  explicit FifoWatch(const QString& path) : path_(QFile::encodeName(path)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {  // only possible while a reader has it open
          readerWaited_ = true;
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~FifoWatch() {
    stop_ = true;
    thread_.join();
  }
  bool readerWaited() const { return readerWaited_; }

 private:
  QByteArray path_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> readerWaited_{false};
  std::thread thread_;
};

TEST_F(RecordSafety, APhotoPathNamingAFifoNeverHoldsTheWindow) {
  const QString fifo = install_.root() + "/photo.fifo";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  AddEmployee(install_, "01", "010003", "張志強", "1",
              {{"ID_NO", "C123456789"}, {"PIC_PATH", fifo}});
  const FifoWatch watch(fifo);
  startWindow();
  clickRow(3);
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtNAME_CHI")->text(), QStringLiteral("張志強"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtPIC_PATH")->text(), fifo);  // kept with the record
  EXPECT_TRUE(Find<QLabel>(*form_, "imgPhoto")->pixmap().isNull());
  EXPECT_FALSE(watch.readerWaited()) << "the window waited for a writer of the FIFO";
  clickRow(1);
  clickRow(3);
  EXPECT_FALSE(watch.readerWaited());
}

TEST_F(RecordSafety, TheDeleteQuestionDefaultsToNoAndTheStatusNamesTheDeleted) {
  startWindow();
  clickRow(2);
  Find<QLineEdit>(*form_, "txtNAME_CHI")->setText(QStringLiteral("改過的名字"));  // dropped
  messages_.clear();
  messages_.answerNext(MessageAnswer::Yes);
  Find<QAction>(*form_, "mnuDelete")->trigger();
  ASSERT_EQ(messages_.shown().size(), 1u);
  const RecordedMessage& question = messages_.shown().front();
  EXPECT_EQ(question.text, QStringLiteral("是否確定要刪除資料??"));
  EXPECT_EQ(question.title, QStringLiteral("刪除資料"));
  EXPECT_EQ(question.buttons, MessageButtons::YesNo);
  EXPECT_EQ(question.defaultAnswer, MessageAnswer::No);
  EXPECT_FALSE(StoredValue(install_, "010002", "EMP_NO").has_value());
  EXPECT_EQ(form_->statusText(), QStringLiteral("已刪除員工 0002 李小華"));
  EXPECT_EQ(Find<QLineEdit>(*form_, "txtEMP_NO")->text(), QStringLiteral("0001"));

  // The question before leaving a changed record keeps Yes as its default.
  Find<QLineEdit>(*form_, "txtNAME_CHI")->setText(QStringLiteral("改"));
  messages_.clear();
  Find<QAction>(*form_, "mnuClear")->trigger();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown().front().defaultAnswer, MessageAnswer::Yes);
}

}  // namespace
}  // namespace hx::test
