/*
 * Fixes the Pellar network constants, their printed form, and the fact that two accessors return
 * one object. Addresses, WIF strings and extended keys carry these prefixes, so a changed value
 * breaks compatibility with existing ones.
 */
#include "core/chain/networks.h"

#include <gtest/gtest.h>

namespace pellar {
namespace {

TEST(Networks, PellarParameters) {
  const NetworkType& net = networks::pellar();
  EXPECT_EQ(net.messagePrefix, "PELLAR Signed Message:\n");
  EXPECT_EQ(net.bech32, "pl");
  EXPECT_EQ(net.bip32.public_, 0x022D2533u);
  EXPECT_EQ(net.bip32.private_, 0x0221312Bu);
  EXPECT_EQ(net.pubKeyHash, 0x1E);
  EXPECT_EQ(net.scriptHash, 0x21);
  EXPECT_EQ(net.wif, 0x9E);
  EXPECT_EQ(net.opReturnLimit, 80);
}

TEST(Networks, TheApplicationNetworkIsThePellarObjectItself) {
  // Signing compares networks by identity, so both names must give one object.
  EXPECT_EQ(&constants::networkType(), &networks::pellar());
}

TEST(Networks, TextForms) {
  // The text form prints numbers in decimal: 0x022D2533 is 36513075, and 0x1E, 0x21 and 0x9E below
  // are 30, 33 and 158. The newline in the message prefix is printed as it is.
  EXPECT_EQ(networks::pellar().bip32.toString(), "Bip32Type{public: 36513075, private: 35729707}");
  EXPECT_EQ(networks::pellar().toString(),
            "NetworkType{messagePrefix: PELLAR Signed Message:\n, bech32: pl, "
            "bip32: Bip32Type{public: 36513075, private: 35729707}, pubKeyHash: 30, "
            "scriptHash: 33, wif: 158, op return max size: 80}");
}

}  // namespace
}  // namespace pellar
