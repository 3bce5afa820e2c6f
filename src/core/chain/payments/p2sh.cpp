/*
 * Supplies HashTemplate with the 20-byte length and the chunk layout for paying to a script's
 * hash.
 */
#include "core/chain/payments/p2sh.h"

#include <utility>

#include "core/chain/opcodes.h"

namespace pellar::payments {

P2SH::P2SH(Bytes hash)
    : HashTemplate(std::move(hash), 20, "Invalid P2SH script hash length", [](const Bytes& h) {
        return script::Chunks{opcodes::OP_HASH160, h, opcodes::OP_EQUAL};
      }) {}

}  // namespace pellar::payments
