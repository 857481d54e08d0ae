#include "support/employee_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace hx::test {
namespace {

// Every way a save can start, or a move that offers to save first.
enum class Path {
  CtrlS,        // the key, from another field
  ToolbarSave,  // 存檔 on the toolbar
  RowClick,     // another row of the list: "是否變更儲存??"
  Next,         // 下一筆
  Previous,     // 上一筆
  Close,        // the window closed
  New,          // 新增
  Query,        // 查詢
  Print,        // 列印
  StatusBox,    // a status box above the list
};

struct PathCase {
  const char* name;
  Path path;
  bool asks;  // goes through "是否變更儲存??"
};

const PathCase kPaths[] = {
    {"Ctrl+S", Path::CtrlS, false},      {"toolbar 存檔", Path::ToolbarSave, false},
    {"row click", Path::RowClick, true}, {"下一筆", Path::Next, true},
    {"上一筆", Path::Previous, true},    {"closing the window", Path::Close, true},
    {"新增", Path::New, true},           {"查詢", Path::Query, true},
    {"列印", Path::Print, true},         {"status box", Path::StatusBox, true},
};

class SavePaths : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"ID_NO", "A123456789"}});
    AddEmployee(install_, "01", "010002", "李小華", "1", {{"ID_NO", "B223456789"}});
    AddEmployee(install_, "01", "010003", "張志強", "1", {{"ID_NO", "C123456789"}});
    AddEmployee(install_, "01", "010004", "陳美玲", "2", {{"ID_NO", "D223456789"}});
    printed_ = install_.root() + "/printed";
    const QString program = install_.root() + "/EXEFILE/HX40210_2.EXE";
    install_.writeFile("EXEFILE/HX40210_2.EXE",
                       QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(printed_).toUtf8());
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
  }

  // A fresh window, active, showing the second employee.
  void start() {
    form_.reset();
    ended_.clear();
    session_.endStatus.reset();  // a case before may have ended the run
    QFile::remove(printed_);
    queries_ = 0;
    startWindow();
    form_->setQueryWindow([this](frmHX40210&) {
      ++queries_;
      return QStringLiteral("010004");
    });
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    clickRow(2);
    ASSERT_EQ(shown(), "0002");
    messages_.clear();
  }

  QLineEdit* edit(const char* name) const {
    return Find<QLineEdit>(*form_, (std::string("txt") + name).c_str());
  }
  QString shown() const { return edit("EMP_NO")->text(); }
  void clickButton(const char* key) {
    auto* bar = Find<QToolBar>(*form_, "Toolbar1");
    for (QAction* a : bar->actions()) {
      if (a->data().toString() == QLatin1String(key)) {
        QTest::mouseClick(bar->widgetForAction(a), Qt::LeftButton);
        return;
      }
    }
    ADD_FAILURE() << "no button " << key;
  }

  void take(Path path) {
    switch (path) {
      case Path::CtrlS:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        break;
      case Path::ToolbarSave:
        clickButton("Save");
        break;
      case Path::RowClick:
        clickRow(3);
        break;
      case Path::Next:
        clickButton("Next");
        break;
      case Path::Previous:
        clickButton("Previous");
        break;
      case Path::Close:
        form_->close();
        break;
      case Path::New:
        clickButton("Clear");
        break;
      case Path::Query:
        clickButton("Query");
        break;
      case Path::Print:
        clickButton("Print");
        break;
      case Path::StatusBox:
        QTest::mouseClick(Find<QCheckBox>(*form_, "chkOFF_DUTY"), Qt::LeftButton);
        break;
    }
  }

  // The window went where the path leads (after a save or after dropping the edits).
  void expectMovedOn(Path path) {
    switch (path) {
      case Path::CtrlS:
      case Path::ToolbarSave:
        EXPECT_EQ(shown(), "0002");
        EXPECT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
        break;
      case Path::RowClick:
      case Path::Next:
        EXPECT_EQ(shown(), "0003");
        break;
      case Path::Previous:
        EXPECT_EQ(shown(), "0001");
        break;
      case Path::Close:
        EXPECT_EQ(ended_, std::vector<int>{kExitNormal});
        break;
      case Path::New:
        EXPECT_EQ(shown(), "");
        break;
      case Path::Query:
        EXPECT_EQ(queries_, 1);
        EXPECT_EQ(shown(), "0004");
        break;
      case Path::Print:
        EXPECT_TRUE(QFile::exists(printed_));
        break;
      case Path::StatusBox:
        EXPECT_TRUE(Find<QCheckBox>(*form_, "chkOFF_DUTY")->isChecked());
        EXPECT_EQ(gridRows(), 4);
        break;
    }
    // New empties the fields, which is a change of its own.
    if (path != Path::Close && path != Path::New) {
      EXPECT_EQ(form_->IsDirty(), 0);
    }
  }

  // Nothing moved: the second employee shown as typed, highlighted in the list, the run on.
  void expectStayed() {
    EXPECT_EQ(shown(), "0002");
    EXPECT_EQ(form_->IsDirty(), 1);
    EXPECT_TRUE(ended_.empty());
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(queries_, 0);
    EXPECT_FALSE(QFile::exists(printed_));
    EXPECT_FALSE(Find<QCheckBox>(*form_, "chkOFF_DUTY")->isChecked());
    EXPECT_EQ(gridRows(), 3);
    EXPECT_NE(form_->statusText(), QStringLiteral("存檔完畢！"));
    EXPECT_EQ(gridCurrentRow(), 1);
    std::set<int> selected;
    for (const QModelIndex& i : grid()->selectionModel()->selectedIndexes()) {
      selected.insert(i.row());
    }
    EXPECT_EQ(selected, std::set<int>{1});
  }

  int questions() const {
    int n = 0;
    for (const auto& m : messages_.shown()) n += m.text == QStringLiteral("是否變更儲存??");
    return n;
  }

  QString printed_;
  int queries_ = 0;
};

