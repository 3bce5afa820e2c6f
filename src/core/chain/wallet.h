#pragma once

#include <string>

#include "core/chain/ecpair.h"

namespace pellar {

// A freshly made account key.
class Wallet {
 public:
  // A random compressed key pair of `network`, with its public key derived up front.
  static Wallet random(const NetworkType& network);

  const ECPair& keyPair() const { return keyPair_; }
  // The key pair's WIF text.
  std::string wif() const { return keyPair_.toWIF(); }

 private:
  explicit Wallet(ECPair keyPair) : keyPair_(std::move(keyPair)) {}
  ECPair keyPair_;
};

}  // namespace pellar
