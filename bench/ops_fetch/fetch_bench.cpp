// The fetch of an address against a pellar-devnet on loopback, beside the bare Electrum calls
// it makes (the history, the tip and the same transactions in batches of the fetch's size, as
// many ahead as the fetch asks for) on the same open connection, alternately in the same run.
//
//   short:     payments of 60 bytes in an OP_RETURN output
//   send-form: the payload of a full USER send form (662 bytes), by data drop
//   first fetch:  empty cache; decodes, builds the documents and stores all payments
//   second fetch: the cache of the first, beside its own bare calls (the history and the tip)
// Targets: first fetch of 1,000 send-form payments within 1.2x of the bare calls, of 1,000
// short ones within 1.1x; the scale series in linear time. The second fetch is shown beside
// its own bare calls and as a share of the first, without a target: it was once held to a
// tenth of the first, which a first fetch near the wire's speed makes the history call alone
// miss.
//
// Usage: bench_ops_fetch [--kinds short,form] [--counts 100,1000,10000] [--rounds R]
//                        [--per-block N]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <deque>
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

// Median and range of one measure over the rounds of a scenario, in milliseconds.
struct Spread {
  double median = 0, low = 0, high = 0;
};
// Sorts its own copy, so the caller's samples keep their order. For an even count the median is
// the upper of the two middle values: of 10, 20, 30, 40 it is 30. No samples give zeros.
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  return {v[v.size() / 2], v.front(), v.back()};
}

