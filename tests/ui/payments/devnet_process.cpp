/*
 * Runs a pellar-devnet process for the length of a test and talks to it over the Electrum client.
 * The constructor starts the program and blocks until it prints a JSON ready line, from which the
 * port and certificate fingerprint are kept. Everything later is built from those two: connection
 * details, the application's command line, and the fund and mine requests. The destructor stops
 * the process.
 */
#include "devnet_process.h"

#include <stdexcept>

#include <QElapsedTimer>
#include <nlohmann/json.hpp>

#include "support/run_task.h"
#include "wallet/electrum/electrum_client.h"

#ifndef PELLAR_DEVNET_PROGRAM
#error "PELLAR_DEVNET_PROGRAM names the pellar-devnet program"
#endif

namespace pellar::test {

namespace {

// Named arguments throughout: g++ 12 mishandles temporaries in a co_await expression.
QCoro::Task<nlohmann::json> call(electrum::ClientDetails details, std::string method,
                                 nlohmann::ordered_json params) {
  const electrum::ConnectOptions options;
  // Each request has a connection of its own, so nothing stays open between calls.
  auto client = co_await electrum::PellarElectrumClient::connect(details, options);
  const nlohmann::json answer = co_await client->request(method, params);
  client->close();
  co_return answer;
}

}  // namespace

PaymentsDevnet::PaymentsDevnet() {
  const QString dir = QString::fromStdString(folder_.path().string());
  // Port 0 lets the system pick a free one; the real number comes back in the ready line.
  const QStringList args{
      "--port",           "0", "--cert-dir",   dir,   "--state", dir + "/chain.state",
      "--block-interval", "1", "--exit-after", "300", "--quiet"};
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(PELLAR_DEVNET_PROGRAM, args);
  if (!process_.waitForStarted(10000)) throw std::runtime_error("pellar-devnet did not start");
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 20000) {
    // Lines already buffered are tried first, since waiting signals new data only.
    if (!process_.canReadLine() && !process_.waitForReadyRead(500)) {
      if (process_.state() != QProcess::Running) break;
      continue;
    }
    while (process_.canReadLine()) {
      // With exceptions off, a line that isn't JSON parses to a discarded value, fails is_object()
      // and is skipped.
      const auto ready =
          nlohmann::json::parse(process_.readLine().trimmed().toStdString(), nullptr, false);
      if (!ready.is_object() || ready.value("event", "") != "ready") continue;
      port_ = ready.at("port").get<quint16>();
      fingerprint_ = QString::fromStdString(ready.at("fingerprint").get<std::string>());
      return;
    }
  }
  // A throwing constructor never reaches the destructor, so the process is ended here.
  process_.kill();
  process_.waitForFinished(5000);
  throw std::runtime_error("pellar-devnet gave no ready line");
}

PaymentsDevnet::~PaymentsDevnet() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

electrum::ClientDetails PaymentsDevnet::details() const {
  electrum::ClientDetails d;
  d.host = "127.0.0.1";
  d.port = port_;
  d.certificate = fingerprint_;
  return d;
}

QStringList PaymentsDevnet::commandLine() const {
  // The first entry stands in the program name's place, as in argv.
  return {"pellarx",         "--electrum-host",      "127.0.0.1",
          "--electrum-port", QString::number(port_), "--electrum-cert",
          fingerprint_};
}

std::string PaymentsDevnet::fund(const std::string& address, int coins) {
  const nlohmann::ordered_json params = nlohmann::ordered_json::array({address, coins});
  return runTask(call(details(), "devnet.fund", params)).get<std::string>();
}

void PaymentsDevnet::mine(int blocks) {
  const nlohmann::ordered_json params = nlohmann::ordered_json::array({blocks});
  runTask(call(details(), "devnet.mine", params));
}

}  // namespace pellar::test
