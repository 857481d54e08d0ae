// Every column of the employee record through the real maintenance window: each field set
// as a user sets it, saved (an INSERT, then an UPDATE of the same employee), the stored row
// read back, and the employee shown again in a new window. One table, RecordFields(), drives
// the whole test, so a column left out of a statement together with its expected text in the
// literal-SQL tests is still caught here.
#include "record/code_list.h"
#include "record/employee_record.h"
#include "support/employee_fixture.h"

#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <map>
#include <string>

namespace hx::test {
namespace {

using employee::FieldKind;
using employee::RecordFields;

// What one field should hold after the save: in the database and on the screen.
struct Expected {
  QString stored;
  QString shown;
};

class RecordRoundTrip : public MaintenanceWindowTest {
 protected:
  void SetUp() override {
    MaintenanceWindowTest::SetUp();
    AddEmployee(install_, "01", "010001", "王大明", "1", {{"ID_NO", "A123456789"}});
  }

  // The control named `name`, with the tab that holds it brought to the front.
  QWidget* control(const QString& name) const {
    auto* w = form_->findChild<QWidget*>(name);
    if (w == nullptr) {
      ADD_FAILURE() << "no control " << qPrintable(name);
      return nullptr;
    }
    for (QWidget* page = w; page != nullptr; page = page->parentWidget()) {
      if (auto* tabs = qobject_cast<QTabWidget*>(
              page->parentWidget() ? page->parentWidget()->parentWidget() : nullptr)) {
        if (tabs->indexOf(page) >= 0) tabs->setCurrentWidget(page);
      }
    }
    return w;
  }

  static QString shownText(QWidget* w) {
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
    if (auto* multi = qobject_cast<MultiLineEdit*>(w)) return multi->text();
    if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
    ADD_FAILURE() << "no text control: " << qPrintable(w->objectName());
    return {};
  }

  // Sets every field for `round` (0: a new employee, 1: a change of it) as a user would:
  // typed where the user types, chosen from the lists, set where the window sets it itself
  // (hidden and display-only fields). Returns what each column should then hold.
  std::map<std::string, Expected> fill(int round) {
    std::map<std::string, Expected> out;
    int i = 0;
    for (const employee::RecordField& f : RecordFields()) {
      ++i;
      QWidget* w = control(f.ControlName());
      if (w == nullptr) continue;
      SCOPED_TRACE(f.column);
      Expected e;
      switch (f.kind) {
        case FieldKind::Code: {
          auto* combo = qobject_cast<QComboBox*>(w);
          if (combo == nullptr) {
            ADD_FAILURE() << "not a list: " << qPrintable(f.ControlName());
            continue;
          }
          EXPECT_GE(combo->count(), 2);
          const int entry = round == 0 ? combo->count() - 1 : 0;
          combo->setFocus();
          combo->setCurrentIndex(entry);
          const employee::CodeTable& t = employee::CodeTables()[f.codeTable];
          const QueryRows code =
              install_.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = '%4'")
                                 .arg(QLatin1String(t.column), QLatin1String(t.table),
                                      QLatin1String(t.descColumn), combo->itemText(entry)));
          EXPECT_EQ(code.size(), 1u);
          if (!code.empty()) e.stored = code[0][0].value_or(QString());
          break;
        }
        case FieldKind::RocDate: {
          // ROC year, month and day of this field and round; typed without slashes.
          const int year = 40 + i + 10 * round, month = 1 + (i + round) % 12,
                    day = 1 + (i * 3 + round) % 28;
          const QString typed = QStringLiteral("%1%2%3")
                                    .arg(year)
                                    .arg(month, 2, 10, QLatin1Char('0'))
                                    .arg(day, 2, 10, QLatin1Char('0'));
          enter(w, typed);
          e.stored = QStringLiteral("%1%2%3")
                         .arg(1911 + year)
                         .arg(month, 2, 10, QLatin1Char('0'))
                         .arg(day, 2, 10, QLatin1Char('0'));
          // Shown with slashes, as the field writes it once left.
          e.shown = QStringLiteral("%1/%2/%3")
                        .arg(year)
                        .arg(month, 2, 10, QLatin1Char('0'))
                        .arg(day, 2, 10, QLatin1Char('0'));
          break;
        }
        case FieldKind::Text:
        case FieldKind::MultiLine: {
          // Digits pass every field's entry rule; the field filled to its limit (long
          // fields to 255), so that the database's column takes the whole text.
          const int length = std::min(f.maxLength > 0 ? f.maxLength : 255, 255);
          QString value = QStringLiteral("%1%2").arg(round + 1).arg(i, 2, 10, QLatin1Char('0'));
          while (value.size() < length) value += QLatin1Char(char('0' + value.size() % 10));
          enter(w, value);
          e.stored = value;
          break;
        }
      }
      out[f.column] = e;
    }
    // The other fields are shown as set.
    for (const employee::RecordField& f : RecordFields()) {
      if (f.kind != FieldKind::RocDate) out[f.column].shown = shownText(control(f.ControlName()));
    }
    return out;
  }

