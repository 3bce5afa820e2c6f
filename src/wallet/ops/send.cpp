/*
 * Turns a payment request into signed transactions and broadcasts them through an Electrum server.
 * The request is checked before connecting; the payload's size then decides between one
 * transaction that carries the data and a commitment followed, once it is in a block, by a reveal.
 * Either way coins are selected, compared with the bytes of the transactions they come from,
 * signed for, saved in the queued record as hex and only then broadcast. A later run settles that
 * saved hex before it may sign a replacement. Without a queued record the same steps run and
 * nothing is saved.
 */
#include "wallet/ops/send.h"

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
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
#include "core/iso/document_text.h"
#include "core/iso/payload.h"
#include "wallet/electrum/errors.h"
#include "wallet/ops/queue.h"

namespace pellar::ops {
namespace {

using electrum::PellarElectrumClient;

constexpr const char* kNotDecimal =
    "Invalid amount: it must be a decimal number of coins such as 12 or 0.5, without sign or "
    "exponent";
constexpr size_t kMaxFractionDigits = 6;

// True for an empty text as well, which lets parseAmount accept "5." and ".5"; it refuses the case
// of both parts empty itself.
bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TransactionBuilder makeBuilder(std::optional<uint32_t> time) {
  TransactionBuilder builder =
      time ? TransactionBuilder(network(), *time) : TransactionBuilder(network());
  builder.setVersion(kTransactionVersion);
  return builder;
}

// The inputs keep the selection's order, and the sign loops rely on it: they address inputs by
// index.
void addSelectedInputs(TransactionBuilder& builder, const UnspentTx& selection) {
  for (const auto& [txid, vout] : selection.inputs) builder.addInput(txid, vout);
}

void addPaymentOutputs(TransactionBuilder& builder, const ECPair& keyPair,
                       const UnspentTx& selection, int64_t amount, std::string_view receiver) {
  builder.addOutput(receiver, amount);
  // Change goes back to the sender's own address. Without any, the output is left out rather than
  // written with a value of zero.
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

// Why a send ends without a transaction: printed, and kept in the record for the user.
void notSent(const std::shared_ptr<records::QueuedTransaction>& queued, const std::string& why) {
  // A server's words may be part of it: quoted on the console, cleaned in the record.
  say("Not sent: " + diagnostics::quote(why, 400));
  // Set in memory only. sendQueuedTransaction saves it when the send comes back without an id.
  if (queued) queued->reason = why;
}

// Saves the record before a broadcast: a transaction that cannot be noted first is not sent,
// since nothing could recognise it after a crash.
void saveBeforeBroadcast(const std::shared_ptr<records::QueuedTransaction>& queued) {
  if (!queued) return;
  try {
    saveQueuedTransaction(queued);
  } catch (const std::exception& e) {
    throw Error(std::string("Nothing was sent: the queued payment could not be saved: ") +
                e.what());
  }
}

std::string units(int64_t n) {
  return std::to_string(n) + " units";
}

// True when the server has the transaction (in a block or its mempool). An RPC error is the
// server saying it has none; a lost connection is thrown.
QCoro::Task<bool> isKnown(PellarElectrumClient& client, std::string txid) {
  try {
    const electrum::Tx tx = co_await client.getTransaction(txid);
    co_return !tx.hex.empty();
  } catch (const electrum::RpcError&) {
    co_return false;
  }
}

// The previous transaction of an input, read from its own bytes: they must hash to its id.
QCoro::Task<Transaction> previousTransaction(PellarElectrumClient& client, std::string txid) {
  const electrum::Tx tx = co_await client.getTransaction(txid);
  Transaction parsed;
  try {
    parsed = Transaction::fromHex(tx.hex);
  } catch (const std::exception&) {
    throw Error("The server's transaction " + txid + " does not parse; nothing was signed");
  }
  // Scripts and values are part of the hashed bytes. Once the id matches, verifyInputs can compare
  // them with what the server listed.
  if (parsed.getId() != txid)
    throw Error("The server's transaction " + txid +
                " does not hash to its id; nothing was signed");
  co_return parsed;
}

std::string txidOf(const Input& in) {
  // An input holds the hash in the reverse byte order of the id's text, so it is turned round
  // before encoding.
  return hex::encode(Bytes(in.hash.rbegin(), in.hash.rend()));
}

}  // namespace

// Ends the process at a named step when the environment asks for that step, and otherwise does
// nothing. SIGKILL cannot be caught: no destructor runs and nothing more is saved, so the record
// stays as a crash at that step would leave it.
void killPoint(const char* point) {
  const char* wanted = std::getenv("PELLARX_KILL_AT");
  if (!wanted || std::strcmp(wanted, point) != 0) return;
  diagnostics::warning(diagnostics::Area::ops, std::string("Ending at the kill point ") + point);
  std::raise(SIGKILL);
}

// The redeem script is held to kChunkSize like a piece, and that bounds how many digests it can
// list. Were the two sizes 60 and 85 and kChunkSize 500, a piece would cost 25 and the rest 35:
// (500 - 35) / 25 = 18 whole pieces, so 18 * 500 = 9000 bytes of payload.
size_t maxPayloadSize(size_t publicKeySize) {
  // The redeem script of k pieces, measured on a real one: a clause per digest and the key's
  // signature check. It grows by the same amount per piece, so two sizes give the line.
  const Bytes key(publicKeySize, 0x02);
  const Bytes digest(20, 0);
  const size_t one = payments::DataDrop::fromData({digest}, key).redeemScript().size();
  const size_t two = payments::DataDrop::fromData({digest, digest}, key).redeemScript().size();
  const size_t perPiece = two - one;
  const size_t fixed = one - perPiece;
  // Not even one piece fits beside the key. Returning here also keeps the unsigned subtraction
  // below from wrapping round.
  if (fixed + perPiece > kChunkSize) return 0;
  // The division must come before the multiplication: it drops the part of a piece that does not
  // fit.
  return (kChunkSize - fixed) / perPiece * kChunkSize;
}

// preparePayment calls this without a key size, before any key is known; completeTransaction
// repeats it with the real key's size, as a longer key leaves less room for digests.
void checkPayloadSize(size_t payloadSize, size_t publicKeySize) {
  const size_t limit = maxPayloadSize(publicKeySize);
  if (payloadSize > limit)
    throw Error("The payment's data is too long: its payload is " + std::to_string(payloadSize) +
                " bytes and a payment carries at most " + std::to_string(limit) + " bytes");
}

const NetworkType& network() {
  return constants::networkType();
}

// Works on digits alone, so no rounding of floating point can change an amount. For "1.5" the
// whole part gives 1 coin, and the fraction is padded to 500000 before both are added.
int64_t parseAmount(std::string_view text) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // A second point ends up in the fraction and fails there: "1.2.3" leaves "2.3", which is not all
  // digits.
  if ((whole.empty() && fraction.empty()) || !allDigits(whole) || !allDigits(fraction))
    throw Error(kNotDecimal);
  // Digits are counted, not weighed: "1.0000000" is refused although its seventh decimal is zero.
  if (fraction.size() > kMaxFractionDigits)
    throw Error("Invalid amount: at most 6 decimal places are allowed");
  constexpr int64_t kMaxCoins = check_types::satoshiMax / kUnitsPerCoin;
  const std::string_view significant =
      whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
  int64_t coins = 0;
  for (char c : significant) {
    coins = coins * 10 + (c - '0');
    // Checked after each digit, so that a long run of digits is refused before `coins` can
    // overflow.
    if (coins > kMaxCoins) throw Error("Invalid amount: more than the coin's supply");
  }
  int64_t units = 0;
  for (size_t i = 0; i < kMaxFractionDigits; ++i)
    units = units * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  const int64_t total = coins * kUnitsPerCoin + units;
  // The whole coins may sit exactly at the limit, and the fraction then carries the sum over it.
  if (total > check_types::satoshiMax) throw Error("Invalid amount: more than the coin's supply");
  return total;
}

// The form in which the Electrum protocol names an address: the SHA-256 of its output script, with
// the bytes reversed, in hex.
std::string getScriptHash(std::string_view address) {
  Bytes digest = crypto::hashSha256(address::addressToOutputScript(address, network()));
  std::reverse(digest.begin(), digest.end());
  return hex::encode(digest);
}

// Takes the largest outputs first, which keeps the number of inputs low; equal values stay in the
// server's order. With values 50, 30 and 40 and a need of 70 it takes 50 and 40 and leaves a
// change of 20. A need of zero gives a selection without inputs, which the callers test for.
std::optional<UnspentTx> selectCoins(std::vector<electrum::ScripthashUnspent> unspent,
                                     int64_t need) {
  std::stable_sort(unspent.begin(), unspent.end(),
                   [](const auto& a, const auto& b) { return a.value > b.value; });
  UnspentTx selection;
  std::set<std::pair<std::string, int64_t>> taken;
  int64_t total = 0;
  for (const auto& output : unspent) {
    if (total >= need) break;
    // An output listed twice counts once. Otherwise its value would be added twice, and the
    // transaction would spend the same output twice.
    if (!taken.emplace(output.txHash, output.txPos).second) continue;
    total += output.value;
    selection.inputs.emplace_back(output.txHash, output.txPos);
  }
  if (total < need) return std::nullopt;
  selection.change = total - need;
  return selection;
}

// Asks for the balance first, so that a shortfall ends here without fetching the list. Both
// shortfalls are only printed; the callers put their own reason into the record. The client is
// held by reference across the waits and must outlive the task.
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

// A payload of 2 * kChunkSize + 1 bytes gives three pieces, the last of one byte; an empty payload
// gives none.
std::vector<Bytes> splitPayload(ByteView payload) {
  std::vector<Bytes> chunks;
  for (size_t at = 0; at < payload.size(); at += kChunkSize) {
    const size_t n = std::min(kChunkSize, payload.size() - at);
    chunks.emplace_back(payload.begin() + static_cast<std::ptrdiff_t>(at),
                        payload.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  return chunks;
}

// The pieces keep the payload's order and the digests run the other way: pieces A, B, C give the
// digests of C, B, A. A commitment and its reveal must come from the same payload and key, or the
// revealed script does not match the locked one.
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

// The fee is not written anywhere: it is what the inputs hold beyond the outputs. The values in
// the selection are taken as they are, so verifyInputs has to run first.
Transaction buildPayment(const ECPair& keyPair, const UnspentTx& selection, int64_t amount,
                         std::string_view receiver, ByteView payload,
                         std::optional<uint32_t> time) {
  TransactionBuilder builder = makeBuilder(time);
  addSelectedInputs(builder, selection);
  addPaymentOutputs(builder, keyPair, selection, amount, receiver);
  builder.addNullOutput(payload);
  // Signing comes last because the signatures cover the outputs: one added afterwards would make
  // them invalid.
  for (size_t i = 0; i < selection.inputs.size(); ++i) builder.sign(keyPair, i);
  return builder.build();
}

Transaction buildCommitment(const ECPair& keyPair, const UnspentTx& selection,
                            ByteView dropOutputScript, std::optional<uint32_t> time) {
  TransactionBuilder builder = makeBuilder(time);
  addSelectedInputs(builder, selection);
  // The data-drop output has to be the first: buildReveal spends output 0 of the commitment.
  builder.addOutput(dropOutputScript, kDataDropOutputValue);
  if (selection.change > 0) builder.addOutput(senderAddress(keyPair), selection.change);
  for (size_t i = 0; i < selection.inputs.size(); ++i) builder.sign(keyPair, i);
  return builder.build();
}

// Spends the commitment's output together with further coins of the sender. No output takes up the
// value locked in the commitment, so it is added to the fee.
Transaction buildReveal(const ECPair& keyPair, std::string_view commitmentId,
                        const DataDropPlan& plan, const UnspentTx& selection, int64_t amount,
                        std::string_view receiver, std::optional<uint32_t> time) {
  TransactionBuilder builder = makeBuilder(time);
  builder.addInput(commitmentId, 0, Input::kDefaultSequence);
  addSelectedInputs(builder, selection);
  addPaymentOutputs(builder, keyPair, selection, amount, receiver);
  // The marker stands alone here; the data itself is in the unlocking script of input 0, where
  // revealPayload reads it.
  builder.addNullOutput(iso::isoTransaction());
  builder.sign(keyPair, 0, plan.chunks, plan.drop.redeemScript());
  // The commitment is input 0, so the selected coins are inputs 1 up to and including their count.
  for (size_t i = 1; i <= selection.inputs.size(); ++i) builder.sign(keyPair, i);
  return builder.build();
}

// Must pass before anything is signed. A signature on this kind of input does not cover the
// input's value, so an output listed too low would hand the difference to the miner. With 8000
// going in and 7000 going out the fee is 1000; if the inputs really held 9000 it would be 2000,
// and the send stops.
QCoro::Task<void> verifyInputs(PellarElectrumClient& client, std::string sender,
                               std::vector<std::pair<std::string, int64_t>> inputs,
                               int64_t outgoing, int64_t fee, Bytes dropOutputScript) {
  const Bytes senderScript = address::addressToOutputScript(sender, network());
  std::map<std::string, Transaction> previous;
  for (const auto& [txid, vout] : inputs) {
    // Several inputs may spend outputs of one transaction, which is then fetched once.
    if (previous.count(txid)) continue;
    Transaction tx = co_await previousTransaction(client, txid);
    previous.emplace(txid, std::move(tx));
  }
  int64_t incoming = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const auto& [txid, vout] = inputs[i];
    const Transaction& tx = previous.at(txid);
    const std::string where = txid + ":" + std::to_string(vout);
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (vout < 0 || static_cast<size_t>(vout) >= tx.outputs.size())
      throw Error("The server listed an output " + where +
                  " that does not exist; nothing was "
                  "signed");
    const Output& out = tx.outputs[static_cast<size_t>(vout)];
    // Just the first input can be the commitment's output, and just when the caller passes its
    // script; the other inputs must pay to the sender.
    const bool isDrop = i == 0 && !dropOutputScript.empty();
    if (out.script != (isDrop ? dropOutputScript : senderScript))
      throw Error(
          "The output " + where + " is not " +
          (isDrop ? std::string("the commitment's data-drop output") : "an output of " + sender) +
          "; nothing was signed");
    const int64_t value = out.value.value_or(0);
    if (isDrop && value != kDataDropOutputValue)
      throw Error("The commitment's output " + where + " holds " + units(value) + ", not " +
                  units(kDataDropOutputValue) + "; nothing was signed");
    incoming += value;
  }
  const int64_t realFee = incoming - outgoing;
  if (realFee != fee)
    throw Error("The transaction's real fee would be " + units(realFee) + " instead of " +
                units(fee) +
                ": the server misreported the value of an unspent output; nothing was signed");
}

// Decides whether a stored transaction still stands. It gives the id when the server has it or
// accepts it now, and none when it can no longer be mined: that is the caller's leave to sign
// another. A transaction that is refused while its inputs are still unspent throws, because it
// might yet be mined and a second one would pay again.
QCoro::Task<std::optional<std::string>> settleStoredTransaction(PellarElectrumClient& client,
                                                                std::string hex) {
  const Transaction tx = Transaction::fromHex(hex);
  const std::string txid = tx.getId();
  const bool known = co_await isKnown(client, txid);
  if (known) co_return txid;
  std::string refusal;
  try {
    std::string id = co_await client.broadcastTransaction(hex);
    co_return id;
  } catch (const electrum::RpcError& e) {
    // Kept for later, since co_await is not allowed inside a handler.
    refusal = e.what();
  }
  // The server may have taken the transaction in since the first question. This has to be settled
  // before the inputs are looked at: a transaction that is already known spends them itself, and
  // they would seem to be spent elsewhere.
  const bool knownNow = co_await isKnown(client, txid);
  if (knownNow) co_return txid;
  // Mined it cannot be when one of its inputs is spent elsewhere: then a new one may be made.
  for (const Input& in : tx.inputs) {
    const std::string prevId = txidOf(in);
    const Transaction prev = co_await previousTransaction(client, prevId);
    // An input that names an output which does not exist can never be valid, so this too leaves
    // the way open for a new transaction.
    if (in.index >= prev.outputs.size()) co_return std::nullopt;
    Bytes digest = crypto::hashSha256(prev.outputs[in.index].script);
    std::reverse(digest.begin(), digest.end());
    const std::vector<electrum::ScripthashUnspent> unspent =
        co_await client.getUnspent(hex::encode(digest));
    const bool stillThere = std::any_of(unspent.begin(), unspent.end(), [&](const auto& u) {
      return u.txHash == prevId && u.txPos == static_cast<int64_t>(in.index);
    });
    if (!stillThere) {
      say("The stored transaction " + txid + " can never be mined: " + prevId + ":" +
          std::to_string(in.index) + " is spent elsewhere");
      co_return std::nullopt;
    }
  }
  throw Error("The server refuses the transaction " + txid + ": " + refusal);
}

QCoro::Task<std::optional<std::string>> doTransaction(
    PellarElectrumClient& client, int64_t amount, int64_t fee, std::string receiver, Bytes payload,
    ECPair keyPair, std::shared_ptr<records::QueuedTransaction> queued) {
  // An earlier attempt may have got as far as broadcasting. Its transaction is settled first, and
  // only one that cannot be mined is cleared and replaced.
  if (queued && queued->paymentTx) {
    const std::optional<std::string> settled =
        co_await settleStoredTransaction(client, *queued->paymentTx);
    if (settled) co_return settled;
    queued->paymentTx.reset();
    saveBeforeBroadcast(queued);
  }
  const std::string sender = senderAddress(keyPair);
  const std::optional<UnspentTx> selection = co_await getUnspent(sender, amount + fee, client);
  if (!selection || selection->inputs.empty()) {
    notSent(queued, "Not enough confirmed funds: the payment needs " + units(amount + fee) +
                        " (amount and fee)");
    co_return std::nullopt;
  }
  // What goes out is the amount and the change, so what remains of the inputs must be exactly the
  // fee.
  co_await verifyInputs(client, sender, selection->inputs, amount + selection->change, fee);
  const Transaction tx = buildPayment(keyPair, *selection, amount, receiver, payload);
  const std::string hex = tx.toHex();
  if (queued) {
    // The hex is stored before the broadcast: if the program ends between the two, the next run
    // knows the id and asks the server for it instead of paying again.
    queued->paymentTx = hex;
    saveBeforeBroadcast(queued);
  }
  killPoint("before-payment-broadcast");
  std::string id = co_await client.broadcastTransaction(hex);
  killPoint("after-payment-broadcast");
  co_return id;
}

// Sends the commitment alone. Settling an earlier one is left to doTransaction2, which calls this
// when none stands.
QCoro::Task<std::optional<std::string>> doTransactionDrop(
    PellarElectrumClient& client, int64_t fee, ECPair keyPair, Bytes outputScript,
    std::shared_ptr<records::QueuedTransaction> queued) {
  const std::string sender = senderAddress(keyPair);
  const std::optional<UnspentTx> selection =
      co_await getUnspent(sender, fee + kDataDropOutputValue, client);
  if (!selection || selection->inputs.empty()) {
    notSent(queued, "Not enough confirmed funds for the commitment: it needs " +
                        units(fee + kDataDropOutputValue));
    co_return std::nullopt;
  }
  co_await verifyInputs(client, sender, selection->inputs, kDataDropOutputValue + selection->change,
                        fee);
  const Transaction tx = buildCommitment(keyPair, *selection, outputScript);
  const std::string hex = tx.toHex();
  if (queued) {
    queued->commitmentTx = hex;
    saveBeforeBroadcast(queued);
  }
  killPoint("before-commitment-broadcast");
  std::string id = co_await client.broadcastTransaction(hex);
  killPoint("after-commitment-broadcast");
  co_return id;
}

QCoro::Task<std::optional<std::string>> doTransaction2(
    PellarElectrumClient& client, int64_t amount, int64_t fee, std::string receiver, Bytes payload,
    ECPair keyPair, std::shared_ptr<records::QueuedTransaction> queued,
    std::optional<electrum::ClientDetails> reconnectTo) {
  const std::string sender = senderAddress(keyPair);
  const DataDropPlan plan = DataDropPlan::of(payload, keyPair.publicKey());

  std::optional<std::string> commitment;
  // There are three starting points: a noted id means the commitment is out, a stored transaction
  // has to be settled first, and with neither a new commitment is made.
  if (queued && queued->dataDropOutputTx) commitment = queued->dataDropOutputTx;
  if (!commitment && queued && queued->commitmentTx) {
    commitment = co_await settleStoredTransaction(client, *queued->commitmentTx);
    if (!commitment) {
      queued->commitmentTx.reset();
      saveBeforeBroadcast(queued);
    }
  }
  if (!commitment) {
    // The whole send is paid for before the commitment goes out: a commitment that the reveal
    // cannot follow loses its fee and the locked value.
    const int64_t need = amount + 2 * fee + kDataDropOutputValue;
    const std::optional<UnspentTx> whole = co_await getUnspent(sender, need, client);
    if (!whole || whole->inputs.empty()) {
      notSent(queued, "Not enough confirmed funds: the payment needs " + units(need) +
                          " (amount, the fees of the commitment and of the payment, and the " +
                          units(kDataDropOutputValue) +
                          " of the data-drop output); nothing "
                          "was sent");
      co_return std::nullopt;
    }
    commitment = co_await doTransactionDrop(client, fee, keyPair, plan.drop.outputScript(), queued);
    if (!commitment) co_return std::nullopt;
    say("Data-drop commitment broadcast: " + *commitment);
  }

  // A send resumed with the id already noted has nothing to write here.
  if (queued && queued->dataDropOutputTx != commitment) {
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
    // The pause comes first in the loop, so that each `continue` below waits before it asks again.
    co_await QCoro::sleepFor(kConfirmationPoll);
    killPoint("waiting");
    if (current->isClosed() && reconnectTo) {
      try {
        replacement = co_await PellarElectrumClient::connect(*reconnectTo);
        // Assigning `replacement` frees the client it held before, so `current` and the closing
        // guard are moved to the new one at once. When connecting fails, the old pointers stay as
        // they were.
        current = replacement.get();
        closeReplacement.client = current;
      } catch (const std::exception& e) {
        say("Reconnecting for the data-drop wait failed: " + diagnostics::quote(e.what()));
        continue;
      }
    }
    bool confirmed = false;
    try {
      const electrum::Tx tx = co_await current->getTransaction(*commitment);
      // Having a count at all is taken as being in a block; its size is not looked at. The
      // commitment's change is confirmed with it, so the reveal can spend that as well.
      confirmed = tx.confirmations.has_value();
    } catch (const std::exception& e) {
      say("Asking for the commitment failed: " + diagnostics::quote(e.what()));
      // An error while asking says nothing about the commitment, so the wait goes on.
      continue;
    }
    if (!confirmed) continue;

    // The one reveal attempt: whatever it gives ends the wait.
    try {
      std::optional<std::string> settled;
      if (queued && queued->paymentTx) {
        settled = co_await settleStoredTransaction(*current, *queued->paymentTx);
        if (!settled) {
          queued->paymentTx.reset();
          saveBeforeBroadcast(queued);
        }
      }
      if (settled) {
        result = settled;
      } else {
        const std::optional<UnspentTx> selection =
            co_await getUnspent(sender, amount + fee, *current);
        if (selection && !selection->inputs.empty()) {
          // The commitment's output goes first, as in buildReveal, since verifyInputs expects the
          // data-drop script at index 0.
          std::vector<std::pair<std::string, int64_t>> inputs{{*commitment, 0}};
          inputs.insert(inputs.end(), selection->inputs.begin(), selection->inputs.end());
          // The locked value comes in with input 0 and goes to no output, so the difference to
          // expect is the fee and that value together.
          co_await verifyInputs(*current, sender, inputs, amount + selection->change,
                                fee + kDataDropOutputValue, plan.drop.outputScript());
          const Transaction tx =
              buildReveal(keyPair, *commitment, plan, *selection, amount, receiver);
          const std::string hex = tx.toHex();
          if (queued) {
            queued->paymentTx = hex;
            saveBeforeBroadcast(queued);
          }
          killPoint("before-payment-broadcast");
          result = co_await current->broadcastTransaction(hex);
          killPoint("after-payment-broadcast");
        } else {
          notSent(queued, "The payment cannot be funded: it needs " + units(amount + fee) +
                              " of confirmed funds; the commitment " + *commitment +
                              " stays on chain");
        }
      }
    } catch (const std::exception& e) {
      // The error ends here as a reason in the record, and the caller gets no id. A later retry
      // finds the commitment's id noted and does not pay for it again.
      notSent(queued, std::string("The reveal failed: ") + e.what());
    }
    break;
  }
  co_return result;
}

// Does all the checks that need neither a key nor a connection, so that a bad request fails before
// any coins are touched.
PreparedPayment preparePayment(const Json& request) {
  if (!request.is_object()) throw Error("Invalid payment request: it must be a map");
  auto text = [&](const char* key) -> std::string {
    const auto it = request.find(key);
    // A number is refused here even for the amount: it has to arrive as text so that parseAmount
    // sees the digits as they were written.
    if (it == request.end() || !it->is_string())
      throw Error(std::string("Invalid payment request: \"") + key + "\" must be a text");
    return it->get<std::string>();
  };
  PreparedPayment p;
  p.receiver = text("address");
  p.amount = parseAmount(text("amount"));
  // Any text other than "BANK" gives 8; a missing type has already thrown.
  p.pacsType = text("type") == "BANK" ? 9 : 8;
  const auto data = request.find("data");
  if (data == request.end() || !data->is_object())
    throw Error("Invalid payment request: \"data\" must be a map of ISO fields");
  // A bad receiver is found now, not after a commitment has been paid for.
  address::addressToOutputScript(p.receiver, network());
  // Runs before the payload is built from the same fields, so texts it refuses never reach the
  // payload.
  iso::checkDocumentTexts(*data);
  p.payload = iso::DataMain::fromDataList(*data, p.pacsType, p.receiver).rawData;
  checkPayloadSize(p.payload.size());
  return p;
}

QCoro::Task<std::optional<std::string>> completeTransaction(
    electrum::ClientDetails details, Json request, ECPair keyPair,
    std::shared_ptr<records::QueuedTransaction> queued) {
  // Comes before connecting: an invalid request throws without a connection being opened.
  const PreparedPayment p = preparePayment(request);
  checkPayloadSize(p.payload.size(), keyPair.publicKey().size());
  std::unique_ptr<PellarElectrumClient> client = co_await PellarElectrumClient::connect(details);
  CloseOnExit closeClient{client.get()};
  std::optional<std::string> id;
  // A payload of exactly kOpReturnThreshold bytes already takes the commitment and reveal.
  if (p.payload.size() < kOpReturnThreshold) {
    id = co_await doTransaction(*client, p.amount, kFee, p.receiver, p.payload, keyPair, queued);
  } else {
    // The details go along because the wait for a block can outlast the connection, and
    // doTransaction2 then opens its own.
    id = co_await doTransaction2(*client, p.amount, kFee, p.receiver, p.payload, keyPair, queued,
                                 details);
  }
  client->close();
  co_return id;
}

}  // namespace pellar::ops
