#pragma once

#include <string>

#include "core/chain/networks.h"
#include "core/common/bytes.h"

namespace pellar::payments {

// Pay to public-key hash: OP_DUP OP_HASH160 <20 bytes> OP_EQUALVERIFY OP_CHECKSIG.
class P2PKH {
 public:
  // Throws Error("Invalid P2PKH public key hash length") unless the hash is 20 bytes.
  explicit P2PKH(Bytes hash);
  // The pair's hash160.
  static P2PKH fromPublicKey(ByteView publicKey);

  const Bytes& hash() const { return hash_; }
  const Bytes& outputScript() const { return outputScript_; }
  // base58check of network.pubKeyHash followed by the hash.
  std::string address(const NetworkType& network) const;

 private:
  Bytes hash_;
  Bytes outputScript_;
};

}  // namespace pellar::payments
