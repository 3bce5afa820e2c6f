#pragma once

#include "core/common/bytes.h"

namespace pellar::payments {

// Pay to witness script hash: OP_0 <32 bytes>.
class P2WSH {
 public:
  // Throws Error("Invalid P2WSH script hash length") unless the hash is 32 bytes.
  explicit P2WSH(Bytes hash);

  const Bytes& hash() const { return hash_; }
  const Bytes& outputScript() const { return outputScript_; }

 private:
  Bytes hash_;
  Bytes outputScript_;
};

}  // namespace pellar::payments
