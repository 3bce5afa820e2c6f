/*
 * Debounces calls into one malloc_trim through a shared timer; without glibc they do nothing.
 */
#include "wallet/api/freed_memory.h"

#include <cstdlib>  // defines __GLIBC__ where it applies
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QObject>
#include <QTimer>

namespace pellar::api {

void releaseFreedMemorySoon() {
#if defined(__GLIBC__)
  // Lives in the first caller's thread, which needs an event loop and must make later calls too.
  static QTimer* timer = [] {
    auto* t = new QTimer();
    t->setSingleShot(true);
    t->setInterval(250);
    QObject::connect(t, &QTimer::timeout, [] { malloc_trim(0); });
    return t;
  }();
  timer->start();
#endif
}

}  // namespace pellar::api
