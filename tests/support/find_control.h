#pragma once

#include <QObject>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace hx::test {

// A control of a window by its object name, as the form names it. A missing control ends
// the test program at once: every caller goes on to use it.
template <typename W>
W* Find(const QObject& window, const char* name) {
  W* w = window.findChild<W*>(QString::fromLatin1(name));
  if (!w) {
    std::fprintf(stderr, "no control %s in %s\n", name, qPrintable(window.objectName()));
    std::abort();
  }
  return w;
}

}  // namespace hx::test
