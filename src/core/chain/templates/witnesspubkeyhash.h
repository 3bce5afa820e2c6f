#pragma once

#include <vector>

#include "core/common/bytes.h"

namespace pellar::templates::witnesspubkeyhash {

// OP_0 <20 bytes> (22 bytes).
bool outputCheck(ByteView script);

// Exactly two items: a canonical script signature and a public key.
bool inputCheck(const std::vector<Bytes>& stack);

}  // namespace pellar::templates::witnesspubkeyhash
