#pragma once

#include "core/chain/payments/hash_template.h"

namespace pellar::payments {

// Pay to witness script hash: OP_0 <32 bytes>.
class P2WSH : public HashTemplate {
 public:
  // Throws Error("Invalid P2WSH script hash length") unless the hash is 32 bytes.
  explicit P2WSH(Bytes hash);
};

}  // namespace pellar::payments
