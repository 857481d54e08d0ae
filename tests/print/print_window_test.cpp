/*
 * Runs the print window on a database filled by the print fixture and checks what it shows, saves
 * and prints. SetUp prepares the install folder, runs startup on the session and opens the window,
 * in that order, because the window is built on the started session. The tests then act as a user
 * would, through combo boxes, check boxes and toolbar buttons, and read back the report, the
 * preview's page count, the status line and the message boxes. Opening again replaces the window,
 * while the session and the database stay as they are.
 */
#include "app/startup.h"
#include "pdf_text.h"
#include "print/frm_print.h"
#include "print_fixture.h"
#include "support/employee_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

class PrintWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadPrintFixture(install_);
    // The connection string is written with a line break after it, and the startup below must
    // still succeed.
    install_.writeConnect((install_.connectionString() + QStringLiteral("\r\n")).toUtf8());
    session_.installFolder = install_.binDir();
    ASSERT_TRUE(RunStartup(session_, "A001 X 01 Y", "HX40210_2"));
    open();
  }
  // The window, on `startEmployee` (a stored number) when given.
  void open(const QString& startEmployee = {}) {
    // The new window is constructed before the one it replaces is destroyed. A failed assertion in
    // here ends open() alone: a test that called it goes on to its next line, whereas a failure
    // during SetUp makes googletest skip the test body.
    form_ = std::make_unique<frmPrint>(session_);
    // Set before Form_Load, so that the opening report can already be this employee's.
    if (!startEmployee.isEmpty()) form_->setStartEmployee(startEmployee);
    form_->Form_Load();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  void TearDown() override {
    // The window was built on session_, so it goes before the session's result is released.
    form_.reset();
    session_.gateway.ReleaseResult();
  }
  void press(const char* key) {
    // A button is found by its action's object name, "Toolbar1_" plus the key, and clicked on the
    // widget the toolbar made for it, the way a user reaches it.
    QAction* a = form_->Toolbar1->findChild<QAction*>(QStringLiteral("Toolbar1_") + key);
    ASSERT_NE(a, nullptr) << key;
    QTest::mouseClick(form_->Toolbar1->widgetForAction(a), Qt::LeftButton);
  }
  QStringList employeeChoices() const {
    QStringList out;
    for (int i = 0; i < form_->cboEMPLOYEE->count(); ++i) out << form_->cboEMPLOYEE->itemText(i);
    return out;
  }

  ScriptedMessages messages_;
  TempInstall install_;
  AppSession session_;
  std::unique_ptr<frmPrint> form_;
};

TEST_F(PrintWindow, OpensOnTheCardsOfTheEmployeesOnTheBooks) {
  EXPECT_EQ(form_->cboREPORT->currentText(), QStringLiteral("員工資料卡"));
  // A card takes a page, so the two employees on the books make two pages; 0002 and 0003 have
  // other statuses and are left out.
  EXPECT_EQ(form_->previewPages(), 2);
  EXPECT_EQ(employeeChoices(), QStringList({"全部員工", "0001 王大明", "0004 周杰"}));
  EXPECT_EQ(form_->status_->text(), QStringLiteral("員工資料卡：2 人"));
}

// Started from the maintenance window for an employee, the window opens on that employee's
// card, off the books too; the roster is one choice away.
TEST_F(PrintWindow, OpensOnTheEmployeeItIsStartedFor) {
  // A stored number is the two-digit branch followed by the employee's own number: 010004 is 0004
  // of branch 01. For 010003, who is off the books, the window must tick the off-duty box itself.
  // An unknown number, or one of branch 02, falls back to the whole list, and the status line
  // names its last four digits.
  const struct {
    const char* employee;
    const char* chosen;
    bool offDutyTicked;
    const char* status;
  } cases[] = {
      {"010004", "0004 周杰", false, "員工資料卡：1 人"},
      {"010003", "0003 張志強", true, "員工資料卡：1 人"},  // 未在籍
      {"019999", "全部員工", false, "分公司 01 沒有員工 9999"},
      {"020001", "全部員工", false, "分公司 01 沒有員工 0001"},  // another branch's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.employee);
    open(QString::fromLatin1(c.employee));
    EXPECT_EQ(form_->cboREPORT->currentText(), QStringLiteral("員工資料卡"));
    EXPECT_EQ(form_->cboEMPLOYEE->currentText(), QString::fromUtf8(c.chosen));
    EXPECT_TRUE(form_->chkON_DUTY->isChecked());
    EXPECT_EQ(form_->chkOFF_DUTY->isChecked(), c.offDutyTicked);
    EXPECT_EQ(form_->status_->text(), QString::fromUtf8(c.status));
    if (QString::fromUtf8(c.chosen) != QStringLiteral("全部員工")) {
      ASSERT_EQ(form_->report().cards.size(), 1u);
      EXPECT_EQ(form_->report().cards[0].empNo, QString::fromLatin1(c.employee).mid(2));
      EXPECT_EQ(form_->previewPages(), 1);
    } else {
      EXPECT_EQ(form_->report().cards.size(), 2u);  // as without an employee
    }
  }
  // The fallbacks above are told in the status line, without a message box.
  EXPECT_TRUE(messages_.shown().empty());

  open(QStringLiteral("010004"));
  form_->cboREPORT->setCurrentIndex(1);
  EXPECT_EQ(form_->report().kind, print::Report::Kind::Roster);
  // The roster is not narrowed to the chosen employee.
  EXPECT_EQ(form_->report().roster.size(), 2u);
  // Back on the cards, the employee is still the one chosen.
  form_->cboREPORT->setCurrentIndex(0);
  EXPECT_EQ(form_->cboEMPLOYEE->currentText(), QStringLiteral("0004 周杰"));
  EXPECT_EQ(form_->report().cards.size(), 1u);
}

