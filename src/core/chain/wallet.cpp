/*
 * Makes a key pair and derives its address before the pair is moved into the Wallet.
 */
#include "core/chain/wallet.h"

#include "core/chain/payments/p2pkh.h"

namespace pellar {

Wallet Wallet::random(const NetworkType& network) {
  ECPair pair = ECPair::makeRandom(network);
  std::string address = payments::P2PKH::fromPublicKey(pair.publicKey()).address(network);
  return Wallet(std::move(pair), std::move(address));
}

}  // namespace pellar
