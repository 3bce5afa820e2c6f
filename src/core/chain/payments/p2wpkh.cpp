/*
 * Supplies HashTemplate with the 20-byte length and the witness layout for a public key's hash.
 */
#include "core/chain/payments/p2wpkh.h"

#include <utility>

#include "core/chain/opcodes.h"
#include "core/crypto/hashes.h"

namespace pellar::payments {

P2WPKH::P2WPKH(Bytes hash)
    : HashTemplate(std::move(hash), 20, "Invalid P2WPKH public key hash length",
                   [](const Bytes& h) {
                     // OP_0 is the witness version; the hash compiles to a 20-byte push.
                     return script::Chunks{opcodes::OP_0, h};
                   }) {}

P2WPKH P2WPKH::fromPublicKey(ByteView publicKey) {
  return P2WPKH(crypto::hash160(publicKey));
}

}  // namespace pellar::payments