TEST_F(PrintWindow, OptionsChangeWhatIsPreviewed) {
  QTest::mouseClick(form_->chkOFF_DUTY, Qt::LeftButton);
  EXPECT_EQ(form_->previewPages(), 4);
  // Four employees and the entry that stands for all of them.
  EXPECT_EQ(employeeChoices().size(), 5);

  form_->cboEMPLOYEE->setCurrentIndex(2);  // 0002 李小華
  EXPECT_EQ(form_->previewPages(), 1);
  ASSERT_EQ(form_->report().cards.size(), 1u);
  EXPECT_EQ(form_->report().cards[0].name, QStringLiteral("李小華"));

  // The chosen employee stays chosen while listed, and goes back to all when not.
  QTest::mouseClick(form_->chkON_DUTY, Qt::LeftButton);
  EXPECT_EQ(form_->cboEMPLOYEE->currentText(), QStringLiteral("0002 李小華"));
  // With 0002 chosen, this click leaves both boxes clear, which lists everyone, so 0002 stays. The
  // next one ticks on-duty, which lists 0001 and 0004; 0002 drops out and the choice returns to
  // entry 0.
  QTest::mouseClick(form_->chkOFF_DUTY, Qt::LeftButton);
  QTest::mouseClick(form_->chkON_DUTY, Qt::LeftButton);
  EXPECT_EQ(form_->cboEMPLOYEE->currentIndex(), 0);
  EXPECT_EQ(form_->previewPages(), 2);

  form_->cboREPORT->setCurrentIndex(1);
  EXPECT_FALSE(form_->cboEMPLOYEE->isEnabled());
  EXPECT_EQ(form_->previewPages(), 1);
  EXPECT_EQ(form_->report().roster.size(), 2u);
  EXPECT_EQ(form_->status_->text(), QStringLiteral("員工名冊：2 人"));
}

TEST_F(PrintWindow, SavesThePreviewedReportAsPdf) {
  const QString path = install_.root() + QStringLiteral("/名冊.pdf");
  QString suggested;
  // Takes the place of the file dialog, which would wait for a user, and keeps the name the window
  // proposed.
  form_->setPdfPathChooser([&](QWidget*, const QString& s) -> std::optional<QString> {
    suggested = s;
    return path;
  });
  form_->cboREPORT->setCurrentIndex(1);
  form_->cboPAPER->setCurrentIndex(1);
  press("Save");
  EXPECT_TRUE(suggested.endsWith(QStringLiteral("員工名冊.pdf")));
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_TRUE(PdfPageSize(path).endsWith(QStringLiteral("(A5)")));
  const QStringList pages = PdfPages(path);
  ASSERT_EQ(pages.size(), 1);
  EXPECT_TRUE(pages[0].contains(QStringLiteral("王大明")));
  EXPECT_TRUE(pages[0].contains(QStringLiteral("周杰")));
  EXPECT_FALSE(pages[0].contains(QStringLiteral("李小華")));

  // Cancel writes nothing; a file that cannot be written is reported.
  QFile::remove(path);
  form_->setPdfPathChooser([](QWidget*, const QString&) { return std::optional<QString>(); });
  press("Save");
  EXPECT_FALSE(QFile::exists(path));
  const QString bad = install_.root() + QStringLiteral("/no/such/x.pdf");
  form_->setPdfPathChooser([&](QWidget*, const QString&) { return std::optional<QString>(bad); });
  press("Save");
  // One message after three saves: neither the successful nor the cancelled one showed any.
  ASSERT_EQ(messages_.shown().size(), 1u);
  // The box says why, as the writer tells it.
  const QString prefix = QStringLiteral("無法寫入檔案 ") + bad + QStringLiteral("：");
  const QString text = messages_.shown()[0].text;
  EXPECT_TRUE(text.startsWith(prefix)) << qPrintable(text);
  EXPECT_FALSE(text.mid(prefix.size()).trimmed().isEmpty()) << qPrintable(text);
  EXPECT_FALSE(QFile::exists(bad));
}

TEST_F(PrintWindow, PrintOpensThePreviewDialogOnTheSameReport) {
  int dialogPages = -1;
  // Set before the button is pressed, because the modal dialog keeps press() from returning. The
  // timer fires inside the dialog's event loop, counts the pages and rejects the dialog, which
  // lets the test go on. If no preview dialog is up, the count stays at -1 and the check below
  // fails.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    if (auto* w = dialog->findChild<QPrintPreviewWidget*>()) dialogPages = w->pageCount();
    dialog->reject();
  });
  press("Print");
  EXPECT_EQ(dialogPages, 2);
}

TEST_F(PrintWindow, DatabaseErrorKeepsTheShownReport) {
  // Job titles are looked up in HXC08, so the next read fails. Ticking off-duty would otherwise
  // give four cards; the two already shown must stay.
  install_.sql("DROP TABLE HXC08");
  QTest::mouseClick(form_->chkOFF_DUTY, Qt::LeftButton);
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].title, QStringLiteral("資料庫錯誤"));
  EXPECT_EQ(form_->report().cards.size(), 2u);
  EXPECT_EQ(form_->previewPages(), 2);
}

}  // namespace
}  // namespace hx::test
