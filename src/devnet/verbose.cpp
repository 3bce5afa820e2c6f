/*
 * Builds the JSON form of a transaction for RPC answers. verboseTransaction serialises the
 * transaction, then walks its inputs and outputs, handing output scripts to scriptPubKey and
 * amounts to coinsOf. A coinbase takes its own input branch, and the block fields appear only when
 * a block is passed in.
 */
#include "devnet/verbose.h"

#include "core/crypto/hex.h"
#include "devnet/output_scripts.h"
#include "devnet/script_ops.h"

namespace pellar::devnet {

namespace {

constexpr double kUnitsPerCoin = 1'000'000.0;

// The size test comes first, so a transaction without inputs never reaches inputs[0]. Both marks
// are needed: index 0xFFFFFFFF and a hash of zero bytes only.
bool isCoinbaseInput(const Transaction& tx) {
  if (tx.inputs.size() != 1 || tx.inputs[0].index != 0xFFFFFFFF) return false;
  for (uint8_t b : tx.inputs[0].hash)
    if (b != 0) return false;
  return true;
}

Json scriptPubKey(ByteView script) {
  Json out;
  out["asm"] = script_ops::toAsm(script, false);
  out["hex"] = hex::encode(script);
  const auto address = output_scripts::addressOf(script);
  if (address) out["reqSigs"] = 1;
  out["type"] = output_scripts::typeOf(script);
  if (address) out["addresses"] = Json::array({*address});
  return out;
}

}  // namespace

double coinsOf(int64_t units) {
  return static_cast<double>(units) / kUnitsPerCoin;
}

Json verboseTransaction(const Transaction& tx, const Block* block, int tipHeight) {
  const Bytes raw = tx.toBuffer();
  Json out;
  out["txid"] = tx.getId();
  out["hash"] = tx.getId();  // no witness data on this chain
  out["version"] = tx.version;
  out["size"] = raw.size();
  out["vsize"] = tx.virtualSize();
  out["locktime"] = tx.locktime;
  out["time"] = tx.time;

  Json vin = Json::array();
  if (isCoinbaseInput(tx)) {
    Json in;
    in["coinbase"] = hex::encode(tx.inputs[0].script);
    in["sequence"] = tx.inputs[0].sequence;
    vin.push_back(std::move(in));
  } else {
    for (const Input& input : tx.inputs) {
      Json in;
      // Ids are displayed in the reverse of the stored byte order: a hash stored as 01 02 ... ff
      // is shown as ff ... 02 01.
      in["txid"] = hex::encode(Bytes(input.hash.rbegin(), input.hash.rend()));
      in["vout"] = input.index;
      in["scriptSig"] =
          Json{{"asm", script_ops::toAsm(input.script, true)}, {"hex", hex::encode(input.script)}};
      in["sequence"] = input.sequence;
      vin.push_back(std::move(in));
    }
  }
  out["vin"] = std::move(vin);

  Json vout = Json::array();
  for (size_t n = 0; n < tx.outputs.size(); ++n) {
    Json o;
    // An output without a value is shown as 0; 2,500,000 units become 2.5.
    o["value"] = coinsOf(tx.outputs[n].value.value_or(0));
    o["n"] = n;
    o["scriptPubKey"] = scriptPubKey(tx.outputs[n].script);
    vout.push_back(std::move(o));
  }
  out["vout"] = std::move(vout);
  out["hex"] = hex::encode(raw);
  if (block) {
    out["blockhash"] = block->hashHex();
    // The containing block counts as the first confirmation: height 118 with the tip at 120 gives
    // 3.
    out["confirmations"] = tipHeight - block->height + 1;
    out["blocktime"] = block->time;
  }
  return out;
}

}  // namespace pellar::devnet
