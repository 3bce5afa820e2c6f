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

// The largest payload a data-drop send can carry for a public key of `publicKeySize` bytes
// (33 compressed, 65 not): the reveal pushes the redeem script, which grows by one digest
// clause per 520-byte piece, and a push holds at most 520 bytes. 10,920 bytes for a
// compressed key.
size_t maxPayloadSize(size_t publicKeySize = 33);
// Throws pellar::Error naming the limit when a payload of `payloadSize` bytes is larger.
void checkPayloadSize(size_t payloadSize, size_t publicKeySize = 33);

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

// Before a transaction is signed: each input's value and script read from the previous
// transaction itself (fetched, its bytes checked to hash to its id), not from the server's
// list of unspent outputs. Throws pellar::Error, and nothing is signed, when an input is not
// the sender's (or, for a reveal's input 0, not the commitment's data-drop output of
// kDataDropOutputValue), or when the real fee (inputs minus `outgoing`) differs from `fee`.
// `dropOutputScript` is the commitment's output script for a reveal, else empty.
QCoro::Task<void> verifyInputs(electrum::PellarElectrumClient& client, std::string sender,
                               std::vector<std::pair<std::string, int64_t>> inputs,
                               int64_t outgoing, int64_t fee, Bytes dropOutputScript = {});

// A signed transaction stored before its broadcast, settled after a restart: its id when the
// server knows it or takes it now (the same bytes can only ever pay once); none when it can
// never be mined (one of its inputs is spent by another transaction), so that a new one may
// be built. Throws when the server refuses it while its inputs are unspent.
QCoro::Task<std::optional<std::string>> settleStoredTransaction(
    electrum::PellarElectrumClient& client, std::string hex);

// A payload shorter than 80 bytes in one transaction. None when the sender cannot fund
// amount + fee (the reason in `queued`); a rejected broadcast or a server error is thrown.
// With a queued record, the signed transaction is saved in it before the broadcast, and a
// transaction saved there by an earlier run is settled before anything new is built.
QCoro::Task<std::optional<std::string>> doTransaction(
    electrum::PellarElectrumClient& client, int64_t amount, int64_t fee, std::string receiver,
    Bytes payload, ECPair keyPair, std::shared_ptr<records::QueuedTransaction> queued = nullptr);

// The commitment: kDataDropOutputValue to `outputScript`, funded with fee + that value. None
// when it cannot be funded; a rejected broadcast or a server error is thrown. With a queued
// record, the signed commitment is saved in it before the broadcast.
QCoro::Task<std::optional<std::string>> doTransactionDrop(
    electrum::PellarElectrumClient& client, int64_t fee, ECPair keyPair, Bytes outputScript,
    std::shared_ptr<records::QueuedTransaction> queued = nullptr);

// A payload of 80 bytes or more: the commitment, its id saved in the queued record, then a
// poll every kConfirmationPoll until the commitment has confirmations, and one reveal attempt.
// Returns the reveal's id, or none when the whole send cannot be funded (checked before the
// commitment: amount, both fees and the data-drop output) or the reveal attempt fails (the
// failure is printed and kept as the record's reason; the commitment stays on chain and in
// the record). Errors of the commitment's broadcast are thrown. There is no time limit on the
// wait. When the connection is found closed at a poll and `reconnectTo` is given, a new
// connection to that server carries on the wait and the reveal (and is closed at the end).
// A record that already holds a commitment (a resumed send) goes straight to the wait; one
// that holds a signed commitment or reveal settles it first (settleStoredTransaction).
QCoro::Task<std::optional<std::string>> doTransaction2(
    electrum::PellarElectrumClient& client, int64_t amount, int64_t fee, std::string receiver,
    Bytes payload, ECPair keyPair, std::shared_ptr<records::QueuedTransaction> queued,
    std::optional<electrum::ClientDetails> reconnectTo = std::nullopt);

// Crash tests: when the environment variable PELLARX_KILL_AT holds `point`, the process ends
// itself here with SIGKILL, as a power cut would end it. Points: "before-commitment-broadcast",
// "after-commitment-broadcast", "waiting", "before-payment-broadcast",
// "after-payment-broadcast", "before-record-removal". Nothing happens when it is unset.
void killPoint(const char* point);

// What completeTransaction reads from a payment request before it opens a connection.
struct PreparedPayment {
  std::string receiver;
  int64_t amount = 0;  // units
  int pacsType = 8;    // 9 for "BANK", else 8
  Bytes payload;
};
// Reads "address", "amount", "type" and "data" of a request: the amount exactly
// (parseAmount), the receiver checked as an address of the network, no text with a character
// an XML document cannot carry (iso::checkDocumentTexts), the data encoded as a version-3
// payload no larger than maxPayloadSize(). Throws pellar::Error before anything is sent.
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
