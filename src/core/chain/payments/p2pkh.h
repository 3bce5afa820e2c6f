#pragma once

#include <string>

#include "core/chain/networks.h"
#include "core/chain/payments/hash_template.h"

namespace pellar::payments {

// Pay to public-key hash: OP_DUP OP_HASH160 <20 bytes> OP_EQUALVERIFY OP_CHECKSIG.
class P2PKH : public HashTemplate {
 public:
  // Throws Error("Invalid P2PKH public key hash length") unless the hash is 20 bytes.
  explicit P2PKH(Bytes hash);
  // The pair's hash160.
  static P2PKH fromPublicKey(ByteView publicKey);

  // base58check of network.pubKeyHash followed by the hash.
  std::string address(const NetworkType& network) const {
    return base58Address(network.pubKeyHash);
  }
};

}  // namespace pellar::payments
