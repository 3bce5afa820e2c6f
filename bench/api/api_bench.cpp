// The local HTTP API under load: `pellarx-cli serve` in front of a pellar-devnet, all on
// loopback, the load made by several processes of this program (each an asynchronous client on
// its own event loop), so that the generator does not saturate a core itself.
//
// In alternating rounds, for the same time each:
//   bare   the Electrum calls a request for a cached address makes (history, tip), made by as
//          many clients straight to the devnet, each over its own connection
//   api    GET /api/json/ of an address with 100 cached payments by the same number of clients
//   big    GET /api/json/ and /api/xml/ of an address with 1,000 cached payments
// then 10 and 25 simultaneous first requests for the 1,000-payment address on a fresh serve
// (time until all are answered, number of fetches, memory before, at the peak and after), and
// serve's memory per cached payment beside the box file's size per payment.
//
// Usage: bench_api [--clients N] [--seconds S] [--rounds R] [--processes P] [--cli PROGRAM]
//                  [--hold SECONDS]
// --cli runs another build's pellarx-cli as the serve (to compare two builds in the same
// minutes); --hold keeps the cold serve running that long once its memory is measured, its pid
// printed, so that its heap can be looked at from outside.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
QString textOption(const QStringList& args, const QString& name) {
  const auto at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

// ---- child: one load process --------------------------------------------------------------

// HTTP: `clients` connections at a time, one request each, for `seconds`. Prints
// "count errors p50 p99".
int loadHttp(quint16 port, const QByteArray& path, int clients, double seconds) {
  const QByteArray request =
      HttpExchange::requestText("GET", path, "localhost:" + QByteArray::number(port));
  std::vector<std::unique_ptr<HttpExchange>> pool(static_cast<size_t>(clients));
  std::vector<double> latencies;
  int errors = 0;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  bool running = true;
  while (running || std::any_of(pool.begin(), pool.end(), [](auto& s) { return s != nullptr; })) {
    running = Clock::now() < end;
    for (auto& slot : pool) {
      if (slot && (slot->complete() || slot->ended() || slot->elapsed() > 30000)) {
        if (slot->answer().status == 200)
          latencies.push_back(static_cast<double>(slot->elapsed()));
        else
          ++errors;
        slot.reset();
      }
      if (!slot && running) slot = std::make_unique<HttpExchange>(port, request);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  std::printf("%zu %d %.2f %.2f\n", latencies.size(), errors, percentile(latencies, 0.5),
              percentile(latencies, 0.99));
  return 0;
}

struct BareFigures {
  std::vector<double> latencies;
  int errors = 0;
  int running = 0;
};

QCoro::Task<> bareWorker(pellar::electrum::ClientDetails details, std::string scriptHash,
                         Clock::time_point end, BareFigures* f) {
  ++f->running;
  try {
    auto client = co_await pellar::electrum::PellarElectrumClient::connect(details);
    while (Clock::now() < end) {
      const auto start = Clock::now();
      try {
        const auto history = co_await client->getHistory(scriptHash);
        const int64_t tip = co_await client->getTipHeight();
        (void)history;
        (void)tip;
        f->latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      } catch (const std::exception&) {
        ++f->errors;
      }
    }
    client->close();
  } catch (const std::exception&) {
    ++f->errors;
  }
  --f->running;
}

// The same Electrum calls as a cached request, by `clients` connections of their own.
int loadBare(const pellar::electrum::ClientDetails& details, const std::string& scriptHash,
             int clients, double seconds) {
  BareFigures f;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  for (int i = 0; i < clients; ++i) bareWorker(details, scriptHash, end, &f);
  while (f.running > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  std::printf("%zu %d %.2f %.2f\n", f.latencies.size(), f.errors, percentile(f.latencies, 0.5),
              percentile(f.latencies, 0.99));
  return 0;
}

// ---- parent ---------------------------------------------------------------------------------

struct Figures {
  double rate = 0;
  int errors = 0;
  double p50 = 0;
  double p99 = 0;
};

// Runs `processes` children with the given mode arguments and the clients shared out; their
// figures together.
Figures loadInChildren(const QStringList& mode, int clients, int processes, double seconds) {
  std::vector<std::unique_ptr<QProcess>> children;
  for (int i = 0; i < processes; ++i) {
    const int share = clients / processes + (i < clients % processes ? 1 : 0);
    if (share == 0) continue;
    auto child = std::make_unique<QProcess>();
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(),
                 mode + QStringList{"--clients", QString::number(share), "--seconds",
                                    QString::number(seconds)});
    children.push_back(std::move(child));
  }
  Figures f;
  std::vector<double> p50s;
  double count = 0;
  for (auto& child : children) {
    child->waitForFinished(static_cast<int>(seconds * 1000) + 60000);
    const auto words = child->readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 4) {
      ++f.errors;
      continue;
    }
    count += words[0].toDouble();
    f.errors += words[1].toInt();
    p50s.push_back(words[2].toDouble());
    f.p99 = std::max(f.p99, words[3].toDouble());
  }
  f.rate = count / seconds;
  f.p50 = percentile(p50s, 0.5);
  return f;
}

// The pellarx-cli that serves: this build's, or the one given with --cli.
QString& cliProgram() {
  static QString program = PELLAR_CLI_PROGRAM;
  return program;
}

class Serve {
 public:
  Serve(const pellar::test::DevnetProcess& devnet, const std::filesystem::path& home,
        QStringList extra = {}) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(cliProgram(), QStringList{"serve", "--port", "0", "--home",
                                             QString::fromStdString(home.string())} +
                                     devnet.commandLine() + extra);
    if (!process_.waitForStarted(10000) || !process_.waitForReadyRead(20000))
      throw std::runtime_error("serve did not start");
    const QByteArray line = process_.readLine().trimmed();
    port_ = static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).toUInt());
  }
  ~Serve() {
    process_.terminate();
    process_.waitForFinished(10000);
  }
  quint16 port() const { return port_; }
  qint64 pid() const { return process_.processId(); }

 private:
  QProcess process_;
  quint16 port_ = 0;
};

