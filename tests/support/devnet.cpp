/*
 * Runs the pellar-devnet program as a child process and speaks to it over its Electrum port.
 * Starting it means launching the program and reading JSON lines from its standard output until
 * the ready line supplies the port, fingerprint and certificate file. The connection details and
 * command-line options are built from those values, so they are of use only after a successful
 * start. Funding and mining each open a connection of their own for a single request. The folder
 * stays the same across a stop and a new start.
 */
#include "support/devnet.h"

#include <stdexcept>

#if defined(__linux__)
#include <sys/prctl.h>
#include <csignal>
#endif

#include <QElapsedTimer>
#include <nlohmann/json.hpp>

#include "support/run_task.h"
#include "wallet/electrum/electrum_client.h"

#ifndef PELLAR_DEVNET_PROGRAM
#error "PELLAR_DEVNET_PROGRAM names the pellar-devnet program"
#endif

namespace pellar::test {

namespace {

// Integer division drops the remainder: 30000 ms gives "30 s", and 1999 ms would give "1 s".
std::string seconds(std::chrono::milliseconds time) {
  return std::to_string(time.count() / 1000) + " s";
}

// Named arguments throughout: g++ 12 mishandles temporaries in a co_await expression.
QCoro::Task<nlohmann::json> call(electrum::ClientDetails details, std::string method,
                                 nlohmann::ordered_json params) {
  // The parameters are taken by value, so the coroutine's frame keeps them alive while it is
  // suspended.
  const electrum::ConnectOptions options;
  auto client = co_await electrum::PellarElectrumClient::connect(details, options);
  const nlohmann::json answer = co_await client->request(method, params);
  client->close();
  co_return answer;
}

}  // namespace

DevnetProcess::DevnetProcess(DevnetOptions options) : options_(std::move(options)) {
  if (options_.folder.empty()) {
    ownFolder_.emplace();
    folder_ = ownFolder_->path();
  } else {
    folder_ = options_.folder;
  }
  // If this throws, the destructor does not run, but the members are still destroyed, and QProcess
  // kills a child that is still running.
  start(0);
}

DevnetProcess::~DevnetProcess() {
  stop();
}

void DevnetProcess::start(quint16 port) {
  if (running()) throw std::logic_error("pellar-devnet is already running");
  const QString folder = QString::fromStdString(folder_.string());
  QStringList args{"--port",           QString::number(port),
                   "--cert-dir",       folder,
                   "--block-interval", QString::number(options_.blockInterval),
                   "--exit-after",     QString::number(options_.lifetimeSeconds),
                   "--quiet"};
  // The path is the same at each start, which lets a restarted chain find the state it saved.
  if (options_.keepState) args << "--state" << folder + "/chain.state";
  for (const auto& [address, coins] : options_.funds)
    args << "--fund" << QString::fromStdString(address + "=" + std::to_string(coins));

  // Its error output goes to the test's, where a failure to come up explains itself.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#if defined(__linux__)
  // A test that crashes runs no destructor: the chain then stops with it, not minutes later.
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
  // The channel mode and the child modifier affect only a later start, so both are set before this
  // call.
  process_.start(QStringLiteral(PELLAR_DEVNET_PROGRAM), args);
  if (!process_.waitForStarted(static_cast<int>(kStartTimeout.count())))
    throw std::runtime_error("pellar-devnet (" PELLAR_DEVNET_PROGRAM ") did not start: " +
                             process_.errorString().toStdString());
  // Kept in a member because QProcess reports 0 once the program has ended.
  pid_ = process_.processId();

  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < kReadyTimeout.count()) {
    // Waits in slices of at most 500 ms, so an early end of the program is noticed soon instead of
    // after the full 30 s.
    if (!process_.canReadLine() && !process_.waitForReadyRead(500)) {
      if (process_.state() != QProcess::Running) break;
      continue;
    }
    while (process_.canReadLine()) {
      const auto ready =
          nlohmann::json::parse(process_.readLine().trimmed().toStdString(), nullptr, false);
      // Parsing is told not to throw: a line that is not JSON gives a discarded value, which is no
      // object, and is skipped like an event other than "ready".
      if (!ready.is_object() || ready.value("event", "") != "ready") continue;
      if (ready.value("host", "") != "127.0.0.1") {
        // Stopped before the throw, so that a refused program does not stay behind.
        stop();
        throw std::runtime_error("pellar-devnet listens on " + ready.value("host", "?") +
                                 ", not on 127.0.0.1");
      }
      port_ = ready.at("port").get<quint16>();
      fingerprint_ = QString::fromStdString(ready.at("fingerprint").get<std::string>());
      certificateFile_ = QString::fromStdString(ready.at("cert").get<std::string>());
      return;
    }
  }
  // The loop ends without a ready line in two ways. Here the program ended by itself and its exit
  // is described; below it is still running at the deadline and has to be stopped.
  if (process_.state() == QProcess::NotRunning) {
    const std::string how = process_.exitStatus() == QProcess::CrashExit
                                ? "crashed"
                                : "ended with exit code " + std::to_string(process_.exitCode());
    throw std::runtime_error("pellar-devnet " + how +
                             " before its ready line (its error output is above)");
  }
  stop();
  throw std::runtime_error("pellar-devnet gave no ready line within " + seconds(kReadyTimeout) +
                           "; stopped");
}

bool DevnetProcess::stop() {
  if (process_.state() == QProcess::NotRunning) return true;
  process_.terminate();
  // Each signal gets its own wait of 10 s, so a program that ignores SIGTERM can hold the caller
  // for up to 20 s.
  if (process_.waitForFinished(static_cast<int>(kStopTimeout.count()))) return true;
  process_.kill();
  return process_.waitForFinished(static_cast<int>(kStopTimeout.count()));
}

electrum::ClientDetails DevnetProcess::details() const {
  electrum::ClientDetails d;
  d.host = QStringLiteral("127.0.0.1");
  d.port = port_;
  d.certificate = fingerprint_;
  return d;
}

QStringList DevnetProcess::commandLine() const {
  return {"--electrum-host",      "127.0.0.1",       "--electrum-port",
          QString::number(port_), "--electrum-cert", fingerprint_};
}

std::string DevnetProcess::fund(const std::string& address, int coins) const {
  // The parameters are positional, address first: an address "a" and 5 coins are sent as ["a", 5].
  const nlohmann::ordered_json params = nlohmann::ordered_json::array({address, coins});
  return runTask(call(details(), "devnet.fund", params)).get<std::string>();
}

void DevnetProcess::mine(int blocks) const {
  const nlohmann::ordered_json params = nlohmann::ordered_json::array({blocks});
  // The answer is waited for and its value dropped.
  runTask(call(details(), "devnet.mine", params));
}

}  // namespace pellar::test
