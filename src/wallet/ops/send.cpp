#include "wallet/ops/send.h"

#include <algorithm>
#include <exception>
#include <set>

#include <qcoro/qcorotimer.h>

#include "core/chain/address.h"
#include "core/chain/check_types.h"
#include "core/chain/payments/p2pkh.h"
#include "core/chain/transaction_builder.h"
#include "core/common/diagnostics.h"
#include "core/common/error.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "core/iso/payload.h"
#include "wallet/ops/queue.h"

namespace pellar::ops {
namespace {

using electrum::PellarElectrumClient;

constexpr const char* kNotDecimal =
    "Invalid amount: it must be a decimal number of coins such as 12 or 0.5, without sign or "
    "exponent";
constexpr size_t kMaxFractionDigits = 6;

bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TransactionBuilder makeBuilder(std::optional<uint32_t> time) {
  TransactionBuilder builder =
      time ? TransactionBuilder(network(), *time) : TransactionBuilder(network());
  builder.setVersion(kTransactionVersion);
  return builder;
}

void addSelectedInputs(TransactionBuilder& builder, const UnspentTx& selection) {
  for (const auto& [txid, vout] : selection.inputs) builder.addInput(txid, vout);
}

void addPaymentOutputs(TransactionBuilder& builder, const ECPair& keyPair,
                       const UnspentTx& selection, int64_t amount, std::string_view receiver) {
  builder.addOutput(receiver, amount);
  if (selection.change > 0) builder.addOutput(senderAddress(keyPair), selection.change);
}

// Closes the connection an operation opened, however the operation ends.
struct CloseOnExit {
  PellarElectrumClient* client = nullptr;
  ~CloseOnExit() {
    if (client && !client->isClosed()) client->close();
  }
};

void say(const std::string& line) {
  diagnostics::info(diagnostics::Area::ops, line);
}

}  // namespace

const NetworkType& network() {
  return constants::networkType();
}

int64_t parseAmount(std::string_view text) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || !allDigits(whole) || !allDigits(fraction))
    throw Error(kNotDecimal);
  if (fraction.size() > kMaxFractionDigits)
    throw Error("Invalid amount: at most 6 decimal places are allowed");
  constexpr int64_t kMaxCoins = check_types::satoshiMax / kUnitsPerCoin;
  const std::string_view significant =
      whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
  int64_t coins = 0;
  for (char c : significant) {
    coins = coins * 10 + (c - '0');
    if (coins > kMaxCoins) throw Error("Invalid amount: more than the coin's supply");
  }
  int64_t units = 0;
  for (size_t i = 0; i < kMaxFractionDigits; ++i)
    units = units * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  const int64_t total = coins * kUnitsPerCoin + units;
  if (total > check_types::satoshiMax) throw Error("Invalid amount: more than the coin's supply");
  return total;
}

std::string getScriptHash(std::string_view address) {
  Bytes digest = crypto::hashSha256(address::addressToOutputScript(address, network()));
  std::reverse(digest.begin(), digest.end());
  return hex::encode(digest);
}

std::optional<UnspentTx> selectCoins(std::vector<electrum::ScripthashUnspent> unspent,
                                     int64_t need) {
  std::stable_sort(unspent.begin(), unspent.end(),
                   [](const auto& a, const auto& b) { return a.value > b.value; });
  UnspentTx selection;
  std::set<std::pair<std::string, int64_t>> taken;
  int64_t total = 0;
  for (const auto& output : unspent) {
    if (total >= need) break;
    if (!taken.emplace(output.txHash, output.txPos).second) continue;
    total += output.value;
    selection.inputs.emplace_back(output.txHash, output.txPos);
  }
  if (total < need) return std::nullopt;
  selection.change = total - need;
  return selection;
}

QCoro::Task<std::optional<UnspentTx>> getUnspent(std::string address, int64_t need,
                                                 PellarElectrumClient& client) {
  const std::string scripthash = getScriptHash(address);
  const electrum::ScripthashBalance balance = co_await client.getBalance(scripthash);
  if (balance.confirmed < need) {
    say("Not enough confirmed funds: " + std::to_string(need) + " units needed, " +
        std::to_string(balance.confirmed) + " confirmed");
    co_return std::nullopt;
  }
  std::vector<electrum::ScripthashUnspent> unspent = co_await client.getUnspent(scripthash);
  std::optional<UnspentTx> selection = selectCoins(std::move(unspent), need);
  if (!selection) say("The unspent outputs do not cover " + std::to_string(need) + " units");
  co_return selection;
}

