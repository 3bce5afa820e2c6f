#pragma once

#include <string>

#include "core/chain/networks.h"
#include "core/common/bytes.h"

namespace pellar::payments {

// Pay to script hash: OP_HASH160 <20 bytes> OP_EQUAL.
class P2SH {
 public:
  // Throws Error("Invalid P2SH script hash length") unless the hash is 20 bytes.
  explicit P2SH(Bytes hash);

  const Bytes& hash() const { return hash_; }
  const Bytes& outputScript() const { return outputScript_; }
  // base58check of network.scriptHash followed by the hash.
  std::string address(const NetworkType& network) const;

 private:
  Bytes hash_;
  Bytes outputScript_;
};

}  // namespace pellar::payments
