// Balances, the tip and the state of the connection against a real pellar-devnet over TLS:
// the figures move as a payment enters the mempool and as its block is made, the monitor
// notices a new block, says why it is not connected (time-out, refused, certificate not
// trusted, the server gone) and connects again on retry.
#include <chrono>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <QTcpServer>
#include <QTcpSocket>

#include "fetch_support.h"
#include "support/test_data.h"
#include "wallet/status/balance.h"
#include "wallet/status/connection_monitor.h"

namespace pellar::status {
namespace {

using namespace std::chrono_literals;
using electrum::ClientDetails;
using electrum::PellarElectrumClient;
using State = ConnectionStatus::State;

// Short intervals keep the waits below brief, and the 400 ms connect limit is what ends an attempt
// on a server that never answers. The details come from a callback, not a fixed value, so a test
// can change the target between attempts on one monitor.
ConnectionMonitor::Options quickOptions(std::function<ClientDetails()> details) {
  ConnectionMonitor::Options o;
  o.poll = 150ms;
  o.retryAfter = 200ms;
  o.connect.connectTimeout = 400ms;
  o.details = std::move(details);
  return o;
}

TEST(Balances, FollowTheMempoolAndTheBlocks) {
  test::QuietChain quiet;
  const auto payer = test::Account::fromSeed("status payer");
  const auto payee = test::Account::fromSeed("status payee");
  // Funding the payer with 12 coins gives 12'000'000 units, at 1'000'000 units to the coin. The
  // funded chain starts at height 1, whereas the devnets below without funds start at 0.
  test::DevnetProcess devnet({.funds = {{payer.address, 12}}});
  const std::vector<std::string> both{payer.address, payee.address};

  // Results come back in the order of the addresses asked for, and an address without any payments
  // still gets an entry of zeros. This overload takes connection details; the later calls reuse an
  // open client.
  auto before = test::run(accountBalances(devnet.details(), both));
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0], (AccountBalance{payer.address, 12'000'000, 0, 1}));
  EXPECT_EQ(before[1], (AccountBalance{payee.address, 0, 0, 1}));

  auto client = test::run(PellarElectrumClient::connect(devnet.details()));
  test::Payer sender(*client, payer);
  const auto payload = test::payloadOfLength(40, 9, payee.address).rawData;
  test::run(sender.sendInOpReturn(payee.address, 1'500'000, payload));

  auto pending = test::run(accountBalances(*client, both));
  // The unconfirmed figure is a signed net change: 1'500'000 sent plus a fee of 300'000 gives
  // -1'800'000. The confirmed figure and the height stay as they were until a block is made.
  EXPECT_EQ(pending[0], (AccountBalance{payer.address, 12'000'000, -1'800'000, 1}));
  EXPECT_EQ(pending[1], (AccountBalance{payee.address, 0, 1'500'000, 1}));
  // The comparison is on the dumped string, so the order of the keys counts as well as the values.
  // Each amount appears twice, as decimal text in coins and as a whole number of units.
  EXPECT_EQ(toJson(pending[0]).dump(),
            R"({"address":")" + payer.address +
                R"(","confirmed":"12","unconfirmed":"-1.8","confirmedUnits":12000000,)"
                R"("unconfirmedUnits":-1800000,"height":1})");

  EXPECT_EQ(test::run(test::mine(*client)), 2);
  auto after = test::run(accountBalances(*client, both));
  // The block moves the pending change into the confirmed figure: 12'000'000 - 1'800'000 =
  // 10'200'000, with nothing left unconfirmed.
  EXPECT_EQ(after[0], (AccountBalance{payer.address, 10'200'000, 0, 2}));
  EXPECT_EQ(after[1], (AccountBalance{payee.address, 1'500'000, 0, 2}));
  EXPECT_EQ(test::run(client->getTipHeight()), 2);
  client->close();

  // A malformed address surfaces as an exception from the awaited call, not as an entry with a
  // zero balance.
  EXPECT_THROW(test::run(accountBalances(devnet.details(), {"not an address"})), std::exception);
}

TEST(ConnectionMonitor, IsConnectedAtTheTipAndNoticesEachNewBlock) {
  test::DevnetProcess devnet;
  ConnectionMonitor monitor(quickOptions([&] { return devnet.details(); }));
  std::vector<qint64> tips;
  // Connected before start() so that the first height reported, 0, is recorded too.
  QObject::connect(&monitor, &ConnectionMonitor::tipChanged, [&](qint64 h) { tips.push_back(h); });
  EXPECT_EQ(monitor.status().state, State::connecting);
  monitor.start();
  ASSERT_TRUE(test::waitUntil([&] { return monitor.status().state == State::connected; }))
      << monitor.status().text().toStdString();
  EXPECT_EQ(monitor.status().height, 0);
  EXPECT_EQ(monitor.status().text(),
            QString("Connected to 127.0.0.1:%1 at height 0").arg(devnet.port()));

  auto client = test::run(PellarElectrumClient::connect(devnet.details()));
  // Three blocks can arrive between two looks at the tip, so the monitor may report 3 without 1
  // and 2. That is why only the first and last recorded heights are checked.
  test::run(test::mine(*client, 3));
  ASSERT_TRUE(test::waitUntil([&] { return monitor.status().height == 3; }));
  EXPECT_EQ(tips.front(), 0);
  EXPECT_EQ(tips.back(), 3);

  // On a working connection, retry() sets the state back to connecting before it returns. The wait
  // that follows therefore sees a new connection, and the extra block shows that the tip is still
  // followed on it.
  monitor.retry();
  EXPECT_EQ(monitor.status().state, State::connecting);
  ASSERT_TRUE(test::waitUntil([&] { return monitor.status().state == State::connected; }));
  test::run(test::mine(*client));
  ASSERT_TRUE(test::waitUntil([&] { return monitor.status().height == 4; }));
  client->close();
}

