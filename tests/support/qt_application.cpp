// A QApplication for the GUI tests, created before the first test and kept for the run.
#include "ui/translations.h"

#include <QApplication>

#include <clocale>

#include <gtest/gtest.h>

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "hx-gui-tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    // The windows are tested with Qt's texts in Chinese, as the program shows them.
    hx::InstallQtTranslations(*app_);
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
