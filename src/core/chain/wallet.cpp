#include "core/chain/wallet.h"

namespace pellar {

Wallet Wallet::random(const NetworkType& network) {
  ECPair pair = ECPair::makeRandom(network);
  pair.publicKey();
  return Wallet(std::move(pair));
}

}  // namespace pellar
