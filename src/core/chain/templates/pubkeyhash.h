#pragma once

#include "core/chain/script.h"
#include "core/common/bytes.h"

namespace pellar::templates::pubkeyhash {

// OP_DUP OP_HASH160 <20 bytes> OP_EQUALVERIFY OP_CHECKSIG (25 bytes).
bool outputCheck(ByteView script);

// Exactly two chunks: a canonical script signature and a public key.
bool inputCheck(const script::Chunks& chunks);

}  // namespace pellar::templates::pubkeyhash
