// The companion programs' windows as they open: Qt's own texts in Chinese, and placed in the
// middle of the work area, never past its edges, on a 1024×768 screen at 125 %.
#include "codetable/frm_code_table.h"
#include "companion/companion.h"
#include "data/gateway.h"
#include "print/frm_print.h"
#include "support/employee_fixture.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace hx::test {
namespace {

// The application as the companion programs start it, on a 1024×768 screen scaled 125 %.
class SmallScreenApplication : public ::testing::Environment {
 public:
  // The environment variables must be set before QApplication is constructed, because Qt picks the
  // platform plugin and the scale factor at that moment. The screen file is closed first so that
  // its content is on disk when the offscreen plugin reads it.
  void SetUp() override {
    QFile config(dir_.filePath(QStringLiteral("screen.json")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024,
                     "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "1.25");
    // QApplication takes argc by reference and keeps using argv, so both are static and outlive
    // the application object.
    static int argc = 1;
    static char name[] = "companion-window-tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    companion::PrepareApplication();
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QTemporaryDir dir_;
  QApplication* app_ = nullptr;
};

// Runs during static initialisation, so the environment is in place before the tests start.
// GoogleTest takes ownership of the object; the pointer exists only so that the call can be made
// here.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new SmallScreenApplication);

TEST(CompanionWindows, QtTextsAreChinese) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("刪除"), QStringLiteral("確定？"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
  box.show();
  // The '&' marking a button's shortcut key is removed before the comparison.
  EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("是(Y)"));
  EXPECT_EQ(box.button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("否(N)"));
  EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove(u'&'), QStringLiteral("確定"));
  QPrinter printer;
  QPageSetupDialog setup(&printer);
  EXPECT_NE(setup.windowTitle(), QStringLiteral("Page Setup"));
  EXPECT_FALSE(setup.windowTitle().isEmpty());
}

// Placed as the program places it, the window lies whole in the work area, centred.
void ExpectPlaced(QWidget& window) {
  companion::ShowPlaced(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect area = window.screen()->availableGeometry();
  // 1024 / 1.25 = 819.2 and 768 / 1.25 = 614.4, hence 819×614 logical pixels. Without this check a
  // window could pass merely because a larger screen was in use.
  ASSERT_EQ(area.size(), QSize(819, 614)) << "not the small screen";
  const QRect frame = window.frameGeometry();
  EXPECT_TRUE(area.contains(frame))
      << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  // Halving an odd leftover space rounds, so the centres may differ by one pixel.
  EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
}

class CompanionWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEmployeeFixture(install_);
    session_.gateway.OpenDirect(install_.connectionString());
    session_.startupArgs.Branch = QStringLiteral("01");
  }
  // Releases the gateway's result before the members go. They are destroyed in reverse order, so
  // session_ ends while install_ still exists.
  void TearDown() override { session_.gateway.ReleaseResult(); }

  ScriptedMessages messages_;
  TempInstall install_;
  AppSession session_;
};

TEST_F(CompanionWindow, ThePrintWindowOpensWholeOnTheScreen) {
  frmPrint form(session_);
  form.Form_Load();
  ExpectPlaced(form);
}

TEST_F(CompanionWindow, TheCodeTableEditorOpensWholeOnTheScreen) {
  frmCodeTable form(session_.gateway, *codetable::FindCodeTable(QStringLiteral("HX57180")));
  form.Form_Load();
  ExpectPlaced(form);
}

}  // namespace
}  // namespace hx::test
