// A QApplication for the GUI tests, created before the first test and kept for the run.
#include "ui/translations.h"

#include <QApplication>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Threads of Qt's pool (large image conversions and scaling) are still known to the kernel.
bool PoolThreadsRemain() {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "Thread (pooled)") return true;
  }
  return false;
}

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
    // Deleting the application waits for the pool's threads to finish their work, not
    // for the detached threads to exit. One still exiting while LeakSanitizer stops the
    // process at exit can crash its tracer ("Tracer caught signal 11"): let them go
    // first. The bound only keeps a stuck thread from holding up the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PoolThreadsRemain() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  QApplication* app_ = nullptr;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
