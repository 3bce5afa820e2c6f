/*
 * Supplies HashTemplate with the witness layout for a script hash, told from P2WPKH by its 32-byte
 * length.
 */
#include "core/chain/payments/p2wsh.h"

#include <utility>

#include "core/chain/opcodes.h"

namespace pellar::payments {

P2WSH::P2WSH(Bytes hash)
    : HashTemplate(std::move(hash), 32, "Invalid P2WSH script hash length", [](const Bytes& h) {
        return script::Chunks{opcodes::OP_0, h};
      }) {}

}  // namespace pellar::payments
