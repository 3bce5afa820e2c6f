/*
 * Turns SIGINT and SIGTERM into a normal quit of the Qt event loop. On Unix the handler writes one
 * byte to a socket pair, and a notifier on the other end reads it and quits from ordinary code;
 * elsewhere the handler queues a quit call.
 */
#include "base/signals.h"

#include <csignal>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#endif

namespace pellar::base {

#ifdef Q_OS_UNIX
namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte down the pipe, read on the event loop.
void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

bool quitOnSignals(QCoreApplication& app) {
  // A second call reuses the existing pair.
  if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return false;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
    char byte;
    [[maybe_unused]] auto n = ::read(signalPipe[0], &byte, 1);
    app.quit();
  });
  // Handlers go in last: a signal before the pair exists would write to descriptor -1.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // System calls interrupted by these signals resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return true;
}
#else
bool quitOnSignals(QCoreApplication& app) {
  static QCoreApplication* target = &app;
  std::signal(SIGINT, [](int) { QMetaObject::invokeMethod(target, "quit", Qt::QueuedConnection); });
  std::signal(SIGTERM,
              [](int) { QMetaObject::invokeMethod(target, "quit", Qt::QueuedConnection); });
  return true;
}
#endif

}  // namespace pellar::base