// A name that is missing, or that stands last with no value after it, gives the fallback.
QString option(const QStringList& args, const QString& name, const QString& fallback) {
  const auto at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

// On Linux ru_maxrss is in kilobytes. It is the highest value since the process started and never
// falls, so a later row of the table also carries the peaks of the scenarios before it.
long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Every field the USER form sends, with the details of all four institutions: 662 bytes.
pellar::iso::Json fullUserForm() {
  const std::string t = "CdtTrfTxInf.";
  pellar::iso::Json data = {
      {t + "Dbtr.Nm", "Alice Example"},
      {t + "DbtrAcct.Id.IBAN", "DE89370400440532013000"},
      {t + "DbtrAgt.FinInstnId.BICFI", "DEUTDEFF"},
      {t + "InstgAgt.FinInstnId.BICFI", "INGBNL2A"},
      {t + "RmtInf.Ustrd", "Invoice 2024-001, part 2 of 3, due on receipt of goods"},
      {t + "IntrBkSttlmAmt", "1500000000"},
      {t + "Cdtr.Nm", "Bob Sample"},
      {t + "CdtrAcct.Id.IBAN", "GB29NWBK60161331926819"},
      {t + "CdtrAgt.FinInstnId.BICFI", "NWBKGB2LXXX"},
      {t + "InstdAgt.FinInstnId.BICFI", "BARCGB22"},
      {t + "InstrForNxtAgt.InstrInf", "Pay within 30 days of the invoice date please"}};
  for (const char* party : {"DbtrAgt", "InstgAgt", "CdtrAgt", "InstdAgt"}) {
    const std::string base = t + party + ".FinInstnId.";
    data[base + "Nm"] = "Example Institution of " + std::string(party);
    data[base + "PstlAdr.AdrLine"] = "1 Example Square, Floor 12";
    data[base + "PstlAdr.PstCd"] = "60325";
    data[base + "PstlAdr.DstrctNm"] = "Frankfurt am Main";
    data[base + "PstlAdr.Ctry"] = "DE";
  }
  return data;
}

// The bare calls of a fetch: the history, the tip, then the same transactions in the fetch's
// batches (its sizes, as many asked for ahead as it asks).
QCoro::Task<size_t> bareCalls(pellar::electrum::PellarElectrumClient& client, std::string address) {
  // The address is taken by value because a coroutine keeps its parameters in its own frame across
  // suspensions; the client is a reference and has to outlive the task.
  const auto history = co_await client.getHistory(pellar::test::scriptHashOf(address));
  const int64_t tip = co_await client.getTipHeight();
  (void)tip;
  std::vector<std::string> txids;
  for (const auto& e : history) txids.push_back(e.txHash);
  size_t read = 0;
  // Batches under way, oldest first. A QCoro task starts running when it is called, so putting one
  // here already sends its request, and awaiting it later only collects the answer.
  std::deque<QCoro::Task<std::vector<pellar::electrum::JsonRpcPeer::Settled>>> asked;
  size_t askedTo = 0;
  // Fills the window up to kFetchBatchesAhead batches. The batch size is asked for again at each
  // offset, as it may depend on the position; it must be above zero, or askedTo would not advance
  // and the loop would not end.
  auto askAhead = [&] {
    while (asked.size() < pellar::ops::kFetchBatchesAhead && askedTo < txids.size()) {
      const size_t to = askedTo + pellar::ops::fetchBatchSize(askedTo, txids.size());
      asked.push_back(client.getTransactionResults(std::vector<std::string>(
          txids.begin() + static_cast<long>(askedTo), txids.begin() + static_cast<long>(to))));
      askedTo = to;
    }
  };
  askAhead();
  while (!asked.empty()) {
    // A reference into the deque: the task has to stay there until its answer has arrived, so it
    // is popped only after the await.
    auto& next = asked.front();
    auto answers = co_await next;
    asked.pop_front();
    // Refills the window before the answers are counted, so that the next request does not wait
    // for that work.
    askAhead();
    for (const auto& a : answers) read += a.error ? 0 : 1;
  }
  co_return read;
}

// The bare calls of a second fetch: the history and the tip.
QCoro::Task<size_t> bareSecondCalls(pellar::electrum::PellarElectrumClient& client,
                                    std::string address) {
  const auto history = co_await client.getHistory(pellar::test::scriptHashOf(address));
  const int64_t tip = co_await client.getTipHeight();
  (void)tip;
  co_return history.size();
}

struct Scenario {
  std::string kind;  // "short" or "form"
  int count = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setlocale(LC_ALL, "C");
  const QStringList args = QCoreApplication::arguments();
  const QStringList kinds = option(args, "--kinds", "short,form").split(',');
  const QStringList counts = option(args, "--counts", "100,1000,10000").split(',');
  const int rounds = std::max(1, option(args, "--rounds", "5").toInt());
  const int perBlock = std::max(1, option(args, "--per-block", "10").toInt());
  pellar::test::QuietChain quiet;

  try {
    pellar::test::DevnetProcess devnet({.lifetimeSeconds = 7200});
    auto client = run(pellar::electrum::PellarElectrumClient::connect(devnet.details()));
    std::printf("%-10s %8s | %-26s | %-26s | %-26s | %-11s | %6s %6s %6s | %s\n", "kind",
                "payments", "bare calls ms (range)", "first fetch ms (range)",
                "second fetch ms (range)", "its bare ms", "first", "second", "of 1st", "peak RSS");
    bool met = true;
    for (const QString& kindName : kinds) {
      for (const QString& countText : counts) {
        const Scenario scenario{kindName.toStdString(), countText.toInt()};
        const bool form = scenario.kind == "form";
        const int payments = scenario.count;
        const auto alice = pellar::test::Account::fromSeed("bench/fetch/" + scenario.kind + "/" +
                                                           std::to_string(payments) + "/alice");
        const auto bob = pellar::test::Account::fromSeed("bench/fetch/" + scenario.kind + "/" +
                                                         std::to_string(payments) + "/bob");
        const int64_t units = 10'000;
        const int64_t fee = pellar::test::Payer::kFee;
        const int64_t perCoin = units + fee;
        const int64_t perDrop = fee + pellar::test::Payer::kDropValue;
        const int64_t need =
            payments * (perCoin + (form ? perDrop : 0)) + fee * (2 * payments / 250 + 8);
        nlohmann::ordered_json fund =
            nlohmann::ordered_json::array({alice.address, need / 1'000'000 + 10});
        run(client->request("devnet.fund", std::move(fund)));

        const pellar::iso::Json formFields = fullUserForm();
        const pellar::Bytes formPayload =
            pellar::iso::DataMain::fromDataList(formFields, 8, bob.address).rawData;

        // Alice's coins split into outputs of the right sizes, then the payments, perBlock
        // to a block.
        pellar::test::Payer payer(*client, alice);
        const auto start = Clock::now();
        std::vector<std::pair<std::string, uint32_t>> coins, drops;
        for (int made = 0; made < payments; made += 250) {
          auto part = run(payer.split(std::min(250, payments - made), perCoin));
          coins.insert(coins.end(), part.begin(), part.end());
          if (form) {
            auto more = run(payer.split(std::min(250, payments - made), perDrop));
            drops.insert(drops.end(), more.begin(), more.end());
          }
        }
        for (int from = 0; from < payments; from += perBlock) {
          const int to = std::min(payments, from + perBlock);
          std::vector<std::string> commitments;
          if (form) {
            for (int i = from; i < to; ++i)
              commitments.push_back(run(client->broadcastTransaction(
                  payer.commitmentFrom(drops[static_cast<size_t>(i)], formPayload))));
            run(pellar::test::mine(*client));
          }
          for (int i = from; i < to; ++i) {
            const auto coin = coins[static_cast<size_t>(i)];
            if (form) {
              run(client->broadcastTransaction(
                  payer.revealFrom(commitments[static_cast<size_t>(i - from)], coin, bob.address,
                                   units, formPayload)));
            } else {
              const auto payload = pellar::test::payloadOfLength(60, i % 2 ? 9 : 8, bob.address,
                                                                 static_cast<uint64_t>(i + 1));
              run(client->broadcastTransaction(
                  payer.paymentFrom(coin, bob.address, units, payload.rawData)));
            }
          }
          run(pellar::test::mine(*client));
        }
        std::fprintf(stderr, "  %s x %d made in %.1f s (payload %zu bytes)\n",
                     scenario.kind.c_str(), payments, millisecondsSince(start) / 1000,
                     form ? formPayload.size() : size_t{60});

        std::vector<double> bare, first, second, bareSecond;
        size_t firstCount = 0, secondCount = 0;
        const int scenarioRounds = payments >= 10'000 ? std::min(rounds, 3) : rounds;
        for (int r = 0; r < scenarioRounds; ++r) {
          auto t = Clock::now();
          run(bareCalls(*client, bob.address));
          bare.push_back(millisecondsSince(t));

          pellar::test::TempDir home;
          pellar::records::initialiseBoxStore(home.path(), [](std::string_view) {});
          // Timed to the result in hand: the caller's dropping it afterwards is not the fetch.
          t = Clock::now();
          auto fetched = run(pellar::ops::getIsoTransaction(*client, bob.address));
          first.push_back(millisecondsSince(t));
          firstCount = fetched.size();
          fetched.clear();
          t = Clock::now();
          fetched = run(pellar::ops::getIsoTransaction(*client, bob.address));
          second.push_back(millisecondsSince(t));
          secondCount = fetched.size();
          fetched.clear();
          t = Clock::now();
          run(bareSecondCalls(*client, bob.address));
          bareSecond.push_back(millisecondsSince(t));
          pellar::records::closeBoxStore();
        }
        const Spread b = spread(bare), f = spread(first), s = spread(second),
                     bs = spread(bareSecond);
        std::printf(
            "%-10s %8d | %8.1f (%7.1f-%7.1f) | %8.1f (%7.1f-%7.1f) | %8.1f (%7.1f-%7.1f) | "
            "%11.1f | %5.2fx %5.2fx %5.1f%% | %ld MB\n",
            scenario.kind.c_str(), payments, b.median, b.low, b.high, f.median, f.low, f.high,
            s.median, s.low, s.high, bs.median, f.median / b.median, s.median / bs.median,
            100 * s.median / f.median, peakKilobytes() / 1024);
        std::fflush(stdout);
        if (firstCount != static_cast<size_t>(payments) || secondCount != firstCount) {
          std::printf("  %zu and %zu payments fetched, not %d\n", firstCount, secondCount,
                      payments);
          met = false;
        }
        if (payments == 1000) {
          const double target = form ? 1.2 : 1.1;
          if (f.median > target * b.median) met = false;
        }
      }
    }
    client->close();
    std::printf("targets %s\n", met ? "met" : "NOT met");
    return met ? 0 : 2;
  } catch (const std::exception& e) {
    std::cerr << "bench_ops_fetch: " << e.what() << std::endl;
    return 1;
  }
}
