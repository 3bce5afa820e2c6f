#pragma once

#include <QCoreApplication>

namespace pellar::base {

// SIGINT and SIGTERM quit the application's event loop, so that the program ends through its
// normal path (boxes closed, servers stopped). False when the signals cannot be watched.
bool quitOnSignals(QCoreApplication& app);

}  // namespace pellar::base
