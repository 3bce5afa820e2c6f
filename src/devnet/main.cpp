// pellar-devnet: a local Pellar chain behind an Electrum server on 127.0.0.1 (see --help).
#include <cstdio>
#include <iostream>

#include <QCoreApplication>
#include <QTimer>

#include "base/signals.h"
#include "core/common/error.h"
#include "devnet/devnet.h"
#include "devnet/options.h"

// Exit codes: 0 for --version and --help, 2 for a bad command line, 1 when the start fails,
// otherwise the result of the event loop.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("pellar-devnet");

  // Looked for before parsing, so --version is answered even next to an option that parseOptions
  // would reject.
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

  // Lives outside the try block because it has to serve until the event loop ends. std::endl
  // flushes each line, so a program reading a pipe sees progress at once.
  pellar::devnet::Devnet devnet(options, [](const std::string& line) {
    std::cout << "pellar-devnet: " << line << std::endl;
  });
  try {
    devnet.start();
  } catch (const std::exception& e) {
    std::cerr << "pellar-devnet: " << e.what() << "\n";
    return 1;
  }
  pellar::base::quitOnSignals(app);
  // parseOptions caps the value at 2000000, so the product of at most 2000000000 ms fits an int.
  if (options.exitAfterSeconds)
    QTimer::singleShot(*options.exitAfterSeconds * 1000, &app, &QCoreApplication::quit);
  std::cout << devnet.readyLine() << std::endl;

  const int rc = app.exec();
  devnet.stop();
  if (!options.quiet) std::cout << "pellar-devnet: stopped" << std::endl;
  return rc;
}