// A value its field refuses on leaving never reaches the database, whichever way the save
// starts: the field's own message, focus back in it, the record as typed.
TEST_F(SavePaths, ARefusedFieldStopsEverySave) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.name);
    start();
    // Focus is elsewhere: the date was never judged on leaving its field.
    edit("NAME_CHI")->setFocus();
    edit("BIRTH_DATE")->setText(QStringLiteral("1050230"));
    ASSERT_EQ(form_->IsDirty(), 1);
    if (c.asks) messages_.answerNext(MessageAnswer::Yes);
    take(c.path);

    ASSERT_EQ(messages_.shown().size(), c.asks ? 2u : 1u);
    if (c.asks) {
      EXPECT_EQ(messages_.shown()[0].text, QStringLiteral("是否變更儲存??"));
    }
    EXPECT_EQ(messages_.shown().back().text, QStringLiteral("日期格式錯誤"));
    EXPECT_EQ(messages_.shown().back().title, QStringLiteral("注意"));
    EXPECT_EQ(StoredValue(install_, "010002", "BIRTH_DATE"), std::nullopt);
    EXPECT_EQ(CountRows(install_, "SELECT COUNT(*) FROM HXM01"), 4);
    EXPECT_EQ(QApplication::focusWidget(), edit("BIRTH_DATE"));
    EXPECT_EQ(edit("BIRTH_DATE")->text(), QStringLiteral("1050230"));
    expectStayed();
    QTest::qWait(0);  // the leaving checks that wait for the event loop have run
    EXPECT_EQ(messages_.shown().size(), c.asks ? 2u : 1u);
  }
}

// As it was met: the date refused on leaving, its box closed, another row clicked, 是.
TEST_F(SavePaths, TheDateRefusedOnceIsRefusedAgainByTheSaveOfferedOnARowClick) {
  start();
  QLineEdit* birth = edit("BIRTH_DATE");
  birth->setFocus();
  typeInto(birth, QStringLiteral("1050230"));
  QTest::keyClick(birth, Qt::Key_Tab);
  ASSERT_EQ(messages_.shown().size(), 1u);
  ASSERT_EQ(QApplication::focusWidget(), birth);
  messages_.answerNext(MessageAnswer::Yes);
  clickRow(3);
  QTest::qWait(0);
  ASSERT_EQ(messages_.shown().size(), 3u);
  EXPECT_EQ(messages_.shown()[1].text, QStringLiteral("是否變更儲存??"));
  EXPECT_EQ(messages_.shown()[2].text, QStringLiteral("日期格式錯誤"));
  EXPECT_EQ(StoredValue(install_, "010002", "BIRTH_DATE"), std::nullopt);
  EXPECT_EQ(QApplication::focusWidget(), birth);
  expectStayed();
}

