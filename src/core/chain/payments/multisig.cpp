/*
 * Parses a bare multisig script from its end: closing opcode, key count, keys and lastly the
 * threshold, throwing at the first mismatch.
 */
#include "core/chain/payments/multisig.h"

#include <string>

#include "core/chain/opcodes.h"
#include "core/chain/script.h"
#include "core/common/error.h"
#include "core/crypto/ecurve.h"

namespace pellar::payments {

MultisigScript MultisigScript::fromScriptBytes(ByteView bytes) {
  auto decompiled = script::decompile(bytes);
  if (!decompiled) throw Error("Script is invalid");
  const script::Chunks& chunks = *decompiled;
  // The smallest script is threshold, one key, key count and opcode; this also keeps the size() -
  // 2 index in range.
  if (chunks.size() < 4) throw Error("Too few script chunks");
  const script::Chunk& last = chunks.back();
  if (!last.isOpcode() || last.opcode() != opcodes::OP_CHECKMULTISIG)
    throw Error("Script must end in a CHECKMULTISIG");

  // Counts 17 to 20 have no opcode of their own and arrive as a one-byte push, which
  // uint8FromChunk also reads.
  auto n = script::uint8FromChunk(chunks[chunks.size() - 2]);
  if (!n || *n < 1 || *n > 20) throw Error("Must have 1-20 public keys in a multisig script");
  // The 3 covers threshold, count and closing opcode, so 2-of-3 has 6 chunks.
  if (chunks.size() != static_cast<size_t>(*n) + 3)
    throw Error("The script size is inccorect for the number of public keys");

  std::vector<Bytes> pubkeys;
  pubkeys.reserve(static_cast<size_t>(*n));
  for (int i = 0; i < *n; ++i) {
    // Chunk 0 is the threshold, so key i is at i + 1.
    const script::Chunk& key = chunks[static_cast<size_t>(i) + 1];
    if (!key.isData() || !ecurve::isPoint(key.data()))
      throw Error("Public key " + std::to_string(i) + " is invalid");
    pubkeys.push_back(key.data());
  }

  auto m = script::uint8FromChunk(chunks.front());
  if (!m || *m < 1 || *m > *n)
    throw Error("The threshold must be from 1 up-to the number of public keys");
  return MultisigScript(std::move(pubkeys), *m);
}

}  // namespace pellar::payments
