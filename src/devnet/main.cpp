// pellar-devnet: a local Pellar chain behind an Electrum server on 127.0.0.1 (see --help).
#include <csignal>
#include <cstdio>
#include <iostream>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "core/common/error.h"
#include "devnet/devnet.h"
#include "devnet/options.h"

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM quit the event loop, so the program ends through its normal path.
void quitOnSignals(QCoreApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
    char byte;
    [[maybe_unused]] auto n = ::read(signalPipe[0], &byte, 1);
    app.quit();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
#else
void quitOnSignals(QCoreApplication& app) {
  static QCoreApplication* target = &app;
  std::signal(SIGINT, [](int) { QMetaObject::invokeMethod(target, "quit", Qt::QueuedConnection); });
  std::signal(SIGTERM,
              [](int) { QMetaObject::invokeMethod(target, "quit", Qt::QueuedConnection); });
}
#endif

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("pellar-devnet");

  if (QCoreApplication::arguments().contains(QStringLiteral("--version"))) {
    std::cout << "pellar-devnet " << PELLAR_VERSION << "\n";
    return 0;
  }
  pellar::devnet::Options options;
  bool help = false;
  try {
    options = pellar::devnet::parseOptions(QCoreApplication::arguments(), &help);
  } catch (const pellar::Error& e) {
    std::cerr << "pellar-devnet: " << e.what() << "\n";
    return 2;
  }
  if (help) {
    std::cout << pellar::devnet::usage().toStdString();
    return 0;
  }

  pellar::devnet::Devnet devnet(options, [](const std::string& line) {
    std::cout << "pellar-devnet: " << line << std::endl;
  });
  try {
    devnet.start();
  } catch (const std::exception& e) {
    std::cerr << "pellar-devnet: " << e.what() << "\n";
    return 1;
  }
  quitOnSignals(app);
  if (options.exitAfterSeconds)
    QTimer::singleShot(*options.exitAfterSeconds * 1000, &app, &QCoreApplication::quit);
  std::cout << devnet.readyLine() << std::endl;

  const int rc = app.exec();
  devnet.stop();
  if (!options.quiet) std::cout << "pellar-devnet: stopped" << std::endl;
  return rc;
}
