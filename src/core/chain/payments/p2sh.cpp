#include "core/chain/payments/p2sh.h"

#include <utility>

#include "core/chain/opcodes.h"
#include "core/chain/script.h"
#include "core/common/error.h"
#include "core/crypto/base58.h"

namespace pellar::payments {

P2SH::P2SH(Bytes hash) : hash_(std::move(hash)) {
  if (hash_.size() != 20) throw Error("Invalid P2SH script hash length");
  outputScript_ = script::compile(script::Chunks{opcodes::OP_HASH160, hash_, opcodes::OP_EQUAL});
}

std::string P2SH::address(const NetworkType& network) const {
  Bytes payload{network.scriptHash};
  payload.insert(payload.end(), hash_.begin(), hash_.end());
  return base58check::encode(payload);
}

}  // namespace pellar::payments