// Each rule with its own message and title; the first refused field in the focus order is
// the one named, its page brought to the front.
TEST_F(SavePaths, EachRuleStopsTheSaveWithItsOwnMessage) {
  const struct {
    std::vector<std::pair<const char*, const char*>> typed;  // field, text
    const char* focus;
    const char* message;
    const char* title;
    int page;
  } cases[] = {
      {{{"BIRTH_DATE", "   "}}, "BIRTH_DATE", "日期格式錯誤", "注意", 0},
      {{{"ID_NO", "A12345678９"}}, "ID_NO", "身份證/居留證 請勿輸入中文字", "檢查", 0},
      {{{"EMAIL", "王@example.com"}}, "EMAIL", "電子郵件 請勿輸入中文字", "檢查", 1},
      {{{"MOBILE_PHONE", "0912-345678"}}, "MOBILE_PHONE", "請輸入數字", "注意", 1},
      {{{"EMER_TEL_H", "０２"}}, "EMER_TEL_H", "電話(家) 請勿輸入中文字", "檢查", 1},
      // 勞健保加保日期 comes last in the record but before the phones on the screen.
      {{{"TEL_CONT", "電話"}, {"LAB_IN_DATE", "981301"}}, "LAB_IN_DATE", "日期格式錯誤", "注意", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    start();
    const char* last = c.typed.back().first;
    const std::optional<QString> before = StoredValue(install_, "010002", last);
    edit("NAME_CHI")->setFocus();
    for (const auto& [field, text] : c.typed) edit(field)->setText(QString::fromUtf8(text));
    take(Path::CtrlS);
    ASSERT_EQ(messages_.shown().size(), 1u);
    EXPECT_EQ(messages_.shown()[0].text, QString::fromUtf8(c.message));
    EXPECT_EQ(messages_.shown()[0].title, QString::fromUtf8(c.title));
    EXPECT_EQ(QApplication::focusWidget(), edit(c.focus));
    EXPECT_EQ(Find<QTabWidget>(*form_, "SSTab1")->currentIndex(), c.page);
    EXPECT_EQ(StoredValue(install_, "010002", last), before);
  }
}

// 是 saves and moves on, 否 drops the edits and moves on, 取消 stays with the edits.
TEST_F(SavePaths, TheQuestionsThreeAnswersOnEveryPath) {
  const MessageAnswer answers[] = {MessageAnswer::Yes, MessageAnswer::No, MessageAnswer::Cancel};
  for (const PathCase& c : kPaths) {
    if (!c.asks) continue;
    for (const MessageAnswer answer : answers) {
      SCOPED_TRACE(std::string(c.name) + (answer == MessageAnswer::Yes  ? " 是"
                                          : answer == MessageAnswer::No ? " 否"
                                                                        : " 取消"));
      install_.sql("UPDATE HXM01 SET NAME_CHI = '李小華' WHERE EMP_NO = '010002'");
      start();
      QLineEdit* name = edit("NAME_CHI");
      name->setFocus();
      name->selectAll();
      typeInto(name, QStringLiteral("改名"));
      messages_.answerNext(answer);
      take(c.path);
      ASSERT_EQ(questions(), 1);
      EXPECT_EQ(messages_.shown()[0].buttons, MessageButtons::YesNoCancel);
      EXPECT_EQ(messages_.shown()[0].defaultAnswer, MessageAnswer::Yes);
      EXPECT_EQ(StoredValue(install_, "010002", "NAME_CHI"),
                answer == MessageAnswer::Yes ? QStringLiteral("改名") : QStringLiteral("李小華"));
      if (answer == MessageAnswer::Cancel) {
        expectStayed();
        EXPECT_EQ(name->text(), QStringLiteral("改名"));
        // Nothing was decided: the next move asks again.
        messages_.answerNext(MessageAnswer::Cancel);
        take(c.path);
        EXPECT_EQ(questions(), 2);
        expectStayed();
      } else {
        expectMovedOn(c.path);
      }
    }
  }
}

// A saved record is no longer a changed one: moving on after the save asks nothing.
TEST_F(SavePaths, ASavedRecordIsNotOfferedForSavingAgain) {
  for (const PathCase& c : kPaths) {
    if (!c.asks) continue;
    SCOPED_TRACE(c.name);
    start();
    QLineEdit* name = edit("NAME_ENG");
    typeInto(name, QStringLiteral("Lee"));
    take(Path::CtrlS);
    ASSERT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
    ASSERT_EQ(shown(), "0002");
    ASSERT_EQ(form_->IsDirty(), 0);
    take(c.path);
    EXPECT_EQ(questions(), 0);
    expectMovedOn(c.path);
  }
}

}  // namespace
}  // namespace hx::test
