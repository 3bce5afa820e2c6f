#pragma once

#include "core/chain/payments/hash_template.h"

namespace pellar::payments {

// Pay to witness public-key hash: OP_0 <20 bytes>.
class P2WPKH : public HashTemplate {
 public:
  // Throws Error("Invalid P2WPKH public key hash length") unless the hash is 20 bytes.
  explicit P2WPKH(Bytes hash);
  // The key's hash160.
  static P2WPKH fromPublicKey(ByteView publicKey);
};

}  // namespace pellar::payments
