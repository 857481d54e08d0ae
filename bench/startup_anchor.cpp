// The anchor of the start-up benchmark: an empty Qt Widgets window, which prints the
// monotonic clock once its first paint is done (as hx40210 does under HX_STARTUP_PROBE)
// and ends.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaint : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint) {
      seen_ = true;
      QTimer::singleShot(0, this, [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        const long long ns = t.tv_sec * 1000000000LL + t.tv_nsec;
        std::printf("first %lld\nwhole %lld\n", ns, ns);
        std::fflush(stdout);
        std::quick_exit(0);
      });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  FirstPaint probe;
  window.installEventFilter(&probe);
  window.show();
  return QApplication::exec();
}
