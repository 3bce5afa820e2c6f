// The fetch of an address holding 1,000 ISO payments spread over 100 blocks, against a
// pellar-devnet on loopback, beside the bare Electrum calls it makes (the history and one
// batch of the same transactions) on the same open connection.
//
//   first fetch:  empty cache; decodes, builds the documents and stores all payments
//   second fetch: the cache of the first; reads the last cached block again
// Targets: first within 1.5x of the bare calls, second under 10% of the first.
//
// Usage: bench_ops_fetch [--payments N] [--blocks B] [--rounds R]
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "fetch_support.h"
#include "support/test_data.h"
#include "wallet/ops/fetch.h"
#include "wallet/records/boxes.h"

namespace {

using Clock = std::chrono::steady_clock;
using pellar::test::run;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int intOption(const QStringList& args, const QString& name, int fallback) {
  const auto at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

QCoro::Task<size_t> bareCalls(pellar::electrum::PellarElectrumClient& client, std::string address) {
  const auto history = co_await client.getHistory(pellar::test::scriptHashOf(address));
  std::vector<std::string> txids;
  for (const auto& e : history) txids.push_back(e.txHash);
  const auto txs = co_await client.getTransactions(std::move(txids));
  co_return txs.size();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setlocale(LC_ALL, "C");
  const QStringList args = QCoreApplication::arguments();
  const int payments = intOption(args, "--payments", 1000);
  const int blocks = intOption(args, "--blocks", 100);
  const int rounds = std::max(1, intOption(args, "--rounds", 5));
  const int perBlock = (payments + blocks - 1) / blocks;
  pellar::test::QuietChain quiet;

  try {
    pellar::test::DevnetProcess devnet;
    auto client = run(pellar::electrum::PellarElectrumClient::connect(devnet.details()));
    const auto alice = pellar::test::Account::fromSeed("bench/fetch/alice");
    const auto bob = pellar::test::Account::fromSeed("bench/fetch/bob");
    const int64_t units = 10'000;
    const int64_t perCoin = units + pellar::test::Payer::kFee;
    nlohmann::ordered_json fund =
        nlohmann::ordered_json::array({alice.address, (perCoin * payments) / 1'000'000 + 10});
    run(client->request("devnet.fund", std::move(fund)));

    // Alice's coins split into one output per payment, then the payments, perBlock per block.
    pellar::test::Payer payer(*client, alice);
    std::cout << "making " << payments << " payments over " << blocks << " blocks..." << std::endl;
    const auto start = Clock::now();
    std::vector<std::pair<std::string, uint32_t>> coins;
    for (int made = 0; made < payments; made += 500) {
      auto part = run(payer.split(std::min(500, payments - made), perCoin));
      coins.insert(coins.end(), part.begin(), part.end());
    }
    for (int i = 0; i < payments; ++i) {
      const auto payload = pellar::test::payloadOfLength(60, i % 2 ? 9 : 8, bob.address,
                                                         static_cast<uint64_t>(i + 1));
      run(client->broadcastTransaction(
          payer.paymentFrom(coins[static_cast<size_t>(i)], bob.address, units, payload.rawData)));
      if ((i + 1) % perBlock == 0 || i + 1 == payments) run(pellar::test::mine(*client));
    }
    std::cout << "  made in " << millisecondsSince(start) / 1000 << " s" << std::endl;

    std::vector<double> bare, first, second;
    size_t firstCount = 0, secondCount = 0, bareCount = 0;
    for (int r = 0; r < rounds; ++r) {
      auto t = Clock::now();
      bareCount = run(bareCalls(*client, bob.address));
      bare.push_back(millisecondsSince(t));

      pellar::test::TempDir home;
      pellar::records::initialiseBoxStore(home.path(), [](std::string_view) {});
      t = Clock::now();
      firstCount = run(pellar::ops::getIsoTransaction(*client, bob.address)).size();
      first.push_back(millisecondsSince(t));
      t = Clock::now();
      secondCount = run(pellar::ops::getIsoTransaction(*client, bob.address)).size();
      second.push_back(millisecondsSince(t));
      pellar::records::closeBoxStore();
    }
    client->close();

    const double b = median(bare), f = median(first), s = median(second);
    std::printf(
        "address with %zu transactions, %d ISO payments in %d blocks; median of %d rounds\n",
        bareCount, payments, blocks, rounds);
    std::printf("  bare calls (history + one batch): %8.1f ms\n", b);
    std::printf(
        "  first fetch (empty cache):        %8.1f ms  %zu payments  %.2fx the bare calls (target "
        "<= 1.5x)\n",
        f, firstCount, f / b);
    std::printf(
        "  second fetch (cached):            %8.1f ms  %zu payments  %.1f%% of the first (target < "
        "10%%)\n",
        s, secondCount, 100 * s / f);
    const bool met = f <= 1.5 * b && s < 0.1 * f && firstCount == static_cast<size_t>(payments) &&
                     secondCount == firstCount;
    std::printf("  targets %s\n", met ? "met" : "NOT met");
    return met ? 0 : 2;
  } catch (const std::exception& e) {
    std::cerr << "bench_ops_fetch: " << e.what() << std::endl;
    return 1;
  }
}
