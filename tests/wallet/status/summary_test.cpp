// The figures a send shows before the password is asked: coins as text, and what a payment
// request takes from the account in one transaction or as a commitment and a reveal.
#include <gtest/gtest.h>

#include "core/common/error.h"
#include "wallet/ops/send.h"
#include "wallet/status/balance.h"
#include "wallet/status/send_summary.h"

namespace pellar::status {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kReceiver[] = "DN8x4HTpnWWjyXUXvds494gGM4hprpcRTL";

TEST(CoinsText, HasUpToSixDecimalsAndNoTrailingZeros) {
  // One coin is 1'000'000 units, so 610'000 gives "0.61" and 1 needs all six decimals. INT64_MIN
  // is the hard case: its magnitude does not fit in int64_t, so the sign cannot simply be flipped
  // before formatting.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "0"},
      {1, "0.000001"},
      {10, "0.00001"},
      {300'000, "0.3"},
      {610'000, "0.61"},
      {1'000'000, "1"},
      {12'500'000, "12.5"},
      {1'004'999, "1.004999"},
      {-1'310'000, "-1.31"},
      {-1, "-0.000001"},
      {INT64_MAX, "9223372036854.775807"},
      {INT64_MIN, "-9223372036854.775808"},
  };
  for (const auto& [units, text] : cases) {
    EXPECT_EQ(formatCoins(units), text) << units;
    // The text is parsed back only for amounts from zero to just under 1'000'000 coins, which
    // leaves out the negative figures and the two extremes.
    if (units >= 0 && units < 1'000'000'000'000) {
      EXPECT_EQ(ops::parseAmount(text), units) << text;
    }
  }
  EXPECT_EQ(coinsText(1'500'000), "1.5 QTB");
}

// Builds a request that is valid when the amount is; the amount goes both at the top level and
// into the bank data. The tests steer the payload's length through the remittance text.
Json request(const std::string& amount, const std::string& remittance) {
  Json data = Json::object();
  data["CdtTrfTxInf.InstgAgt.FinInstnId.BICFI"] = "AAAABBCC";
  data["CdtTrfTxInf.Dbtr.FinInstnId.BICFI"] = "EEEEFFGG";
  data["CdtTrfTxInf.Cdtr.FinInstnId.BICFI"] = "DDDDEEFF";
  data["CdtTrfTxInf.IntrBkSttlmAmt"] = amount;
  // An empty text leaves the key out altogether, which keeps the payload below the threshold; 60
  // characters are enough to take it to the threshold or beyond.
  if (!remittance.empty()) data["CdtTrfTxInf.RmtInf.Ustrd"] = remittance;
  Json r = Json::object();
  r["address"] = kReceiver;
  r["amount"] = amount;
  r["data"] = data;
  r["type"] = "BANK";
  return r;
}

TEST(SendSummary, AShortPayloadGoesInOneTransactionForOneFee) {
  const SendSummary s = sendSummary(request("15", ""));
  EXPECT_EQ(s.receiver, kReceiver);
  EXPECT_EQ(s.amount, 15'000'000);
  EXPECT_LT(s.payloadBytes, ops::kOpReturnThreshold);
  EXPECT_FALSE(s.commitAndReveal);
  EXPECT_EQ(s.fees(), 300'000);
  // 15'000'000 for the receiver plus a single fee of 300'000.
  EXPECT_EQ(s.total(), 15'300'000);
  const Json json = toJson(s);
  EXPECT_EQ(json["amount"], "15");
  EXPECT_EQ(json["fee"], "0.3");
  EXPECT_EQ(json["total"], "15.3");
  EXPECT_EQ(json["transactions"], "one transaction");
  // The key is absent, not zero, when there is no commitment.
  EXPECT_FALSE(json.contains("dataDropOutput"));
}

TEST(SendSummary, ALongPayloadPaysBothFeesAndTheDataDropOutput) {
  const SendSummary s = sendSummary(request("2", std::string(60, 'x')));
  EXPECT_GE(s.payloadBytes, ops::kOpReturnThreshold);
  EXPECT_TRUE(s.commitAndReveal);
  EXPECT_EQ(s.paymentFee, 300'000);
  EXPECT_EQ(s.commitmentFee, 300'000);
  EXPECT_EQ(s.dataDropOutput, 10'000);
  // 2'000'000 for the receiver, two fees of 300'000 and the output of 10'000 make 2'610'000.
  EXPECT_EQ(s.total(), 2'610'000);
  const Json json = toJson(s);
  // The fee shown includes the data drop output: 0.3 + 0.3 + 0.01 = 0.61. The parts are also
  // listed separately.
  EXPECT_EQ(json["fee"], "0.61");
  EXPECT_EQ(json["commitmentFee"], "0.3");
  EXPECT_EQ(json["revealFee"], "0.3");
  EXPECT_EQ(json["dataDropOutput"], "0.01");
  EXPECT_EQ(json["total"], "2.61");
  EXPECT_EQ(json["transactions"], "commitment and reveal");
}

TEST(SendSummary, ARequestTheSendWouldRefuseIsRefusedWithItsMessage) {
  // A number followed by other characters is refused as a whole, not read as 1.5.
  Json badAmount = request("1.5x", "");
  EXPECT_THROW(sendSummary(badAmount), Error);
  Json badAddress = request("1", "");
  // The amount is valid here, so the refusal comes from the address alone.
  badAddress["address"] = "not an address";
  EXPECT_THROW(sendSummary(badAddress), Error);
}

}  // namespace
}  // namespace pellar::status
