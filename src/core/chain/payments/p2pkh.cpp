/*
 * Supplies HashTemplate with the 20-byte length and the chunk layout for paying to a public key's
 * hash.
 */
#include "core/chain/payments/p2pkh.h"

#include <utility>

#include "core/chain/opcodes.h"
#include "core/crypto/hashes.h"

namespace pellar::payments {

P2PKH::P2PKH(Bytes hash)
    : HashTemplate(std::move(hash), 20, "Invalid P2PKH public key hash length", [](const Bytes& h) {
        // The lambda captures nothing, which lets it convert to the plain function pointer
        // ScriptOf.
        return script::Chunks{opcodes::OP_DUP, opcodes::OP_HASH160, h, opcodes::OP_EQUALVERIFY,
                              opcodes::OP_CHECKSIG};
      }) {}

P2PKH P2PKH::fromPublicKey(ByteView publicKey) {
  return P2PKH(crypto::hash160(publicKey));
}

}  // namespace pellar::payments
