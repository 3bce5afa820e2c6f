/*
 * Checks that random wallets hold a usable key of the given network and that their WIF and address
 * both derive from it, by decoding each text and comparing it with the key pair.
 */
#include "core/chain/wallet.h"

#include <gtest/gtest.h>

#include "core/crypto/base58.h"
#include "core/crypto/ecurve.h"
#include "core/crypto/hashes.h"

namespace pellar {
namespace {

TEST(Wallet, RandomGivesACompressedKeyOfTheNetwork) {
  Wallet w = Wallet::random(networks::pellar());
  // Compares addresses: the key pair refers to the shared network object, not to a copy.
  EXPECT_EQ(&w.keyPair().network(), &networks::pellar());
  EXPECT_TRUE(w.keyPair().compressed());
  EXPECT_TRUE(ecurve::isPoint(w.keyPair().publicKey()));
  Bytes payload = base58check::decode(w.wif());
  // Version byte, 32 key bytes and the 01 flag of a compressed key.
  ASSERT_EQ(payload.size(), 34u);
  EXPECT_EQ(payload.front(), 0x9E);
  EXPECT_EQ(payload.back(), 0x01);
  ECPair back = ECPair::fromWIF(w.wif(), networks::pellar());
  EXPECT_EQ(back.privateKey(), w.keyPair().privateKey());
  EXPECT_EQ(back.publicKey(), w.keyPair().publicKey());
}

TEST(Wallet, AddressIsThePayToKeyHashOfItsPublicKey) {
  Wallet w = Wallet::random(networks::pellar());
  Bytes payload = base58check::decode(w.address());
  // Version byte plus a 20-byte hash.
  ASSERT_EQ(payload.size(), 21u);
  EXPECT_EQ(payload[0], 0x1E);
  EXPECT_EQ(Bytes(payload.begin() + 1, payload.end()), crypto::hash160(w.keyPair().publicKey()));
  EXPECT_EQ(w.address()[0], 'D');
}

TEST(Wallet, EachCallMakesANewKey) {
  EXPECT_NE(Wallet::random(networks::pellar()).wif(), Wallet::random(networks::pellar()).wif());
}

}  // namespace
}  // namespace pellar
