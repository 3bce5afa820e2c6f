/*
 * Recognizes pay-to-public-key-hash scripts by shape, without comparing the key with the hash.
 */
#include "core/chain/templates/pubkeyhash.h"

#include "core/chain/opcodes.h"
#include "core/crypto/ecurve.h"

namespace pellar::templates::pubkeyhash {

bool outputCheck(ByteView script) {
  // The size test guards the fixed indexes. 0x14 is the push prefix for 20 bytes, which fill
  // indexes 3 to 22.
  return script.size() == 25 && script[0] == opcodes::OP_DUP && script[1] == opcodes::OP_HASH160 &&
         script[2] == 0x14 && script[23] == opcodes::OP_EQUALVERIFY &&
         script[24] == opcodes::OP_CHECKSIG;
}

bool inputCheck(const script::Chunks& chunks) {
  return chunks.size() == 2 && chunks[0].isData() &&
         script::isCanonicalScriptSignature(chunks[0].data()) && chunks[1].isData() &&
         ecurve::isPoint(chunks[1].data());
}

}  // namespace pellar::templates::pubkeyhash
