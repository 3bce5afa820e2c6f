/*
 * Collects inputs and outputs, signs the inputs and produces the finished transaction. State is
 * held in two lists that must stay in step: tx_ has what is serialised and hashed, and inputs_ has
 * the signing record for the input at the same position. sign fills a record and hashes tx_, whose
 * input scripts stay empty, and build clones tx_ and writes the final scripts from the records.
 * Outputs have to be added before the first sign, which commits to all of them and closes both
 * lists.
 */
#include "core/chain/transaction_builder.h"

#include <algorithm>

#include "core/chain/address.h"
#include "core/chain/classify.h"
#include "core/chain/opcodes.h"
#include "core/chain/payments/datadrop.h"
#include "core/chain/payments/multisig.h"
#include "core/chain/payments/p2pkh.h"
#include "core/chain/script.h"
#include "core/common/diagnostics.h"
#include "core/common/error.h"
#include "core/crypto/ecurve.h"
#include "core/crypto/hex.h"

namespace pellar {
namespace {

constexpr uint32_t kSighashAll = 1;
constexpr uint32_t kSighashNone = 2;
constexpr uint32_t kSighashSingle = 3;
constexpr uint32_t kSighashAnyoneCanPay = 0x80;

int requiredSignatures(const Input& input) {
  return input.threshold.value_or(1);
}

}  // namespace

TransactionBuilder::TransactionBuilder(const NetworkType& network)
    : TransactionBuilder(network, Transaction::currentTime()) {}

// Only the address of the network is stored, so the object must outlive the builder. sign compares
// addresses too, so a key holding an equal copy is refused.
TransactionBuilder::TransactionBuilder(const NetworkType& network, uint32_t time)
    : network_(&network), tx_(time) {
  tx_.version = 2;
}

void TransactionBuilder::setVersion(int32_t version) {
  tx_.version = version;
}

// True while nothing is signed, since all_of holds for empty lists. A signature of type 0x81 keeps
// the inputs open and one of type 1, the type sign makes, closes them.
bool TransactionBuilder::canModifyInputs() const {
  return std::all_of(inputs_.begin(), inputs_.end(), [](const Input& input) {
    return std::all_of(
        input.signatures.begin(), input.signatures.end(),
        [](const InputSignature& s) { return (s.hashType() & kSighashAnyoneCanPay) != 0; });
  });
}

bool TransactionBuilder::canModifyOutputs() const {
  const size_t nInputs = tx_.inputs.size();
  const size_t nOutputs = tx_.outputs.size();
  return std::all_of(inputs_.begin(), inputs_.end(), [&](const Input& input) {
    return std::all_of(input.signatures.begin(), input.signatures.end(),
                       [&](const InputSignature& s) {
                         uint32_t base = s.hashType() & 0x1f;
                         if (base == kSighashNone) return true;
                         // A new output must land beyond the one each input's signature covers.
                         // With two inputs and two outputs it goes to position 2, which no hash
                         // includes; with two inputs and one output it would become the output
                         // paired with input 1 and change that hash.
                         if (base == kSighashSingle) return nInputs <= nOutputs;
                         return false;
                       });
  });
}

size_t TransactionBuilder::addInput(std::string_view txHash, int64_t vout,
                                    std::optional<int64_t> sequence) {
  if (!canModifyInputs()) throw Error("No, this would invalidate signatures");
  if (!hex::isHex(txHash)) throw Error("txHash invalid");
  Bytes hash = hex::decode(txHash);
  std::reverse(hash.begin(), hash.end());
  // isCoinbaseHash throws unless the hash is 32 bytes, so this call is also the length check for
  // txHash.
  if (Transaction::isCoinbaseHash(hash)) throw Error("coinbase inputs not supported");

  // The key is built from the reversed bytes, so the hash in the duplicate error reads in the
  // opposite byte order to the txHash passed in.
  std::string key = hex::encode(hash) + ":" + std::to_string(vout);
  if (spentOutpoints_.count(key) != 0) throw Error("Duplicate TxOut: " + key);

  // This goes first because it can still throw for vout or sequence. inputs_ and spentOutpoints_
  // are only touched once it has succeeded, which keeps the lists the same length.
  size_t position = tx_.addInput(std::move(hash), vout, sequence.value_or(Input::kDefaultSequence));
  inputs_.emplace_back();
  spentOutpoints_.insert(std::move(key));
  return position;
}

size_t TransactionBuilder::addOutput(std::string_view address, int64_t value) {
  Bytes script = address::addressToOutputScript(address, *network_);
  return addOutput(ByteView(script), value);
}

size_t TransactionBuilder::addOutput(ByteView scriptPubKey, int64_t value) {
  if (!canModifyOutputs()) throw Error("No, this would invalidate signatures");
  return tx_.addOutput(Bytes(scriptPubKey.begin(), scriptPubKey.end()), value);
}

size_t TransactionBuilder::addNullOutput(ByteView data) {
  // The limit counts the data alone, not the opcode or the push prefix, and data of exactly the
  // limit is accepted.
  if (data.size() > static_cast<size_t>(network_->opReturnLimit))
    throw Error("Too much data, max OP_RETURN size is " + std::to_string(network_->opReturnLimit));
  Bytes script =
      script::compile(script::Chunks{opcodes::OP_RETURN, Bytes(data.begin(), data.end())});
  return addOutput(ByteView(script), 0);
}

void TransactionBuilder::sign(const ECPair& keyPair, size_t vin,
                              const std::optional<std::vector<Bytes>>& dataScript,
                              const std::optional<Bytes>& redeemScript) {
  if (&keyPair.network() != network_) throw Error("Inconsistent network");
  if (vin >= inputs_.size()) throw Error("No input at index: " + std::to_string(vin));
  // Once an input is signed, canModifyOutputs refuses new outputs, so a transaction signed without
  // one could never get one.
  if (tx_.outputs.empty()) throw Error("Transaction needs outputs");

  Input& input = inputs_[vin];
  diagnostics::debug(
      diagnostics::Area::chain,
      "prevOutHash: " + (input.hash.empty() ? std::string("absent") : hex::encode(input.hash)));
  diagnostics::debug(diagnostics::Area::chain,
                     "prevOutIndex: " + (input.hash.empty() ? std::string("absent")
                                                            : std::to_string(input.index)));
  // Checked before the record is rewritten, so a finished input stays as it is. For a 2-of-3
  // script, the first call stores threshold 2, the second call is let through and a third is
  // refused.
  if (input.isComplete()) throw Error("Can't sign a complete transaction input");

  const Bytes& ourKey = keyPair.publicKey();
  if (dataScript && redeemScript) {
    // The argument is evaluated before the call, so a parse error in redeemScript is thrown here,
    // while the record is still unchanged.
    diagnostics::debug(
        diagnostics::Area::chain,
        hex::encode(payments::DataDrop::fromScriptBytes(*redeemScript).outputScript()));
    input.prevOutType = std::string(classify::types::DATA_DROP);
    input.signScript = *redeemScript;
    // build recognises a data-drop input by inputData being set, not by its prevOutType.
    input.inputData = *dataScript;
    input.pubkeys = {ourKey};
  } else if (!redeemScript) {
    if (input.prevOutScript &&
        classify::classifyOutput(*input.prevOutScript) == classify::types::P2WPKH) {
      input.prevOutType = std::string(classify::types::P2WPKH);
      input.witness.clear();
    } else {
      input.prevOutType = std::string(classify::types::P2PKH);
    }
    input.pubkeys = {ourKey};
    // The script to sign is derived from the key and not looked up, so the caller must pass the
    // key that the spent output pays to.
    input.signScript = payments::P2PKH::fromPublicKey(ourKey).outputScript();
  } else {
    auto multisig = payments::MultisigScript::fromScriptBytes(*redeemScript);
    input.prevOutType = std::string(classify::types::P2SH);
    input.signScript = *redeemScript;
    // The keys keep their order from the redeem script, which orderedEncodedSignatures uses to
    // arrange the signatures.
    input.pubkeys = multisig.pubkeys();
    input.threshold = multisig.threshold();
  }

  // The branches that set pubkeys to ourKey always pass, so this matters for multisig. The record
  // is already filled in when it throws, but no signature has been added.
  if (std::find(input.pubkeys.begin(), input.pubkeys.end(), ourKey) == input.pubkeys.end())
    throw Error("Key pair cannot sign for this input");
  if (input.isWitness()) throw Error("Require previous output value for witness inputs");

  Bytes signature = keyPair.sign(tx_.signatureHash(vin, input, kSighashAll));
  // The type stored must be the one that was hashed, because orderedEncodedSignatures recomputes
  // the hash from it.
  input.addSignature(InputSignature(std::move(signature), kSighashAll));
}

std::vector<Bytes> TransactionBuilder::orderedEncodedSignatures(size_t vin,
                                                                const Input& input) const {
  // One slot per public key, since a multisig check needs signatures in key order while they are
  // stored in signing order. With keys A, B, C signed by C and then A, the slots become A, empty,
  // C and the result is A, C.
  std::vector<const InputSignature*> placed(input.pubkeys.size(), nullptr);
  for (const InputSignature& sig : input.signatures) {
    // The hash is recomputed for each signature because it depends on that signature's own type.
    // vin must be the position of this same input in tx_.
    Bytes hash = tx_.hashForSignature(vin, input.signScript, sig.hashType());
    auto key = std::find_if(input.pubkeys.begin(), input.pubkeys.end(), [&](const Bytes& k) {
      return ecurve::verify(hash, k, sig.signature());
    });
    if (key == input.pubkeys.end())
      throw Error("A signature in an input has no corresponding public key");
    placed[static_cast<size_t>(key - input.pubkeys.begin())] = &sig;
  }
  std::vector<Bytes> out;
  for (const InputSignature* sig : placed)
    if (sig != nullptr) out.push_back(sig->encode());
  return out;
}

Transaction TransactionBuilder::build() const {
  if (tx_.inputs.empty()) throw Error("Transaction has no inputs");
  if (tx_.outputs.empty()) throw Error("Transaction has no outputs");

  Transaction result = Transaction::clone(tx_);
  diagnostics::debug(diagnostics::Area::chain, "check1");
  for (size_t i = 0; i < inputs_.size(); ++i) {
    const Input& input = inputs_[i];
    Input& out = result.inputs[i];
    diagnostics::debug(diagnostics::Area::chain, "check2");
    const bool complete = input.signatures.size() == static_cast<size_t>(requiredSignatures(input));
    if (!complete) throw Error("Transaction is not complete");
    diagnostics::debug(diagnostics::Area::chain, "check3");
    out.prevOutType = input.prevOutType;
    diagnostics::debug(diagnostics::Area::chain, "check31");
    const std::string type = input.prevOutType.value_or("");

    if (type == classify::types::P2WSH) {
      diagnostics::debug(diagnostics::Area::chain, "check32");
      out.script.clear();
      std::vector<Bytes> witness = input.witness;
      if (input.isSigned) {
        // The empty first item does the job that OP_0 does in the pay-to-script-hash script below.
        witness = {Bytes{}};
        for (Bytes& sig : orderedEncodedSignatures(i, input)) witness.push_back(std::move(sig));
        witness.push_back(input.signScript);
      }
      out.witness = std::move(witness);
    } else if (type == classify::types::P2SH) {
      diagnostics::debug(diagnostics::Area::chain, "check33");
      if (input.isSigned) {
        // The multisig opcode takes one more stack item than it uses, and OP_0 supplies it.
        // Signatures from A and C give OP_0, A, C, then the redeem script as a single push.
        script::Chunks chunks{opcodes::OP_0};
        for (Bytes& sig : orderedEncodedSignatures(i, input)) chunks.emplace_back(std::move(sig));
        chunks.emplace_back(input.signScript);
        out.script = script::compile(chunks);
      }
    } else if (!input.inputData) {
      diagnostics::debug(diagnostics::Area::chain, "check34");
      // sign sets no threshold for these types, so being complete meant exactly one signature and
      // front() has an element.
      const Bytes& sig = input.signatures.front().encode();
      const Bytes& key = input.pubkeys.front();
      if (type == classify::types::P2WPKH) {
        out.script.clear();
        out.witness = {sig, key};
      } else if (type == classify::types::P2PKH) {
        out.script = script::compile(script::Chunks{sig, key});
        out.witness.clear();
      }
    } else {
      // The data pieces and redeem script are gathered apart from the signature so they can be
      // logged by themselves. With two pieces the input script is signature, piece 1, piece 2,
      // redeem script.
      script::Chunks pieces;
      for (const Bytes& piece : *input.inputData) pieces.emplace_back(piece);
      pieces.emplace_back(input.signScript);
      script::Chunks chunks{input.signatures.front().encode()};
      chunks.insert(chunks.end(), pieces.begin(), pieces.end());
      out.script = script::compile(chunks);
      diagnostics::debug(diagnostics::Area::chain, hex::encode(script::compile(pieces)));
      diagnostics::debug(diagnostics::Area::chain, "script data2");
    }
  }
  diagnostics::debug(diagnostics::Area::chain, "check4");

  int64_t incoming = 0, outgoing = 0;
  for (const Input& input : inputs_) incoming += input.value.value_or(0);
  for (const Output& output : result.outputs) outgoing += output.value.value_or(0);
  // Measured on result, after the scripts are written; tx_ still has empty ones and would come out
  // smaller. The size is at least the 12 fixed bytes, so the division below never has a zero
  // divisor.
  const auto size = static_cast<int64_t>(result.virtualSize());
  if ((incoming - outgoing) / size > maximumFeeRate) throw Error("Transaction has absurd fees");
  return result;
}

}  // namespace pellar
