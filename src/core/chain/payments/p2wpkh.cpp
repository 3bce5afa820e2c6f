#include "core/chain/payments/p2wpkh.h"

#include <utility>

#include "core/chain/opcodes.h"
#include "core/chain/script.h"
#include "core/common/error.h"
#include "core/crypto/hashes.h"

namespace pellar::payments {

P2WPKH::P2WPKH(Bytes hash) : hash_(std::move(hash)) {
  if (hash_.size() != 20) throw Error("Invalid P2WPKH public key hash length");
  outputScript_ = script::compile(script::Chunks{opcodes::OP_0, hash_});
}

P2WPKH P2WPKH::fromPublicKey(ByteView publicKey) {
  return P2WPKH(crypto::hash160(publicKey));
}

}  // namespace pellar::payments
