#include "devnet.h"

#include <stdexcept>

#if defined(__linux__)
#include <sys/prctl.h>
#include <csignal>
#endif

#include <QElapsedTimer>
#include <nlohmann/json.hpp>

#include "wallet/electrum/electrum_client.h"
#include "wallet/ops/send.h"

#ifndef PELLAR_DEVNET_PROGRAM
#error "PELLAR_DEVNET_PROGRAM names the pellar-devnet program"
#endif

namespace pellar::e2e {

Devnet::Devnet(const std::filesystem::path& folder, int lifetimeSeconds) {
  const QStringList args{
      "--port",           "0", "--cert-dir",   QString::fromStdString(folder.string()),
      "--block-interval", "1", "--exit-after", QString::number(lifetimeSeconds),
      "--quiet"};
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#if defined(__linux__)
  // A test that crashes runs no destructor: the chain then stops with it, not minutes later.
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
  process_.start(QStringLiteral(PELLAR_DEVNET_PROGRAM), args);
  if (!process_.waitForStarted(10000)) throw std::runtime_error("pellar-devnet did not start");
  pid_ = process_.processId();
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 30000) {
    if (!process_.canReadLine() && !process_.waitForReadyRead(500)) {
      if (process_.state() != QProcess::Running) break;
      continue;
    }
    while (process_.canReadLine()) {
      const auto ready =
          nlohmann::json::parse(process_.readLine().trimmed().toStdString(), nullptr, false);
      if (!ready.is_object() || ready.value("event", "") != "ready") continue;
      if (ready.value("host", "") != "127.0.0.1") {
        stop();
        throw std::runtime_error("pellar-devnet listens on another host than 127.0.0.1");
      }
      port_ = ready.at("port").get<quint16>();
      certificate_ = QString::fromStdString(ready.at("cert").get<std::string>());
      return;
    }
  }
  stop();
  throw std::runtime_error("pellar-devnet gave no ready line");
}

Devnet::~Devnet() {
  stop();
}

bool Devnet::stop() {
  if (process_.state() == QProcess::NotRunning) return true;
  process_.terminate();
  if (process_.waitForFinished(5000)) return true;
  process_.kill();
  return process_.waitForFinished(5000);
}

electrum::ClientDetails Devnet::details() const {
  electrum::ClientDetails d;
  d.host = QStringLiteral("127.0.0.1");
  d.port = port_;
  d.certificate = certificate_;
  return d;
}

QStringList Devnet::walletOptions() const {
  return {"--electrum-host",      "127.0.0.1",       "--electrum-port",
          QString::number(port_), "--electrum-cert", certificate_};
}

QCoro::Task<std::string> fund(electrum::ClientDetails details, std::string address, int coins) {
  auto client = co_await electrum::PellarElectrumClient::connect(details);
  nlohmann::ordered_json params = nlohmann::ordered_json::array({address, coins});
  const auto txid = co_await client->request("devnet.fund", std::move(params));
  client->close();
  co_return txid.get<std::string>();
}

QCoro::Task<Balance> balanceOf(electrum::ClientDetails details, std::string address) {
  auto client = co_await electrum::PellarElectrumClient::connect(details);
  const auto balance = co_await client->getBalance(ops::getScriptHash(address));
  client->close();
  co_return Balance{balance.confirmed, balance.unconfirmed};
}

QCoro::Task<std::optional<int64_t>> heightIn(electrum::ClientDetails details, std::string address,
                                             std::string txid) {
  auto client = co_await electrum::PellarElectrumClient::connect(details);
  const auto history = co_await client->getHistory(ops::getScriptHash(address));
  client->close();
  for (const auto& entry : history) {
    if (entry.txHash == txid) co_return entry.height;
  }
  co_return std::nullopt;
}

QCoro::Task<electrum::Tx> transaction(electrum::ClientDetails details, std::string txid) {
  auto client = co_await electrum::PellarElectrumClient::connect(details);
  electrum::Tx tx = co_await client->getTransaction(txid);
  client->close();
  co_return tx;
}

}  // namespace pellar::e2e
