/*
 * Makes a pay-to-script-hash output from a redeem script. Both factories end in the private
 * constructor, which checks the script first, then hashes it and compiles the output script from
 * that hash.
 */
#include "core/chain/payments/datadrop.h"

#include <utility>

#include "core/chain/opcodes.h"
#include "core/chain/script.h"
#include "core/common/diagnostics.h"
#include "core/common/error.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"

namespace pellar::payments {
namespace {

// Tests just the second-to-last chunk, where fromData puts the public key; the digest clauses and
// the last opcode are not examined.
void checkRedeemScript(ByteView redeemScript) {
  auto chunks = script::decompile(redeemScript);
  // The size test comes before the index because size() - 2 is unsigned and would wrap.
  if (!chunks || chunks->size() < 2 || !(*chunks)[chunks->size() - 2].isData())
    throw Error("Invalid data drop script");
}

}  // namespace

DataDrop::DataDrop(Bytes redeemScript) : redeemScript_(std::move(redeemScript)) {
  checkRedeemScript(redeemScript_);
  hash_ = crypto::hash160(redeemScript_);
  outputScript_ = script::compile(script::Chunks{opcodes::OP_HASH160, hash_, opcodes::OP_EQUAL});
}

DataDrop DataDrop::fromData(const std::vector<Bytes>& digests, ByteView publicKey) {
  script::Chunks chunks;
  // Three chunks per digest plus the key and OP_CHECKSIG: two digests reserve 8.
  chunks.reserve(3 * digests.size() + 2);
  for (const Bytes& digest : digests) {
    chunks.emplace_back(opcodes::OP_HASH160);
    chunks.emplace_back(digest);
    chunks.emplace_back(opcodes::OP_EQUALVERIFY);
  }
  chunks.emplace_back(Bytes(publicKey.begin(), publicKey.end()));
  chunks.emplace_back(opcodes::OP_CHECKSIG);
  Bytes redeemScript = script::compile(chunks);
  diagnostics::debug(diagnostics::Area::chain, "redeem script: " + hex::encode(redeemScript));
  return DataDrop(std::move(redeemScript));
}

DataDrop DataDrop::fromScriptBytes(Bytes redeemScript) {
  return DataDrop(std::move(redeemScript));
}

}  // namespace pellar::payments