// Payments of short OP_RETURN payloads from `payer` to `to`, mined ten blocks' worth at a time.
void pay(pellar::electrum::PellarElectrumClient& client, pellar::test::Payer& payer,
         const std::string& to, int count, int seed) {
  const auto coins = run(payer.split(count, 10'000 + pellar::test::Payer::kFee));
  for (int i = 0; i < count; ++i) {
    const auto payload =
        pellar::test::payloadOfLength(70, i % 2 ? 9 : 8, to, static_cast<uint64_t>(seed + i + 1));
    run(client.broadcastTransaction(
        payer.paymentFrom(coins[static_cast<size_t>(i)], to, 10'000, payload.rawData)));
    if ((i + 1) % 100 == 0 || i + 1 == count) run(pellar::test::mine(client));
  }
}

std::string fmt(const Figures& f) {
  char text[160];
  std::snprintf(text, sizeof text, "%7.1f req/s  p50 %6.1f ms  p99 %6.1f ms  errors %d", f.rate,
                f.p50, f.p99, f.errors);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setlocale(LC_ALL, "C");
  const QStringList args = QCoreApplication::arguments();
  pellar::test::QuietChain quiet;

  // A child process of the load.
  if (args.contains("--load-http"))
    return loadHttp(static_cast<quint16>(textOption(args, "--port").toUInt()),
                    textOption(args, "--path").toUtf8(), intOption(args, "--clients", 1),
                    textOption(args, "--seconds").toDouble());
  if (args.contains("--load-bare")) {
    pellar::electrum::ClientDetails d;
    d.host = "127.0.0.1";
    d.port = static_cast<quint16>(textOption(args, "--port").toUInt());
    d.certificate = textOption(args, "--cert");
    return loadBare(d, textOption(args, "--scripthash").toStdString(),
                    intOption(args, "--clients", 1), textOption(args, "--seconds").toDouble());
  }

  const int clients = intOption(args, "--clients", 50);
  const double seconds = intOption(args, "--seconds", 5);
  const int rounds = intOption(args, "--rounds", 3);
  const int processes = intOption(args, "--processes", 4);
  const int hold = intOption(args, "--hold", 0);
  if (const QString cli = textOption(args, "--cli"); !cli.isEmpty()) cliProgram() = cli;

  try {
    pellar::test::DevnetProcess devnet;
    const auto alice = pellar::test::Account::fromSeed("bench/api/alice");
    const auto carol = pellar::test::Account::fromSeed("bench/api/carol");
    const auto erin = pellar::test::Account::fromSeed("bench/api/erin");
    {
      auto client = run(pellar::electrum::PellarElectrumClient::connect(devnet.details()));
      nlohmann::ordered_json fund = nlohmann::ordered_json::array({alice.address, 1200});
      run(client->request("devnet.fund", std::move(fund)));
      pellar::test::Payer payer(*client, alice);
      pay(*client, payer, carol.address, 100, 0);
      pay(*client, payer, erin.address, 1000, 1000);
      client->close();
    }
    std::printf("%d clients in %d processes, %.0f s per measure, %d rounds; serve: %s\n", clients,
                processes, seconds, rounds, cliProgram().toLocal8Bit().constData());

    pellar::test::TempDir home, aloneHome;
    Serve serve(devnet, home.path());
    // The same, with every request fetching for itself: the fair side of the bare calls.
    Serve alone(devnet, aloneHome.path(), {"--no-shared-fetch"});
    const QByteArray carolPath = "/api/json/" + QByteArray::fromStdString(carol.address);
    const QByteArray erinPath = "/api/json/" + QByteArray::fromStdString(erin.address);
    const QByteArray erinXml = "/api/xml/" + QByteArray::fromStdString(erin.address);
    for (const auto& path : {carolPath, erinPath, erinXml}) {
      const auto warm =
          pellar::test::exchange(serve.port(), HttpExchange::requestText("GET", path, "localhost"));
      // The second serve caches the 100-payment address only: its box holds just that one, as
      // when one address is served.
      if (path == carolPath)
        pellar::test::exchange(alone.port(), HttpExchange::requestText("GET", path, "localhost"));
      const auto listed = nlohmann::json::parse(warm.body.toStdString(), nullptr, false);
      std::printf("  %s: %zu cached payments, body %lld bytes\n", path.constData(),
                  listed.is_object() ? listed["data"].size() : 0,
                  static_cast<long long>(warm.body.size()));
    }

    const QStringList http{"--load-http", "--port", QString::number(serve.port())};
    const QStringList httpAlone{"--load-http", "--port", QString::number(alone.port())};
    const QStringList bare{"--load-bare",
                           "--port",
                           QString::number(devnet.port()),
                           "--cert",
                           devnet.details().certificate,
                           "--scripthash",
                           QString::fromStdString(pellar::test::scriptHashOf(carol.address))};
    std::vector<double> ratios, aloneRatios, bigJson, bigXml;
    int errors = 0;
    for (int round = 0; round < rounds; ++round) {
      const Figures b = loadInChildren(bare, clients, processes, seconds);
      const Figures a =
          loadInChildren(http + QStringList{"--path", carolPath}, clients, processes, seconds);
      const Figures s =
          loadInChildren(httpAlone + QStringList{"--path", carolPath}, clients, processes, seconds);
      const Figures j =
          loadInChildren(http + QStringList{"--path", erinPath}, clients, processes, seconds);
      const Figures x =
          loadInChildren(http + QStringList{"--path", erinXml}, clients, processes, seconds);
      errors += a.errors + s.errors + j.errors + x.errors;
      ratios.push_back(b.rate > 0 ? a.rate / b.rate : 0);
      aloneRatios.push_back(b.rate > 0 ? s.rate / b.rate : 0);
      bigJson.push_back(j.rate);
      bigXml.push_back(x.rate);
      std::printf(
          "round %d\n  bare calls               %s\n"
          "  API, 100 payments        %s  (%.2fx)\n"
          "  API, 100, fetch alone    %s  (%.2fx)\n"
          "  API, 1,000 JSON          %s\n  API, 1,000 XML           %s\n",
          round + 1, fmt(b).c_str(), fmt(a).c_str(), ratios.back(), fmt(s).c_str(),
          aloneRatios.back(), fmt(j).c_str(), fmt(x).c_str());
    }
    std::printf(
        "median: API / bare %.2fx (range %.2f-%.2f), each request fetching alone %.2fx "
        "(range %.2f-%.2f); 1,000 payments JSON %.1f req/s, XML %.1f req/s\n",
        percentile(ratios, 0.5), *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), percentile(aloneRatios, 0.5),
        *std::min_element(aloneRatios.begin(), aloneRatios.end()),
        *std::max_element(aloneRatios.begin(), aloneRatios.end()), percentile(bigJson, 0.5),
        percentile(bigXml, 0.5));

    // Memory per cached payment: serve with the cache loaded, against an empty one.
    long idleEmpty = 0, idleEmptyAnon = 0;
    {
      pellar::test::TempDir empty;
      Serve fresh(devnet, empty.path());
      const QByteArray dave =
          "/api/json/" +
          QByteArray::fromStdString(pellar::test::Account::fromSeed("bench/api/dave").address);
      pellar::test::exchange(fresh.port(), HttpExchange::requestText("GET", dave, "localhost"));
      idleEmpty = pellar::test::processStatusKiB(fresh.pid(), "VmRSS");
      idleEmptyAnon = pellar::test::processStatusKiB(fresh.pid(), "RssAnon");
    }

    // Simultaneous first requests for the 1,000-payment address, each on a fresh serve.
    for (const int simultaneous : {10, 25}) {
      pellar::test::TempDir cold;
      Serve fresh(devnet, cold.path());
      const long before = pellar::test::processStatusKiB(fresh.pid(), "VmRSS");
      const QByteArray request = HttpExchange::requestText("GET", erinPath, "localhost");
      std::vector<std::unique_ptr<HttpExchange>> all;
      const auto start = Clock::now();
      for (int i = 0; i < simultaneous; ++i)
        all.push_back(std::make_unique<HttpExchange>(fresh.port(), request));
      pellar::test::waitUntil(
          [&] {
            return std::all_of(all.begin(), all.end(),
                               [](auto& e) { return e->complete() || e->ended(); });
          },
          120000);
      const double took = std::chrono::duration<double>(Clock::now() - start).count();
      int ok = 0;
      for (auto& e : all) ok += e->answer().status == 200;
      const long peak = pellar::test::processStatusKiB(fresh.pid(), "VmHWM");
      all.clear();
      pellar::test::waitUntil([] { return false; }, 1000);
      const long after = pellar::test::processStatusKiB(fresh.pid(), "VmRSS");
      const long afterAnon = pellar::test::processStatusKiB(fresh.pid(), "RssAnon");
      std::printf(
          "%d simultaneous first requests, 1,000 payments: %.2f s, %d of %d answered; "
          "memory %ld MB before, %ld MB peak, %ld MB after\n",
          simultaneous, took, ok, simultaneous, before / 1024, peak / 1024, after / 1024);
      if (simultaneous == 25) {
        // The cache of 1,000 payments is loaded now.
        const auto box = cold.path() / "isodata.cask";
        const double disk = std::filesystem::exists(box)
                                ? static_cast<double>(std::filesystem::file_size(box)) / 1000.0
                                : 0;
        const double memory = static_cast<double>(after - idleEmpty) * 1024.0 / 1000.0;
        std::printf(
            "serve memory per cached payment: %.0f bytes (RSS with 1,000 cached minus "
            "an empty serve's) for %.0f bytes on disk: %.2fx\n",
            memory, disk, disk > 0 ? memory / disk : 0);
        const double anon = static_cast<double>(afterAnon - idleEmptyAnon) * 1024.0 / 1000.0;
        std::printf(
            "  of which anonymous memory (the heap; not the program's and libraries' pages "
            "read from their files): %.0f bytes, %.2fx\n",
            anon, disk > 0 ? anon / disk : 0);

        // A serve that has answered both routes since: the finished bodies are kept too.
        for (const QByteArray& path : {erinPath, erinXml})
          pellar::test::exchange(fresh.port(), HttpExchange::requestText("GET", path, "localhost"));
        pellar::test::waitUntil([] { return false; }, 1000);
        const double kept =
            static_cast<double>(pellar::test::processStatusKiB(fresh.pid(), "VmRSS") - idleEmpty) *
            1024.0 / 1000.0;
        std::printf(
            "  once a JSON and an XML answer followed (their bodies kept): %.0f bytes, %.2fx\n",
            kept, disk > 0 ? kept / disk : 0);
        if (hold > 0) {
          std::printf("holding serve (pid %lld) for %d s\n", static_cast<long long>(fresh.pid()),
                      hold);
          std::fflush(stdout);
          pellar::test::waitUntil([] { return false; }, hold * 1000);
        }
      }
    }
    std::printf("errors: %d\n", errors);
    return errors == 0 ? 0 : 2;
  } catch (const std::exception& e) {
    std::cerr << "bench_api: " << e.what() << std::endl;
    return 1;
  }
}
