#pragma once

// The send operation: one payment request becomes broadcast chain transactions that pay the
// receiver and carry the payment's ISO payload.
//
// A payload shorter than 80 bytes rides in an OP_RETURN output of the payment itself. A longer
// one is committed first: a commitment pays 10,000 units to a data-drop output whose redeem
// script holds the HASH160 digests of the payload's 520-byte pieces; once the commitment is in
// a block, the payment (the reveal) spends that output and shows the pieces in its unlocking
// script, and carries only the ISO marker in its OP_RETURN output.
//
// Everything runs on the one event loop. Each operation owns the connection it opens.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "core/chain/ecpair.h"
#include "core/chain/networks.h"
#include "core/chain/payments/datadrop.h"
#include "core/chain/transaction.h"
#include "core/common/bytes.h"
#include "wallet/electrum/client_details.h"
#include "wallet/electrum/electrum_client.h"
#include "wallet/records/records.h"

namespace pellar::ops {

using Json = nlohmann::ordered_json;

inline constexpr int64_t kUnitsPerCoin = 1'000'000;
// Fee of a payment transaction, and of a commitment.
inline constexpr int64_t kFee = 300'000;
// Value locked in a commitment's data-drop output; the reveal spends it as extra fee.
inline constexpr int64_t kDataDropOutputValue = 10'000;
// Payloads shorter than this go into an OP_RETURN output.
inline constexpr size_t kOpReturnThreshold = 80;
// Largest piece of a payload pushed in a reveal's unlocking script.
inline constexpr size_t kChunkSize = 520;
// How often a commitment's confirmation is asked for.
inline constexpr std::chrono::milliseconds kConfirmationPoll{2000};
// Version of every transaction built here.
inline constexpr int32_t kTransactionVersion = 1;

// The network of every address and transaction here (constants::networkType()).
const NetworkType& network();

// An amount in coins as decimal text, read exactly: "1.005" is 1,005,000 units and "0.29" is
// 290,000. Digits with an optional point and at most 6 fractional digits ("12", "0.5", ".5",
// "3."); no sign, exponent, blank or anything else. Throws pellar::Error saying what is wrong,
// and for an amount above the coin's supply.
int64_t parseAmount(std::string_view text);

// The Electrum script hash of an address: SHA-256 of its output script, byte-reversed, as 64
// lower-case hex digits. The address's own errors pass through.
std::string getScriptHash(std::string_view address);

// The outputs chosen to fund a transaction: (transaction id, output index) in the order taken,
// and the selected total minus the need (never negative).
struct UnspentTx {
  std::vector<std::pair<std::string, int64_t>> inputs;
  int64_t change = 0;
  bool operator==(const UnspentTx&) const = default;
};

// The coin selection over a list of unspent outputs: largest value first, taken while the
// running total is below the need. None when they cannot reach the need. An output listed
// twice is counted once.
std::optional<UnspentTx> selectCoins(std::vector<electrum::ScripthashUnspent> unspent,
                                     int64_t need);

// Coin selection for `address`: none when its confirmed balance is below `need` (whatever
// unconfirmed outputs would add), else selectCoins over its unspent outputs. Server errors
// pass through.
QCoro::Task<std::optional<UnspentTx>> getUnspent(std::string address, int64_t need,
                                                 electrum::PellarElectrumClient& client);

// The pay-to-public-key-hash address of the key pair on the network.
std::string senderAddress(const ECPair& keyPair);

// A payload cut into pieces of kChunkSize bytes, in order; the last holds the rest.
std::vector<Bytes> splitPayload(ByteView payload);

// What a data-drop send commits to: the payload's pieces and the template made from their
// digests, last piece's digest first, and the sender's public key.
struct DataDropPlan {
  std::vector<Bytes> chunks;
  payments::DataDrop drop;
  static DataDropPlan of(ByteView payload, ByteView publicKey);
};

// The transactions of a send, signed and complete; `time` fixes the transaction time (else
// the current time). Every input is signed by `keyPair`.
//   payment:    the selected inputs; amount to receiver; change to the sender when above 0;
//               OP_RETURN with the payload.
//   commitment: the selected inputs; kDataDropOutputValue to the drop's output script; change.
//   reveal:     output 0 of the commitment (sequence 0xFFFFFFFF), then the selected inputs;
//               amount to receiver; change; OP_RETURN with the ISO marker. Input 0 reveals the
//               pieces under the drop's redeem script.
// The builder's errors pass through (a bad receiver address among them).
Transaction buildPayment(const ECPair& keyPair, const UnspentTx& selection, int64_t amount,
                         std::string_view receiver, ByteView payload,
                         std::optional<uint32_t> time = std::nullopt);
Transaction buildCommitment(const ECPair& keyPair, const UnspentTx& selection,
                            ByteView dropOutputScript, std::optional<uint32_t> time = std::nullopt);
Transaction buildReveal(const ECPair& keyPair, std::string_view commitmentId,
                        const DataDropPlan& plan, const UnspentTx& selection, int64_t amount,
                        std::string_view receiver, std::optional<uint32_t> time = std::nullopt);

// A payload shorter than 80 bytes in one transaction. None when the sender cannot fund
// amount + fee; a rejected broadcast or a server error is thrown.
QCoro::Task<std::optional<std::string>> doTransaction(electrum::PellarElectrumClient& client,
                                                      int64_t amount, int64_t fee,
                                                      std::string receiver, Bytes payload,
                                                      ECPair keyPair);

// The commitment: kDataDropOutputValue to `outputScript`, funded with fee + that value. None
// when it cannot be funded; a rejected broadcast or a server error is thrown.
QCoro::Task<std::optional<std::string>> doTransactionDrop(electrum::PellarElectrumClient& client,
                                                          int64_t fee, ECPair keyPair,
                                                          Bytes outputScript);

// A payload of 80 bytes or more: the commitment, its id saved in the queued record, then a
// poll every kConfirmationPoll until the commitment has confirmations, and one reveal attempt.
// Returns the reveal's id, or none when the commitment cannot be funded or the reveal attempt
// fails (the failure is printed; the commitment stays on chain and in the record). Errors of
// the commitment's broadcast are thrown. There is no time limit on the wait. When the
// connection is found closed at a poll and `reconnectTo` is given, a new connection to that
// server carries on the wait and the reveal (and is closed at the end).
QCoro::Task<std::optional<std::string>> doTransaction2(
    electrum::PellarElectrumClient& client, int64_t amount, int64_t fee, std::string receiver,
    Bytes payload, ECPair keyPair, std::shared_ptr<records::QueuedTransaction> queued,
    std::optional<electrum::ClientDetails> reconnectTo = std::nullopt);

// What completeTransaction reads from a payment request before it opens a connection.
struct PreparedPayment {
  std::string receiver;
  int64_t amount = 0;  // units
  int pacsType = 8;    // 9 for "BANK", else 8
  Bytes payload;
};
// Reads "address", "amount", "type" and "data" of a request: the amount exactly
// (parseAmount), the receiver checked as an address of the network, the data encoded as a
// version-3 payload. Throws pellar::Error before anything is sent.
PreparedPayment preparePayment(const Json& request);

// The whole send of a payment request: checks and encodes it (preparePayment), opens its own
// connection to `details`, sends in one transaction or by commitment and reveal, and closes
// the connection. Returns the id of the transaction that pays the receiver, or none when the
// payment was not sent (short funds, a failed reveal). Bad requests, encoding, connection and
// broadcast errors are thrown.
QCoro::Task<std::optional<std::string>> completeTransaction(
    electrum::ClientDetails details, Json request, ECPair keyPair,
    std::shared_ptr<records::QueuedTransaction> queued);

}  // namespace pellar::ops
