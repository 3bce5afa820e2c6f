#pragma once

// The local API's tests on a pellar-devnet: payments made once for a whole suite, and an Api
// listening on an ephemeral loopback port over a box store of the case's own. The command
// line's tests (tests/cli) compare its output with these routes' answers.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QByteArray>

#include "fetch_support.h"
#include "http_exchange.h"
#include "support/test_data.h"
#include "wallet/api/api.h"
#include "wallet/records/boxes.h"

namespace pellar::api {

using test::HttpAnswer;
using test::HttpExchange;
using test::run;

constexpr int64_t kCoin = 1'000'000;

// Payments made once for the whole suite: Bob received a USER payment in an OP_RETURN output
// and a BANK one of 1,041 bytes by data drop; Carol a good one and then one whose document
// cannot be built (no settlement amount); Dave none.
struct Chain {
  test::DevnetProcess devnet;
  test::Account alice = test::Account::fromSeed("api/alice");
  test::Account bob = test::Account::fromSeed("api/bob");
  test::Account carol = test::Account::fromSeed("api/carol");
  test::Account dave = test::Account::fromSeed("api/dave");
  std::vector<std::string> bobPayments;
  std::vector<std::string> carolPayments;  // the good one, then the one without a document

  Chain() {
    test::QuietChain quiet;
    auto client = run(electrum::PellarElectrumClient::connect(devnet.details()));
    nlohmann::ordered_json params = nlohmann::ordered_json::array({alice.address, 100});
    run(client->request("devnet.fund", std::move(params)));
    test::Payer payer(*client, alice);
    iso::Json fields = iso::Json::object();
    fields["CdtTrfTxInf.IntrBkSttlmAmt"] = "25";
    fields["CdtTrfTxInf.RmtInf.Ustrd"] = "Pay  twice";
    const Bytes shortPayload = iso::DataMain::fromDataList(fields, 8, bob.address).rawData;
    bobPayments.push_back(run(payer.send(bob.address, kCoin, shortPayload)));
    run(test::mine(*client));
    bobPayments.push_back(run(
        payer.send(bob.address, kCoin, test::payloadOfLength(1041, 9, bob.address, 5).rawData)));
    iso::Json noAmount = iso::Json::object();
    noAmount["CdtTrfTxInf.RmtInf.Ustrd"] = "no amount";
    carolPayments.push_back(run(payer.send(carol.address, kCoin, shortPayload)));
    carolPayments.push_back(run(payer.send(
        carol.address, kCoin, iso::DataMain::fromDataList(noAmount, 8, carol.address).rawData)));
    run(test::mine(*client));
    client->close();
  }
};

class ApiOnDevnet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { chain_ = new Chain(); }
  static void TearDownTestSuite() {
    delete chain_;
    chain_ = nullptr;
  }
  void SetUp() override {
    records::initialiseBoxStore(dir_.path(), [](std::string_view) {});
    api_ = std::make_unique<Api>(chain_->devnet.details());
    ASSERT_TRUE(api_->listen(0));
  }
  void TearDown() override {
    api_.reset();
    records::closeBoxStore();
  }

  QByteArray host() const { return "localhost:" + QByteArray::number(api_->port()); }
  HttpAnswer request(const QByteArray& method, const std::string& path, quint16 port = 0) {
    return test::exchange(
        port ? port : api_->port(),
        HttpExchange::requestText(method, QByteArray::fromStdString(path), host()),
        method == "HEAD");
  }
  HttpAnswer get(const std::string& path) { return request("GET", path); }

  static std::vector<std::string> txidsIn(const QByteArray& jsonBody) {
    std::vector<std::string> out;
    const auto parsed = iso::Json::parse(jsonBody.toStdString());
    for (const auto& p : parsed.at("data")) out.push_back(p.at("txid").get<std::string>());
    return out;
  }

  static inline Chain* chain_ = nullptr;
  test::QuietChain quiet_;
  test::TempDir dir_;
  std::unique_ptr<Api> api_;
};

}  // namespace pellar::api
