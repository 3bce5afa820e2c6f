#pragma once

// What a payment request will take from the paying account, worked out before anything is
// asked of the user: the receiver, the amount, the fees, the data-drop output of a long
// payload, the total and the way it goes (one transaction, or a commitment and a reveal).

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace pellar::status {

struct SendSummary {
  std::string receiver;
  int64_t amount = 0;       // units to the receiver
  size_t payloadBytes = 0;  // the ISO payload that goes with it
  bool commitAndReveal = false;
  int64_t paymentFee = 0;     // the payment's (or the reveal's) own fee
  int64_t commitmentFee = 0;  // 0 for one transaction
  int64_t dataDropOutput =
      0;  // locked by the commitment, spent by the reveal; 0 for one transaction
  // Everything that leaves the account: amount, fees and the data-drop output.
  int64_t total() const { return amount + paymentFee + commitmentFee + dataDropOutput; }
  int64_t fees() const { return paymentFee + commitmentFee + dataDropOutput; }
};

// The summary of a payment request ("address", "amount", "type", "data") as the send
// operation will carry it out. Throws pellar::Error for a request the send operation would
// refuse, with its message.
SendSummary sendSummary(const nlohmann::ordered_json& request);

// {"receiver", "amount", "fee", "total" (coins texts), "payloadBytes", "transactions"
//  ("one transaction" or "commitment and reveal"), and for a long payload "commitmentFee",
//  "revealFee" and "dataDropOutput"}
nlohmann::ordered_json toJson(const SendSummary& summary);

}  // namespace pellar::status
