#pragma once

#include <string>

#include "core/chain/ecpair.h"

namespace pellar {

// A freshly made account key.
class Wallet {
 public:
  // A random compressed key pair of `network`, with its public key and pay-to-public-key-hash
  // address derived up front.
  static Wallet random(const NetworkType& network);

  const ECPair& keyPair() const { return keyPair_; }
  // The key pair's WIF text.
  std::string wif() const { return keyPair_.toWIF(); }
  // The P2PKH address of the key on its network.
  const std::string& address() const { return address_; }

 private:
  Wallet(ECPair keyPair, std::string address)
      : keyPair_(std::move(keyPair)), address_(std::move(address)) {}
  ECPair keyPair_;
  std::string address_;
};

}  // namespace pellar
