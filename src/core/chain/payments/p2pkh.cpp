#include "core/chain/payments/p2pkh.h"

#include <utility>

#include "core/chain/opcodes.h"
#include "core/chain/script.h"
#include "core/common/error.h"
#include "core/crypto/base58.h"
#include "core/crypto/hashes.h"

namespace pellar::payments {

P2PKH::P2PKH(Bytes hash) : hash_(std::move(hash)) {
  if (hash_.size() != 20) throw Error("Invalid P2PKH public key hash length");
  outputScript_ = script::compile(script::Chunks{opcodes::OP_DUP, opcodes::OP_HASH160, hash_,
                                                 opcodes::OP_EQUALVERIFY, opcodes::OP_CHECKSIG});
}

P2PKH P2PKH::fromPublicKey(ByteView publicKey) {
  return P2PKH(crypto::hash160(publicKey));
}

std::string P2PKH::address(const NetworkType& network) const {
  Bytes payload{network.pubKeyHash};
  payload.insert(payload.end(), hash_.begin(), hash_.end());
  return base58check::encode(payload);
}

}  // namespace pellar::payments
