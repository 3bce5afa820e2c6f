/*
 * Works out a payment's cost from the prepared payment and the fee constants in ops, then renders
 * it as JSON with coins texts.
 */
#include "wallet/status/send_summary.h"

#include "wallet/ops/send.h"
#include "wallet/status/balance.h"

namespace pellar::status {

SendSummary sendSummary(const nlohmann::ordered_json& request) {
  const ops::PreparedPayment prepared = ops::preparePayment(request);
  SendSummary s;
  s.receiver = prepared.receiver;
  s.amount = prepared.amount;
  s.payloadBytes = prepared.payload.size();
  // A payload of exactly kOpReturnThreshold bytes already takes two transactions, which charges
  // kFee twice and adds the data-drop output.
  s.commitAndReveal = prepared.payload.size() >= ops::kOpReturnThreshold;
  s.paymentFee = ops::kFee;
  if (s.commitAndReveal) {
    s.commitmentFee = ops::kFee;
    s.dataDropOutput = ops::kDataDropOutputValue;
  }
  return s;
}

nlohmann::ordered_json toJson(const SendSummary& s) {
  nlohmann::ordered_json out;
  out["receiver"] = s.receiver;
  out["amount"] = formatCoins(s.amount);
  // fees() includes the data-drop output, so the three parts below add up to it.
  out["fee"] = formatCoins(s.fees());
  if (s.commitAndReveal) {
    out["commitmentFee"] = formatCoins(s.commitmentFee);
    out["revealFee"] = formatCoins(s.paymentFee);
    out["dataDropOutput"] = formatCoins(s.dataDropOutput);
  }
  out["total"] = formatCoins(s.total());
  out["payloadBytes"] = s.payloadBytes;
  out["transactions"] = s.commitAndReveal ? "commitment and reveal" : "one transaction";
  return out;
}

}  // namespace pellar::status