  void enter(QWidget* w, const QString& text) {
    auto* line = qobject_cast<QLineEdit*>(w);
    if (line != nullptr && line->isVisible() && !line->isReadOnly()) {
      line->setFocus();
      line->selectAll();
      QTest::keyClicks(line, text);
    } else if (line != nullptr) {
      line->setText(text);  // hidden or display-only: the window's own to set
    } else if (auto* multi = qobject_cast<MultiLineEdit*>(w)) {
      multi->setFocus();
      multi->setText(text);
    } else {
      ADD_FAILURE() << "not a text control: " << qPrintable(w->objectName());
    }
  }

  // Shows the stored employee in a window of its own, read from the database again.
  void reopenOn(const QString& stored) {
    form_.reset();
    startWindow();
    for (int row = 1; row <= gridRows(); ++row) {
      if (cell(row, 2) == stored) {
        clickRow(row);
        return;
      }
    }
    ADD_FAILURE() << "not listed: " << qPrintable(stored);
  }
};

TEST_F(RecordRoundTrip, EveryColumnSurvivesASaveAndAReload) {
  startWindow();
  Find<QAction>(*form_, "mnuClear")->trigger();
  // A save never writes these of an existing employee, and a new one is always on the books.
  const std::map<std::string, QString> keptByUpdate = {{"STATUS_CODE", {}}, {"OFF_DATE", {}}};
  std::map<std::string, Expected> first;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "a new employee" : "the same employee changed");
    std::map<std::string, Expected> expected = fill(round);
    ASSERT_TRUE(messages_.shown().empty()) << qPrintable(messages_.shown().front().text);
    expected["STATUS_CODE"] = {QStringLiteral("1"), QStringLiteral("1")};
    if (round == 1) {
      for (const auto& [column, unused] : keptByUpdate) expected[column] = first[column];
    } else {
      first = expected;
    }
    Find<QAction>(*form_, "mnuSave")->trigger();
    ASSERT_TRUE(messages_.shown().empty()) << qPrintable(messages_.shown().front().text);
    ASSERT_EQ(form_->statusText(), QStringLiteral("存檔完畢！"));
    const QString stored = QStringLiteral("01") + Find<QLineEdit>(*form_, "txtEMP_NO")->text();
    EXPECT_EQ(stored, QStringLiteral("010002"));

    for (const employee::RecordField& f : RecordFields()) {
      EXPECT_EQ(StoredValue(install_, stored, f.column), expected[f.column].stored) << f.column;
    }
    reopenOn(stored);
    for (const employee::RecordField& f : RecordFields()) {
      EXPECT_EQ(shownText(control(f.ControlName())), expected[f.column].shown) << f.column;
    }
  }
  EXPECT_EQ(CountRows(install_, QStringLiteral("SELECT COUNT(*) FROM HXM01")), 2);
}

}  // namespace
}  // namespace hx::test
