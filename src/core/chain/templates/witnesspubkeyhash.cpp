/*
 * Recognizes pay-to-witness-public-key-hash scripts and stacks by shape, without comparing key and
 * hash.
 */
#include "core/chain/templates/witnesspubkeyhash.h"

#include "core/chain/opcodes.h"
#include "core/chain/script.h"
#include "core/crypto/ecurve.h"

namespace pellar::templates::witnesspubkeyhash {

bool outputCheck(ByteView script) {
  // Version opcode, the prefix 0x14 for a 20-byte push, and the hash: 1 + 1 + 20 = 22.
  return script.size() == 22 && script[0] == opcodes::OP_0 && script[1] == 0x14;
}

bool inputCheck(const std::vector<Bytes>& stack) {
  return stack.size() == 2 && script::isCanonicalScriptSignature(stack[0]) &&
         ecurve::isPoint(stack[1]);
}

}  // namespace pellar::templates::witnesspubkeyhash
