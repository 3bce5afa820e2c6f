// The client against a real pellar-devnet over TLS, pinned to the certificate it writes.
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <QElapsedTimer>

#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "support/devnet.h"
#include "support/test_data.h"
#include "tls_fixture.h"
#include "wallet/electrum/electrum_client.h"
#include "wallet/electrum/errors.h"

namespace pellar::electrum {
namespace {

using namespace std::chrono_literals;

// 127.0.0.1, the devnet's port, and `certificate` to pin.
ClientDetails pinned(const test::DevnetProcess& devnet, const QString& certificate) {
  // `details()` is taken into a local and only the certificate changes, so the host and port stay
  // those of the running devnet. The certificate may be the path of a PEM file or a fingerprint;
  // with an empty text the connection is refused, as CertificatePins checks.
  ClientDetails d = devnet.details();
  d.certificate = certificate;
  return d;
}

struct Account {
  std::string address;
  std::string scripthash;  // SHA-256 of the output script, byte-reversed, in hex
};

// Reads one p2pkh vector and derives the script hash from its output script, so the address and
// the hash name the same owner. A test funds by address and queries by hash.
Account account(size_t index) {
  const auto entry = test::readJson("vectors/address.json")["p2pkh"].at(index);
  Bytes digest = crypto::sha256(hex::decode(entry["outputScript"].get<std::string>()));
  // Electrum servers look scripts up by the reversed digest. Without this step the queries would
  // name a hash that was never funded and come back empty.
  std::reverse(digest.begin(), digest.end());
  return {entry["address"].get<std::string>(), hex::encode(digest)};
}

// Parameters go by position: the address first, then the amount in whole coins, not in the
// smallest unit.
nlohmann::ordered_json fundParams(const std::string& address, double coins) {
  auto p = nlohmann::ordered_json::array();
  p.push_back(address);
  p.push_back(coins);
  return p;
}

TEST(ElectrumClientOnDevnet, EveryCallWithItsResultTypes) {
  test::DevnetProcess devnet({.lifetimeSeconds = 120});
  const Account payee = account(0);
  const Account idle = account(1);
  // ASSERT macros expand to a plain `return`, which a coroutine may not contain. The body
  // therefore uses EXPECT and co_returns true, and the outcome is asserted after the run.
  const auto out = test::run<bool>([&]() -> QCoro::Task<bool> {
    auto client = co_await PellarElectrumClient::connect(pinned(devnet, devnet.certificateFile()));
    std::vector<std::string> txids;
    // Three different amounts, so that the order of the unspent outputs can be told from their
    // values alone.
    for (double coins : {2.0, 0.5, 1.25}) {
      const auto txid = co_await client->request("devnet.fund", fundParams(payee.address, coins));
      EXPECT_TRUE(txid.is_string());
      txids.push_back(txid.get<std::string>());
    }

    const auto balance = co_await client->getBalance(payee.scripthash);
    // 2.0 + 0.5 + 1.25 = 3.75 coins, at 1,000,000 units to the coin.
    EXPECT_EQ(balance, (ScripthashBalance{3750000, 0}));

    const auto history = co_await client->getHistory(payee.scripthash);
    EXPECT_EQ(history.size(), 3u);
    // A wrong size does not stop the test, so the second bound keeps the loop from reading past
    // the three txids.
    for (size_t i = 0; i < history.size() && i < 3; ++i) {
      EXPECT_EQ(history[i].txHash, txids[i]);
      EXPECT_GE(history[i].height, 1);
      if (i > 0) {
        // Strictly rising heights show that each funding landed in a block of its own, in the
        // order of the calls.
        EXPECT_GT(history[i].height, history[i - 1].height);
      }
    }
    // An address without payments gives an empty list, not an error.
    const auto none = co_await client->getHistory(idle.scripthash);
    EXPECT_TRUE(none.empty());

    const auto unspent = co_await client->getUnspent(payee.scripthash);
    std::vector<int64_t> values;
    for (const auto& u : unspent) {
      values.push_back(u.value);
      EXPECT_EQ(u.scripthash, payee.scripthash);
    }
    EXPECT_EQ(values, (std::vector<int64_t>{2000000, 500000, 1250000}));

    const Tx tx = co_await client->getTransaction(txids[0]);
    EXPECT_EQ(tx.txid, txids[0]);
    EXPECT_TRUE(tx.blockhash);
    // A missing count becomes 0 and fails the check, instead of an empty optional being read.
    EXPECT_GE(tx.confirmations.value_or(0), 1);
    EXPECT_FALSE(tx.hex.empty());
    // The funding transaction may have other outputs, so the one paying the payee is searched for.
    // Its value is in coins here (2.0), while getUnspent gave the same output as 2000000.
    bool paid = false;
    for (const auto& o : tx.vout) {
      if (o.scriptPubKey.addresses == std::vector<std::string>{payee.address}) {
        paid = true;
        EXPECT_EQ(o.value, 2.0);
        EXPECT_EQ(o.scriptPubKey.type, "pubkeyhash");
        EXPECT_EQ(o.scriptPubKey.reqSigs, 1);
      }
    }
    EXPECT_TRUE(paid) << toString(tx);

    // Neither the order of funding nor its reverse, so equal lists show that the results follow
    // the request.
    const std::vector<std::string> asked = {txids[2], txids[0], txids[1]};
    const auto batch = co_await client->getTransactions(asked);
    std::vector<std::string> got;
    for (const auto& t : batch) got.push_back(t.txid);
    EXPECT_EQ(got, asked);

    try {
      co_await client->broadcastTransaction("00");
      ADD_FAILURE() << "a malformed transaction was accepted";
    } catch (const RpcError& e) {
      EXPECT_EQ(e.code(), 1);
      EXPECT_FALSE(std::string(e.what()).empty());
    }
    client->close();
    co_return true;
  });
  ASSERT_TRUE(out.value) << out.error;
}

// All cases meet the same running devnet and differ only in the pin, so the pin alone decides
// whether the connection stands.
TEST(ElectrumClientOnDevnet, CertificatePins) {
  test::DevnetProcess devnet({.lifetimeSeconds = 120});
  // Its fingerprint is well formed but belongs to an identity made here, which the devnet does not
  // present.
  const auto other = test::makeIdentity("localhost", "DNS:localhost");
  struct Case {
    const char* name;
    QString certificate;
    // Part of the expected error; empty when the connection must succeed.
    std::string error;
  };
  const std::vector<Case> cases = {
      {"its PEM file", devnet.certificateFile(), ""},
      {"its fingerprint", devnet.fingerprint(), ""},
      {"another certificate", other.fingerprint(), "it is not the configured certificate"},
      {"nothing", "", "no certificate is configured"},
  };
  for (const auto& c : cases) {
    const auto out = test::run<std::string>([&]() -> QCoro::Task<std::string> {
      auto client = co_await PellarElectrumClient::connect(pinned(devnet, c.certificate));
      co_return client->toString();
    });
    if (c.error.empty()) {
      EXPECT_TRUE(out.value) << c.name << ": " << out.error;
    } else {
      EXPECT_FALSE(out.value) << c.name;
      EXPECT_NE(out.error.find(c.error), std::string::npos) << c.name << ": " << out.error;
    }
  }
}

// A devnet that cannot come up says why, at once, instead of leaving a test to time out.
TEST(ElectrumClientOnDevnet, ADevnetThatCannotStartSaysWhy) {
  const test::TempDir dir;
  const auto notAFolder = dir.path() / "a-file";
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // process is started with it as its folder.
  std::ofstream(notAFolder) << "x";
  QElapsedTimer timer;
  timer.start();
  try {
    test::DevnetProcess devnet({.folder = notAFolder});
    FAIL() << "it came up on port " << devnet.port();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "pellar-devnet ended with exit code 1 before its ready line (its "
                 "error output is above)");
  }
  // Both sides are bare numbers, and `elapsed()` counts milliseconds, so the timeout has to count
  // them too.
  EXPECT_LT(timer.elapsed(), test::DevnetProcess::kReadyTimeout.count());
}

}  // namespace
}  // namespace pellar::electrum
