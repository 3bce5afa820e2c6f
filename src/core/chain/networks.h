#pragma once

#include <cstdint>
#include <string>

namespace pellar {

// Extended-key version numbers; carried with the network, never used by the wallet.
// (`public`/`private` are keywords, hence the trailing underscores.)
struct Bip32Type {
  uint32_t public_;
  uint32_t private_;

  // "Bip32Type{public: <n>, private: <n>}", numbers in decimal.
  std::string toString() const;
};

// The parameters of one network. The wallet knows a single instance (networks::pellar) and
// compares networks by identity, so never copy one to pass it on.
struct NetworkType {
  std::string messagePrefix;
  std::string bech32;
  Bip32Type bip32;
  uint8_t pubKeyHash;
  uint8_t scriptHash;
  uint8_t wif;
  int opReturnLimit;

  // "NetworkType{messagePrefix: ..., bech32: ..., bip32: ..., pubKeyHash: n, scriptHash: n,
  // wif: n, op return max size: n}", for diagnostics.
  std::string toString() const;
};

namespace networks {
// The Pellar network; built on first use, never changed.
const NetworkType& pellar();
}  // namespace networks

namespace constants {
// The application's one network: networks::pellar().
const NetworkType& networkType();
}  // namespace constants

}  // namespace pellar
