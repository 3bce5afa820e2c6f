#pragma once

#include <string>

#include "core/chain/networks.h"
#include "core/chain/payments/hash_template.h"

namespace pellar::payments {

// Pay to script hash: OP_HASH160 <20 bytes> OP_EQUAL.
class P2SH : public HashTemplate {
 public:
  // Throws Error("Invalid P2SH script hash length") unless the hash is 20 bytes.
  explicit P2SH(Bytes hash);

  // base58check of network.scriptHash followed by the hash.
  std::string address(const NetworkType& network) const {
    return base58Address(network.scriptHash);
  }
};

}  // namespace pellar::payments
