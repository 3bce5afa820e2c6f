#include "core/chain/payments/p2wsh.h"

#include <utility>

#include "core/chain/opcodes.h"
#include "core/chain/script.h"
#include "core/common/error.h"

namespace pellar::payments {

P2WSH::P2WSH(Bytes hash) : hash_(std::move(hash)) {
  if (hash_.size() != 32) throw Error("Invalid P2WSH script hash length");
  outputScript_ = script::compile(script::Chunks{opcodes::OP_0, hash_});
}

}  // namespace pellar::payments
