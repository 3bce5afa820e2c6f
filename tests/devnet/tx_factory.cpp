/*
 * Builds keys, signed payments and data drop scripts for the devnet tests. The usual path is
 * makeKey, then draft for an unsigned transaction, then signing per input, with coinOf turning an
 * output into something the next transaction can spend. Signer's switches produce deliberately bad
 * signatures.
 */
#include "tx_factory.h"

#include <algorithm>

#include "core/chain/networks.h"
#include "core/chain/payments/datadrop.h"
#include "core/chain/payments/p2pkh.h"
#include "core/chain/script.h"
#include "core/crypto/ecurve.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "devnet/chain.h"

namespace pellar::devnet::test {

Key makeKey(const std::string& seed) {
  Key k;
  const std::string text = "devnet test key " + seed;
  // Hashing the seed text gives the same key and address on each run.
  k.privateKey = crypto::sha256(Bytes(text.begin(), text.end()));
  k.publicKey = *ecurve::pointFromScalar(k.privateKey, true);
  const payments::P2PKH p2pkh = payments::P2PKH::fromPublicKey(k.publicKey);
  k.script = p2pkh.outputScript();
  k.address = p2pkh.address(networks::pellar());
  k.scriptHash = scriptHashOf(k.script);
  return k;
}

Bytes signatureFor(const Transaction& tx, size_t index, ByteView scriptCode, const Signer& signer) {
  Bytes hash = tx.hashForSignature(index, scriptCode, signer.hashType);
  // One flipped bit leaves a well-formed signature that does not verify for this transaction.
  if (signer.wrongHash) hash[0] ^= 0x01;
  Bytes sig = ecurve::sign(hash, signer.key->privateKey);
  // The signature is r then s, 32 bytes each. Replacing s by n - s keeps it mathematically valid,
  // so only a low-S rule can reject it.
  if (signer.highS) {
    ecurve::Scalar s{};
    std::copy(sig.begin() + 32, sig.end(), s.begin());
    const ecurve::Scalar high = ecurve::subtract(ecurve::n, s);
    std::copy(high.begin(), high.end(), sig.begin() + 32);
  }
  return script::encodeSignature(sig, signer.hashType);
}

Transaction draft(const std::vector<Coin>& coins,
                  const std::vector<std::pair<Bytes, int64_t>>& outputs, uint32_t time) {
  Transaction tx(time);
  for (const Coin& c : coins) {
    Bytes hash = hex::decode(c.txid);
    // A txid is displayed in the reverse of the byte order that an input stores.
    std::reverse(hash.begin(), hash.end());
    tx.addInput(hash, c.index);
  }
  for (const auto& [script, value] : outputs) tx.addOutput(script, value);
  return tx;
}

// Needs coins in the order of the inputs. Scripts are collected first and assigned afterwards, so
// each signature is made over the same unsigned draft.
void signP2pkh(Transaction& tx, const std::vector<Coin>& coins, const Signer& signer) {
  std::vector<Bytes> scripts;
  for (size_t i = 0; i < coins.size(); ++i) {
    const Bytes sig = signatureFor(tx, i, coins[i].script, signer);
    scripts.push_back(script::compile(script::Chunks{sig, signer.key->publicKey}));
  }
  for (size_t i = 0; i < coins.size(); ++i) tx.inputs[i].script = scripts[i];
}

Transaction pay(const Key& from, const std::vector<Coin>& coins, const Bytes& to, int64_t value,
                int64_t fee) {
  int64_t total = 0;
  for (const Coin& c : coins) total += c.value;
  std::vector<std::pair<Bytes, int64_t>> outputs{{to, value}};
  // Coins of 5000, a value of 3000 and a fee of 1000 return 1000 as change; with a value of 4000
  // nothing is left and no change output is added.
  if (total - value - fee > 0) outputs.emplace_back(from.script, total - value - fee);
  Transaction tx = draft(coins, outputs);
  signP2pkh(tx, coins, Signer{&from});
  return tx;
}

Coin coinOf(const Transaction& tx, uint32_t index) {
  return Coin{tx.getId(), index, *tx.outputs[index].value, tx.outputs[index].script};
}

Bytes opReturn(size_t size) {
  // The uint8_t makes 0x6A an opcode; a Bytes chunk is pushed as data.
  return script::compile(script::Chunks{uint8_t{0x6A}, Bytes(size, 0x4E)});
}

Drop makeDrop(const std::vector<Bytes>& pieces, const Key& key) {
  std::vector<Bytes> digests;
  // The reveal pushes the pieces in order, leaving the last one on top of the stack, so its digest
  // has to come first.
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
    digests.push_back(crypto::hash160(*it));
  const payments::DataDrop drop = payments::DataDrop::fromData(digests, key.publicKey);
  return Drop{drop.outputScript(), drop.redeemScript()};
}

Bytes revealScript(const Bytes& signature, const std::vector<Bytes>& pieces, const Bytes& redeem) {
  script::Chunks chunks{signature};
  for (const Bytes& p : pieces) chunks.emplace_back(p);
  // Pay-to-script-hash takes the redeem script from the last push.
  chunks.emplace_back(redeem);
  return script::compile(chunks);
}

}  // namespace pellar::devnet::test
