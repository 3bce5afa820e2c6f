// The local HTTP API under concurrent clients: `pellarx-cli serve` in front of a pellar-devnet,
// an address with 100 cached payments, 50 clients each sending one request after another on
// a fresh connection. Every request is a full fetch (its own Electrum connection, the history,
// one batch of the last cached block) and the whole body. Prints requests per second, p50 and
// p99 latency and errors for the JSON and the XML route. Target: no failed request.
//
// Usage: bench_api [--clients N] [--requests N] [--payments N]
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QProcess>

#include "fetch_support.h"
#include "http_exchange.h"
#include "support/test_data.h"

namespace {

using Clock = std::chrono::steady_clock;
using pellar::test::HttpExchange;
using pellar::test::run;

int intOption(const QStringList& args, const QString& name, int fallback) {
  const auto at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

struct Figures {
  int requests = 0;
  int errors = 0;
  double seconds = 0;
  double p50 = 0;
  double p99 = 0;
  size_t bodyBytes = 0;
};

// `clients` connections at a time until `total` requests have been answered.
Figures load(quint16 port, const QByteArray& path, int clients, int total) {
  const QByteArray request =
      HttpExchange::requestText("GET", path, "localhost:" + QByteArray::number(port));
  std::vector<std::unique_ptr<HttpExchange>> pool(static_cast<size_t>(clients));
  std::vector<double> latencies;
  Figures f;
  int started = 0;
  const auto start = Clock::now();
  while (static_cast<int>(latencies.size()) + f.errors < total) {
    for (auto& slot : pool) {
      if (slot && (slot->complete() || slot->ended() || slot->elapsed() > 30000)) {
        const auto answer = slot->answer();
        if (answer.status == 200) {
          latencies.push_back(static_cast<double>(slot->elapsed()));
          f.bodyBytes = static_cast<size_t>(answer.body.size());
        } else {
          ++f.errors;
        }
        slot.reset();
      }
      if (!slot && started < total) {
        slot = std::make_unique<HttpExchange>(port, request);
        ++started;
      }
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.requests = total;
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    return latencies.empty() ? 0.0
                             : latencies[std::min(latencies.size() - 1,
                                                  static_cast<size_t>(q * latencies.size()))];
  };
  f.p50 = at(0.50);
  f.p99 = at(0.99);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setlocale(LC_ALL, "C");
  const QStringList args = QCoreApplication::arguments();
  const int clients = intOption(args, "--clients", 50);
  const int requests = intOption(args, "--requests", 2000);
  const int payments = intOption(args, "--payments", 100);
  pellar::test::QuietChain quiet;

  try {
    pellar::test::DevnetProcess devnet;
    const auto alice = pellar::test::Account::fromSeed("bench/api/alice");
    const auto carol = pellar::test::Account::fromSeed("bench/api/carol");
    {
      auto client = run(pellar::electrum::PellarElectrumClient::connect(devnet.details()));
      nlohmann::ordered_json fund = nlohmann::ordered_json::array({alice.address, payments + 10});
      run(client->request("devnet.fund", std::move(fund)));
      pellar::test::Payer payer(*client, alice);
      const auto coins = run(payer.split(payments, 10'000 + pellar::test::Payer::kFee));
      for (int i = 0; i < payments; ++i) {
        const auto payload = pellar::test::payloadOfLength(70, i % 2 ? 9 : 8, carol.address,
                                                           static_cast<uint64_t>(i + 1));
        run(client->broadcastTransaction(payer.paymentFrom(
            coins[static_cast<size_t>(i)], carol.address, 10'000, payload.rawData)));
        if ((i + 1) % 10 == 0 || i + 1 == payments) run(pellar::test::mine(*client));
      }
      client->close();
    }

    pellar::test::TempDir home;
    QProcess serve;
    serve.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    serve.start(PELLAR_CLI_PROGRAM, QStringList{"serve", "--port", "0", "--home",
                                                QString::fromStdString(home.path().string())} +
                                        devnet.commandLine());
    if (!serve.waitForStarted(10000) || !serve.waitForReadyRead(10000))
      throw std::runtime_error("serve did not start");
    const QByteArray line = serve.readLine().trimmed();
    const auto port = static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).toUInt());
    std::cout << line.toStdString() << " (pellarx-cli serve)" << std::endl;

    const QByteArray address = QByteArray::fromStdString(carol.address);
    const auto warm = pellar::test::exchange(
        port, HttpExchange::requestText("GET", "/api/json/" + address, "localhost"));
    const auto listed = nlohmann::json::parse(warm.body.toStdString(), nullptr, false);
    const size_t cached = listed.is_object() ? listed["data"].size() : 0;
    std::printf("address with %zu cached payments; %d clients, %d requests per route\n", cached,
                clients, requests);

    int errors = 0;
    for (const auto& [name, path] :
         {std::pair{"JSON", "/api/json/"}, std::pair{"XML ", "/api/xml/"}}) {
      const Figures f = load(port, QByteArray(path) + address, clients, requests);
      errors += f.errors;
      std::printf("  %s: %7.1f req/s  p50 %6.1f ms  p99 %6.1f ms  errors %d  (body %zu bytes)\n",
                  name, f.requests / f.seconds, f.p50, f.p99, f.errors, f.bodyBytes);
    }
    serve.terminate();
    serve.waitForFinished(10000);
    const bool met = errors == 0 && cached == static_cast<size_t>(payments);
    std::printf("  target (no failed request) %s\n", met ? "met" : "NOT met");
    return met ? 0 : 2;
  } catch (const std::exception& e) {
    std::cerr << "bench_api: " << e.what() << std::endl;
    return 1;
  }
}
