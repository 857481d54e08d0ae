// What the print program leaves on record and what it prints of the masked fields: one
// access row per employee of a report that leaves the program, and no full identity or
// account number on a card for a user without the reveal permit.
#include "app/startup.h"
#include "pdf_text.h"
#include "print/frm_print.h"
#include "print_fixture.h"
#include "support/employee_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QPrintPreviewDialog>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

class PrintAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadPrintFixture(install_);
    install_.writeConnect((install_.connectionString() + QStringLiteral("\r\n")).toUtf8());
    session_.installFolder = install_.binDir();
  }
  void open(const QString& user) {
    ASSERT_TRUE(RunStartup(session_, user + " X 01 Y", "HX40210_2"));
    form_ = std::make_unique<frmPrint>(session_);
    form_->Form_Load();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->setPdfPathChooser([this](QWidget*, const QString&) { return std::optional(pdf_); });
  }
  void TearDown() override {
    form_.reset();
    session_.gateway.ReleaseResult();
  }
  void press(const char* key) {
    QAction* a = form_->Toolbar1->findChild<QAction*>(QStringLiteral("Toolbar1_") + key);
    ASSERT_NE(a, nullptr) << key;
    QTest::mouseClick(form_->Toolbar1->widgetForAction(a), Qt::LeftButton);
  }
  // The printed rows, "EMP_NO:USER_ID:PROGRAM" each.
  QStringList printed() const {
    QStringList out;
    for (const auto& r : install_.query("SELECT EMP_NO, USER_ID, PROGRAM FROM HX_ACCESS WHERE "
                                        "ACTION = 'printed' ORDER BY ACCESS_ID"))
      out << r[0].value_or("") + ":" + r[1].value_or("") + ":" + r[2].value_or("");
    return out;
  }
  QString pdfText() const { return Squeezed(PdfPages(pdf_).join(QString())); }

  ScriptedMessages messages_;
  TempInstall install_;
  AppSession session_;
  std::unique_ptr<frmPrint> form_;
  QString pdf_ = install_.root() + QStringLiteral("/report.pdf");
};

TEST_F(PrintAccess, ACardOrARosterSavedIsOnRecordForEachEmployeeInIt) {
  open("A001");
  EXPECT_TRUE(printed().isEmpty());  // the preview alone prints nothing
  press("Save");
  EXPECT_EQ(printed(), QStringList({"010001:A001:HX40210_2", "010004:A001:HX40210_2"}));
  // With the permit the card prints the numbers whole.
  EXPECT_TRUE(pdfText().contains(QStringLiteral("A123456789")));
  EXPECT_TRUE(pdfText().contains(QStringLiteral("00123456789012")));

  form_->cboREPORT->setCurrentIndex(1);
  QTest::mouseClick(form_->chkOFF_DUTY, Qt::LeftButton);
  press("Save");
  EXPECT_EQ(printed().size(), 2 + static_cast<int>(form_->report().roster.size()));
  EXPECT_EQ(printed().mid(2).size(), 4);  // branch 01's four, not branch 02's
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(PrintAccess, WithoutThePermitTheCardShowsNoFullNumber) {
  open("A003");
  form_->cboEMPLOYEE->setCurrentIndex(form_->cboEMPLOYEE->findData(QStringLiteral("010001")));
  press("Save");
  const QString text = pdfText();
  EXPECT_TRUE(text.contains(QStringLiteral("A12345****"))) << qPrintable(text);
  EXPECT_TRUE(text.contains(QStringLiteral("0012345678****")));
  EXPECT_FALSE(text.contains(QStringLiteral("A123456789")));
  EXPECT_FALSE(text.contains(QStringLiteral("00123456789012")));
  EXPECT_TRUE(text.contains(QStringLiteral("02-2345-6789")));  // the other fields as stored
  EXPECT_EQ(printed(), QStringList({"010001:A003:HX40210_2"}));
}

// The preview dialog prints on its print button, which accepts it; closed, nothing printed.
TEST_F(PrintAccess, ThePreviewDialogIsOnRecordOnlyWhenItPrinted) {
  open("A001");
  for (const bool print : {false, true}) {
    QTimer::singleShot(0, [print] {
      if (auto* d = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget()))
        print ? d->accept() : d->reject();
    });
    press("Print");
    EXPECT_EQ(printed().size(), print ? 2 : 0);
  }
}

}  // namespace
}  // namespace hx::test