std::string senderAddress(const ECPair& keyPair) {
  return payments::P2PKH::fromPublicKey(keyPair.publicKey()).address(network());
}

std::vector<Bytes> splitPayload(ByteView payload) {
  std::vector<Bytes> chunks;
  for (size_t at = 0; at < payload.size(); at += kChunkSize) {
    const size_t n = std::min(kChunkSize, payload.size() - at);
    chunks.emplace_back(payload.begin() + static_cast<std::ptrdiff_t>(at),
                        payload.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  return chunks;
}

DataDropPlan DataDropPlan::of(ByteView payload, ByteView publicKey) {
  std::vector<Bytes> chunks = splitPayload(payload);
  std::vector<Bytes> digests;
  digests.reserve(chunks.size());
  // The unlocking script pushes the pieces in order, so the last one is on top and its digest
  // is checked first.
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
    digests.push_back(crypto::hash160(*it));
  payments::DataDrop drop = payments::DataDrop::fromData(digests, publicKey);
  return DataDropPlan{std::move(chunks), std::move(drop)};
}

Transaction buildPayment(const ECPair& keyPair, const UnspentTx& selection, int64_t amount,
                         std::string_view receiver, ByteView payload,
                         std::optional<uint32_t> time) {
  TransactionBuilder builder = makeBuilder(time);
  addSelectedInputs(builder, selection);
  addPaymentOutputs(builder, keyPair, selection, amount, receiver);
  builder.addNullOutput(payload);
  for (size_t i = 0; i < selection.inputs.size(); ++i) builder.sign(keyPair, i);
  return builder.build();
}

Transaction buildCommitment(const ECPair& keyPair, const UnspentTx& selection,
                            ByteView dropOutputScript, std::optional<uint32_t> time) {
  TransactionBuilder builder = makeBuilder(time);
  addSelectedInputs(builder, selection);
  builder.addOutput(dropOutputScript, kDataDropOutputValue);
  if (selection.change > 0) builder.addOutput(senderAddress(keyPair), selection.change);
  for (size_t i = 0; i < selection.inputs.size(); ++i) builder.sign(keyPair, i);
  return builder.build();
}

Transaction buildReveal(const ECPair& keyPair, std::string_view commitmentId,
                        const DataDropPlan& plan, const UnspentTx& selection, int64_t amount,
                        std::string_view receiver, std::optional<uint32_t> time) {
  TransactionBuilder builder = makeBuilder(time);
  builder.addInput(commitmentId, 0, Input::kDefaultSequence);
  addSelectedInputs(builder, selection);
  addPaymentOutputs(builder, keyPair, selection, amount, receiver);
  builder.addNullOutput(iso::isoTransaction());
  builder.sign(keyPair, 0, plan.chunks, plan.drop.redeemScript());
  for (size_t i = 1; i <= selection.inputs.size(); ++i) builder.sign(keyPair, i);
  return builder.build();
}

QCoro::Task<std::optional<std::string>> doTransaction(PellarElectrumClient& client, int64_t amount,
                                                      int64_t fee, std::string receiver,
                                                      Bytes payload, ECPair keyPair) {
  const std::string sender = senderAddress(keyPair);
  const std::optional<UnspentTx> selection = co_await getUnspent(sender, amount + fee, client);
  if (!selection || selection->inputs.empty()) co_return std::nullopt;
  const Transaction tx = buildPayment(keyPair, *selection, amount, receiver, payload);
  std::string id = co_await client.broadcastTransaction(tx.toHex());
  co_return id;
}

QCoro::Task<std::optional<std::string>> doTransactionDrop(PellarElectrumClient& client, int64_t fee,
                                                          ECPair keyPair, Bytes outputScript) {
  const std::string sender = senderAddress(keyPair);
  const std::optional<UnspentTx> selection =
      co_await getUnspent(sender, fee + kDataDropOutputValue, client);
  if (!selection || selection->inputs.empty()) co_return std::nullopt;
  const Transaction tx = buildCommitment(keyPair, *selection, outputScript);
  std::string id = co_await client.broadcastTransaction(tx.toHex());
  co_return id;
}

QCoro::Task<std::optional<std::string>> doTransaction2(
    PellarElectrumClient& client, int64_t amount, int64_t fee, std::string receiver, Bytes payload,
    ECPair keyPair, std::shared_ptr<records::QueuedTransaction> queued,
    std::optional<electrum::ClientDetails> reconnectTo) {
  const std::string sender = senderAddress(keyPair);
  const DataDropPlan plan = DataDropPlan::of(payload, keyPair.publicKey());
  const std::optional<std::string> commitment =
      co_await doTransactionDrop(client, fee, keyPair, plan.drop.outputScript());
  if (!commitment) co_return std::nullopt;
  say("Data-drop commitment broadcast: " + *commitment);

  if (queued) {
    queued->dataDropOutputTx = *commitment;
    // The commitment is out: failing to note it must not also cost the payment its reveal.
    try {
      saveQueuedTransaction(queued);
    } catch (const std::exception& e) {
      say(std::string("The queued payment could not be saved: ") + e.what());
    }
  }

  PellarElectrumClient* current = &client;
  std::unique_ptr<PellarElectrumClient> replacement;
  CloseOnExit closeReplacement;
  std::optional<std::string> result;
  for (;;) {
    co_await QCoro::sleepFor(kConfirmationPoll);
    if (current->isClosed() && reconnectTo) {
      try {
        replacement = co_await PellarElectrumClient::connect(*reconnectTo);
        current = replacement.get();
        closeReplacement.client = current;
      } catch (const std::exception& e) {
        say(std::string("Reconnecting for the data-drop wait failed: ") + e.what());
        continue;
      }
    }
    bool confirmed = false;
    try {
      const electrum::Tx tx = co_await current->getTransaction(*commitment);
      confirmed = tx.confirmations.has_value();
    } catch (const std::exception& e) {
      say(std::string("Asking for the commitment failed: ") + e.what());
      continue;
    }
    if (!confirmed) continue;

    // The one reveal attempt: whatever it gives ends the wait.
    try {
      const std::optional<UnspentTx> selection =
          co_await getUnspent(sender, amount + fee, *current);
      if (selection && !selection->inputs.empty()) {
        const Transaction tx =
            buildReveal(keyPair, *commitment, plan, *selection, amount, receiver);
        result = co_await current->broadcastTransaction(tx.toHex());
      } else {
        say("The reveal cannot be funded; the commitment " + *commitment + " stays on chain");
      }
    } catch (const std::exception& e) {
      say(std::string("The reveal failed: ") + e.what());
    }
    break;
  }
  co_return result;
}

PreparedPayment preparePayment(const Json& request) {
  if (!request.is_object()) throw Error("Invalid payment request: it must be a map");
  auto text = [&](const char* key) -> std::string {
    const auto it = request.find(key);
    if (it == request.end() || !it->is_string())
      throw Error(std::string("Invalid payment request: \"") + key + "\" must be a text");
    return it->get<std::string>();
  };
  PreparedPayment p;
  p.receiver = text("address");
  p.amount = parseAmount(text("amount"));
  p.pacsType = text("type") == "BANK" ? 9 : 8;
  const auto data = request.find("data");
  if (data == request.end() || !data->is_object())
    throw Error("Invalid payment request: \"data\" must be a map of ISO fields");
  // A bad receiver is found now, not after a commitment has been paid for.
  address::addressToOutputScript(p.receiver, network());
  p.payload = iso::DataMain::fromDataList(*data, p.pacsType, p.receiver).rawData;
  return p;
}

QCoro::Task<std::optional<std::string>> completeTransaction(
    electrum::ClientDetails details, Json request, ECPair keyPair,
    std::shared_ptr<records::QueuedTransaction> queued) {
  const PreparedPayment p = preparePayment(request);
  std::unique_ptr<PellarElectrumClient> client = co_await PellarElectrumClient::connect(details);
  CloseOnExit closeClient{client.get()};
  std::optional<std::string> id;
  if (p.payload.size() < kOpReturnThreshold) {
    id = co_await doTransaction(*client, p.amount, kFee, p.receiver, p.payload, keyPair);
  } else {
    id = co_await doTransaction2(*client, p.amount, kFee, p.receiver, p.payload, keyPair, queued,
                                 details);
  }
  client->close();
  co_return id;
}

}  // namespace pellar::ops
