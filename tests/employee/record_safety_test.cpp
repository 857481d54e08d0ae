#include "support/employee_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

// What the form shows is what it stores: the window against a real database.
class RecordSafety : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    AddEmployee(install_, "01", "010001", "王大明", "1",
                {{"ID_NO", "A123456789"}, {"JOB_TITLE", "01"}});
    AddEmployee(install_, "01", "010002", "李小華", "1", {{"ID_NO", "B223456789"}});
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

}  // namespace
}  // namespace hx::test
