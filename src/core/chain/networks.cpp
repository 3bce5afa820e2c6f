/*
 * Defines the one network instance and its diagnostic text. Both accessors return the same static
 * object, which is what makes comparing networks by address work.
 */
#include "core/chain/networks.h"

namespace pellar {

std::string Bip32Type::toString() const {
  return "Bip32Type{public: " + std::to_string(public_) + ", private: " + std::to_string(private_) +
         "}";
}

// std::to_string promotes the one-byte fields to int, so 0x1E prints as 30 and not as a character.
std::string NetworkType::toString() const {
  return "NetworkType{messagePrefix: " + messagePrefix + ", bech32: " + bech32 +
         ", bip32: " + bip32.toString() + ", pubKeyHash: " + std::to_string(pubKeyHash) +
         ", scriptHash: " + std::to_string(scriptHash) + ", wif: " + std::to_string(wif) +
         ", op return max size: " + std::to_string(opReturnLimit) + "}";
}

namespace networks {
const NetworkType& pellar() {
  // Positional values: their order must follow the fields of NetworkType.
  static const NetworkType network{
      "PELLAR Signed Message:\n", "pl", {0x022D2533, 0x0221312B}, 0x1E, 0x21, 0x9E, 80,
  };
  return network;
}
}  // namespace networks

namespace constants {
const NetworkType& networkType() {
  return networks::pellar();
}
}  // namespace constants

}  // namespace pellar
