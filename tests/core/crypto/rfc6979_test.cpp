#include "core/crypto/rfc6979.h"

#include <gtest/gtest.h>

#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

Bytes h(const nlohmann::ordered_json& v) {
  return hex::decode(v.get<std::string>());
}
std::string hx(ByteView b) {
  return hex::encode(b);
}

// K and V after step g and the first candidate of every signing round, for every key/hash
// pair of the signature vectors (hash = n and hash = 2^256 - 1 exercise bits2octets).
TEST(NonceGenerator, ReproducesEveryRoundOfTheSignatureVectors) {
  auto json = test::readJson("vectors/signatures.json");
  for (const auto& c : json["cases"]) {
    SCOPED_TRACE(c["comment"].get<std::string>());
    Bytes key = h(c["privateKey"]), hash = h(c["hash"]);
    {
      rfc6979::NonceGenerator gen(h(c["finalSalt"]), key, hash);
      EXPECT_EQ(hx(gen.K()), c["rfc6979"]["K_after_step_g"]);
      EXPECT_EQ(hx(gen.V()), c["rfc6979"]["V_after_step_g"]);
      EXPECT_EQ(hx(gen.next()), c["rfc6979"]["k"]);
    }
    for (const auto& round : c["rounds"]) {
      rfc6979::NonceGenerator gen(h(round["salt"]), key, hash);
      EXPECT_EQ(hx(gen.next()), round["k"]) << round["salt"];
    }
  }
}

TEST(NonceGenerator, HashesAtOrAboveTheOrderAreReduced) {
  Bytes key = hex::decode("0000000000000000000000000000000000000000000000000000000000000001");
  Bytes zero(32, 0), salt(16, 0);
  Bytes order = hex::decode("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  Bytes orderPlusOne = order;
  orderPlusOne.back() = 0x42;
  Bytes one(32, 0);
  one.back() = 1;
  rfc6979::NonceGenerator a(salt, key, zero), b(salt, key, order);
  EXPECT_EQ(a.next(), b.next());
  rfc6979::NonceGenerator c(salt, key, one), d(salt, key, orderPlusOne);
  EXPECT_EQ(c.next(), d.next());
  rfc6979::NonceGenerator e(salt, key, one);
  EXPECT_NE(e.next(), a.K());
}

TEST(NonceGenerator, LaterCandidatesFollowStepH3) {
  // Step h.3: K = HMAC_K(V || 00), V = HMAC_K(V), then a new T = HMAC_K(V). A generator that
  // skipped the update, or repeated the first candidate, fails here.
  Bytes salt(16, 0), key(32, 0x07), hash(32, 0x09);
  rfc6979::NonceGenerator gen(salt, key, hash);
  auto first = gen.next();
  auto kAfterFirst = gen.K();
  auto second = gen.next();
  EXPECT_NE(first, second);
  EXPECT_NE(gen.K(), kAfterFirst);
  rfc6979::NonceGenerator again(salt, key, hash);
  EXPECT_EQ(again.next(), first);
  EXPECT_EQ(again.next(), second);
}

TEST(NonceGenerator, RejectsWrongLengths) {
  Bytes k32(32, 1), s16(16, 0);
  EXPECT_THROW(rfc6979::NonceGenerator(Bytes(15, 0), k32, k32), Error);
  EXPECT_THROW(rfc6979::NonceGenerator(s16, Bytes(31, 1), k32), Error);
  EXPECT_THROW(rfc6979::NonceGenerator(s16, k32, Bytes(33, 1)), Error);
}

}  // namespace
}  // namespace pellar
