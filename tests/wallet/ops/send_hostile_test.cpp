// A send against a hostile Electrum server (a scripted TLS server on loopback): the values it
// lists for the sender's unspent outputs are checked against the previous transactions
// themselves before anything is signed, and a transaction whose real fee is not the intended
// one is never broadcast.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "core/iso/payload.h"
#include "fetch_support.h"
#include "support/test_data.h"
#include "tls_fixture.h"
#include "wallet/ops/queue.h"
#include "wallet/ops/send.h"
#include "wallet/records/boxes.h"

namespace pellar::ops {
namespace {

using nlohmann::json;
using test::localhostIdentity;
using test::ScriptedServer;

// A signed transaction paying `value` to `to` from an input that exists nowhere: as a previous
// transaction it only has to parse and hash to its id.
Transaction paying(const std::string& to, int64_t value, const std::string& seed) {
  const test::Account funder = test::Account::fromSeed(seed);
  const UnspentTx from{{{std::string(64, 'a'), 0}}, 0};
  return buildPayment(funder.key, from, value, to, Bytes{0x4e, 0x36});
}

std::string verbose(const Transaction& tx) {
  const std::string id = tx.getId();
  return json{{"txid", id},        {"hash", id},    {"version", 1},         {"size", 200},
              {"vsize", 200},      {"locktime", 0}, {"vin", json::array()}, {"vout", json::array()},
              {"hex", tx.toHex()}, {"height", 5},   {"confirmations", 3}}
      .dump();
}

// What the server says and what it holds.
struct Hostile {
  std::string name;
  int64_t realValue;    // of the output in the previous transaction
  int64_t listedValue;  // in the balance and the unspent list
  bool otherOwner;      // the previous output pays someone else
  bool wrongBytes;      // the server answers another transaction's bytes for the id
  std::string refusal;  // part of the error; empty: the payment goes out
};

void PrintTo(const Hostile& h, std::ostream* os) {
  *os << h.name;
}

class SendAgainstAHostileServer : public ::testing::TestWithParam<Hostile> {
 protected:
  void SetUp() override {
    records::initialiseBoxStore(home_.path(), [](std::string_view) {});
  }
  void TearDown() override { records::closeBoxStore(); }
  test::TempDir home_;
};

TEST_P(SendAgainstAHostileServer, TheRealFeeIsCheckedBeforeAnythingIsSigned) {
  const Hostile& h = GetParam();
  const test::Account sender = test::Account::fromSeed("hostile sender " + h.name);
  const test::Account receiver = test::Account::fromSeed("hostile receiver");
  const Transaction previous =
      paying(h.otherOwner ? receiver.address : sender.address, h.realValue, "funder " + h.name);
  const Transaction decoy = paying(sender.address, h.listedValue, "decoy " + h.name);
  const std::string previousId = previous.getId();

  ScriptedServer server(localhostIdentity());
  bool broadcast = false;
  server.onRequest = [&](ScriptedServer& s, const json& r) {
    if (!r.is_object()) return;
    const int64_t id = r["id"].get<int64_t>();
    const std::string method = r["method"].get<std::string>();
    if (method == "blockchain.scripthash.get_balance") {
      s.send(ScriptedServer::result(id,
                                    json{{"confirmed", h.listedValue}, {"unconfirmed", 0}}.dump()));
    } else if (method == "blockchain.scripthash.listunspent") {
      s.send(ScriptedServer::result(id, json::array({json{{"tx_hash", previousId},
                                                          {"tx_pos", 0},
                                                          {"height", 5},
                                                          {"value", h.listedValue}}})
                                            .dump()));
    } else if (method == "blockchain.transaction.get") {
      const Transaction& answer = h.wrongBytes ? decoy : previous;
      s.send(ScriptedServer::result(id, verbose(answer)));
    } else if (method == "blockchain.transaction.broadcast") {
      broadcast = true;
      const std::string hex = r["params"][0].get<std::string>();
      s.send(ScriptedServer::result(id, json(Transaction::fromHex(hex).getId()).dump()));
    }
  };
  electrum::ClientDetails details;
  details.host = "127.0.0.1";
  details.port = server.port();
  details.certificate = localhostIdentity().fingerprint();

  const json data{{"CdtTrfTxInf.Dbtr.Nm", "Alice"}, {"CdtTrfTxInf.IntrBkSttlmAmt", "1"}};
  const json request{
      {"address", receiver.address}, {"amount", "1"}, {"data", data}, {"type", "USER"}};
  auto record = makeQueuedTransaction(request, "sealed");
  storeQueuedTransaction(record);
  const auto out =
      test::run<std::optional<std::string>>([&]() -> QCoro::Task<std::optional<std::string>> {
        co_return co_await sendQueuedTransaction(details, sender.key, record);
      });

  if (h.refusal.empty()) {
    ASSERT_TRUE(out.value) << out.error;
    ASSERT_TRUE(*out.value);
    EXPECT_TRUE(broadcast);
    EXPECT_FALSE(records::queuedTransactionBox().get(record->id));
    return;
  }
  EXPECT_FALSE(out.value);
  EXPECT_NE(out.error.find(h.refusal), std::string::npos) << out.error;
  EXPECT_NE(out.error.find("nothing was signed"), std::string::npos) << out.error;
  EXPECT_FALSE(broadcast) << "a payment was broadcast";
  // Nothing was signed, so nothing was kept to be sent later either.
  const auto stored = records::queuedTransactionBox().get(record->id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->failed, true);
  EXPECT_FALSE(stored->paymentTx);
  ASSERT_TRUE(stored->reason);
  EXPECT_NE(stored->reason->find(h.refusal), std::string::npos) << *stored->reason;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendAgainstAHostileServer,
    ::testing::Values(
        // 100 QTB listed as 1.43: the change would have been 0.13 and 98.87 QTB the fee.
        Hostile{"underReported", 100'000'000, 1'430'000, false, false,
                "real fee would be 98870000 units instead of 300000"},
        // Listed above what it holds: the fee would be below the intended one.
        Hostile{"overReported", 1'000'000, 1'430'000, false, false,
                "real fee would be -130000 units"},
        Hostile{"anotherOwnersOutput", 1'430'000, 1'430'000, true, false, "is not an output of"},
        Hostile{"bytesOfAnotherTransaction", 100'000'000, 1'430'000, false, true,
                "does not hash to its id"},
        Hostile{"honest", 1'430'000, 1'430'000, false, false, ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pellar::ops