TEST(ConnectionMonitor, SaysWhyItIsNotConnectedAndConnectsOnRetry) {
  // A port that accepts and never answers: the TLS handshake times out.
  QTcpServer silent;
  // Port 0 lets the system pick a free port, which serverPort() then reports.
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  // The sockets stay open because the server owns them as their parent; these pointers do not own
  // them. A closed socket would end the attempt early instead of letting it time out.
  std::vector<QTcpSocket*> held;
  QObject::connect(&silent, &QTcpServer::newConnection,
                   [&] { held.push_back(silent.nextPendingConnection()); });
  // A port nobody listens on.
  quint16 closedPort = 0;
  {
    // The probe is bound only to learn a free port number. Leaving the scope closes it, so a later
    // connection there is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  // Held by pointer so that the server can be ended in the middle of the test while the monitor
  // lives on.
  auto devnet = std::make_unique<test::DevnetProcess>();
  const quint16 devnetPort = devnet->port();
  const QString devnetFingerprint = devnet->details().certificate;

  ClientDetails target;
  target.host = "127.0.0.1";
  target.port = silent.serverPort();
  // The lambda captures target by reference, so each change to it below takes effect at the next
  // attempt.
  ConnectionMonitor monitor(quickOptions([&] { return target; }));
  monitor.start();
  ASSERT_TRUE(test::waitUntil([&] { return monitor.status().state == State::notConnected; }));
  EXPECT_EQ(monitor.status().reason, "time-out") << monitor.status().detail.toStdString();
  EXPECT_EQ(monitor.status().text(),
            QString("Not connected to 127.0.0.1:%1: time-out").arg(silent.serverPort()));

  target.port = closedPort;
  monitor.retry();
  // notConnected was already the state before this retry, so the port is checked as well to tie
  // the result to the new target.
  ASSERT_TRUE(test::waitUntil([&] {
    return monitor.status().state == State::notConnected && monitor.status().port == closedPort;
  }));
  EXPECT_EQ(monitor.status().reason, "connection refused") << monitor.status().detail.toStdString();

  // The devnet without its certificate configured: not trusted, with its fingerprint.
  target.port = devnetPort;
  monitor.retry();
  ASSERT_TRUE(test::waitUntil([&] {
    return monitor.status().state == State::notConnected && monitor.status().port == devnetPort;
  }));
  EXPECT_EQ(monitor.status().reason, "certificate not trusted");
  EXPECT_TRUE(monitor.status().certificateRefused());
  EXPECT_EQ(monitor.status().presentedFingerprint, devnetFingerprint);

  // Accepted: connected at the next retry.
  target.acceptedFingerprint = devnetFingerprint;
  monitor.retry();
  ASSERT_TRUE(test::waitUntil([&] { return monitor.status().state == State::connected; }))
      << monitor.status().text().toStdString();
  EXPECT_EQ(monitor.status().port, devnetPort);

  // The server goes away: not connected, tried again in the background.
  devnet.reset();
  // No retry() here: the monitor has to find the loss by itself. The wording of the reason is left
  // open, and only its presence is checked.
  ASSERT_TRUE(test::waitUntil([&] { return monitor.status().state == State::notConnected; }))
      << monitor.status().text().toStdString();
  EXPECT_FALSE(monitor.status().reason.isEmpty());
}

TEST(ConnectionMonitor, TestConnectionAnswersOnceWithoutThrowing) {
  test::DevnetProcess devnet;
  const ConnectionStatus ok = test::run(testConnection(devnet.details()));
  EXPECT_EQ(ok.state, State::connected);
  EXPECT_EQ(ok.height, 0);
  ClientDetails untrusted = devnet.details();
  // Only this copy loses its certificate, so the devnet's own details still hold the fingerprint
  // to compare with.
  untrusted.certificate.clear();
  // A failed attempt comes back as a status with its reason, where accountBalances would throw.
  const ConnectionStatus refused = test::run(testConnection(untrusted));
  EXPECT_EQ(refused.state, State::notConnected);
  EXPECT_EQ(refused.presentedFingerprint, devnet.details().certificate);
}

}  // namespace
}  // namespace pellar::status
