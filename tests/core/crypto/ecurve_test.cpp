/*
 * Checks the secp256k1 layer: range tests on keys, points and signatures, then key derivation,
 * signing and verifying. Most expected values come from two JSON files, which are parsed once and
 * shared by the tests. The signing tests also rebuild the result from outside: a nonce generator
 * is seeded with a salt, the nonce is turned into a point, and its x coordinate must be the r that
 * sign returned. When r has its top bit set, the salt is incremented and the round is repeated.
 */
#include "core/crypto/ecurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/common/error.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "core/crypto/rfc6979.h"
#include "support/test_data.h"

namespace pellar {
namespace {

Bytes h(const nlohmann::ordered_json& v) {
  return hex::decode(v.get<std::string>());
}
Bytes h(const std::string& v) {
  return hex::decode(v);
}
// A string literal converts equally well to a JSON value and to std::string, so without this
// overload such a call would be ambiguous.
Bytes h(const char* v) {
  return hex::decode(v);
}
std::string hx(ByteView b) {
  return hex::encode(b);
}

// The function-local static is filled on the first call and lives until the program ends, so
// references into it stay valid between tests.
const nlohmann::ordered_json& sigVectors() {
  static const auto json = test::readJson("vectors/signatures.json");
  return json;
}
const nlohmann::ordered_json& pointVectors() {
  static const auto json = test::readJson("vectors/wif_points.json");
  return json;
}

// Passes when f throws Error with exactly this message. A normal return is recorded as a failure,
// and an exception of another type is not caught here and reaches the test runner.
template <typename F>
void expectError(F&& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "expected Error(\"" << message << "\")";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST(Ecurve, ConstantsAreThoseOfTheCurve) {
  EXPECT_EQ(hx(ecurve::egGroupOrder),
            "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  EXPECT_EQ(hx(ecurve::ecP), "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f");
  // nDiv2 * 2 + 1 == n (n is odd).
  Bytes twice(32);
  // Starting the carry at 1 supplies the "+ 1" while the loop doubles from the last byte upwards.
  // The last byte of nDiv2 is 0xa0, so the first step gives 0x141: 0x41 is stored and 1 is
  // carried.
  int carry = 1;
  for (size_t i = 32; i-- > 0;) {
    int v = ecurve::nDiv2[i] * 2 + carry;
    twice[i] = static_cast<uint8_t>(v);
    carry = v >> 8;
  }
  // A carry left over here would mean that the doubled value does not fit in 32 bytes.
  EXPECT_EQ(carry, 0);
  EXPECT_EQ(hx(twice), hx(ecurve::n));
  EXPECT_EQ(hx(ecurve::zero32), std::string(64, '0'));
  // One times the generator is the generator itself; the uncompressed form is requested because G
  // is stored that way.
  EXPECT_EQ(hx(*ecurve::pointFromScalar(
                h("0000000000000000000000000000000000000000000000000000000000000001"), false)),
            hx(ecurve::secp256k1.G));
}

TEST(Ecurve, CompareReadsUnsignedBigEndianIgnoringLeadingZeros) {
  struct Case {
    std::string a, b;
    int want;
  };
  // Lengths may differ, so a plain byte-by-byte comparison is not enough: "0100" is 256 and must
  // beat "ff", although its first byte is smaller. "80" against "7f" catches bytes read as signed.
  for (const auto& c : std::vector<Case>{{"", "", 0},
                                         {"00", "", 0},
                                         {"0001", "01", 0},
                                         {"02", "01", 1},
                                         {"01", "02", -1},
                                         {"0100", "ff", 1},
                                         {"ff", "000100", -1},
                                         {"80", "7f", 1}}) {
    EXPECT_EQ(ecurve::compare(h(c.a), h(c.b)), c.want) << c.a << " vs " << c.b;
  }
}

TEST(Ecurve, IsPrivateBounds) {
  std::string nMinus1 = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
  struct Case {
    std::string key;
    bool want;
  };
  // A key is valid when it is exactly 32 bytes long and its value lies between 1 and n - 1. The
  // last two rows hold the value 1 and fail on length alone.
  for (const auto& c :
       std::vector<Case>{{std::string(63, '0') + "1", true},
                         {nMinus1, true},
                         {std::string(64, '0'), false},
                         {hx(ecurve::n), false},
                         {std::string(64, 'f'), false},
                         {std::string(61, '0') + "1", false},     // 31 bytes
                         {std::string(65, '0') + "1", false}}) {  // 33 bytes, value 1
    EXPECT_EQ(ecurve::isPrivate(h(c.key)), c.want) << c.key;
  }
}

TEST(Ecurve, IsPointKnownAnswers) {
  for (const auto& c : pointVectors()["isPoint"])
    EXPECT_EQ(ecurve::isPoint(h(c["bytes"])), c["isPoint"].get<bool>()) << c["comment"];
  EXPECT_FALSE(ecurve::isPoint({}));
}

TEST(Ecurve, IsPointAcceptsOwnKeysAndRejectsTheWrongPrefix) {
  Bytes key = crypto::sha256(Bytes{'k'});
  Bytes pub = *ecurve::pointFromScalar(key, true);
  EXPECT_TRUE(ecurve::isPoint(pub));
  // Prefix 0x04 announces an uncompressed point of 65 bytes, but this buffer still has the 33
  // bytes of a compressed one.
  pub[0] = 0x04;
  EXPECT_FALSE(ecurve::isPoint(pub));
  Bytes full = *ecurve::pointFromScalar(key, false);
  EXPECT_TRUE(ecurve::isPoint(full));
  // y above p: the field element y - p would otherwise decode to the same point.
  Bytes g(ecurve::secp256k1.G.begin(), ecurve::secp256k1.G.end());
  // Byte 0 is the prefix and bytes 1 to 32 are x, so y starts at offset 33. The x coordinate stays
  // valid, which leaves y as the sole reason to refuse.
  std::fill(g.begin() + 33, g.end(), 0xff);
  EXPECT_FALSE(ecurve::isPoint(g));
}

TEST(Ecurve, IsSignatureBounds) {
  std::string one = std::string(63, '0') + "1";
  std::string nMinus1 = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
  struct Case {
    std::string sig;
    bool want;
  };
  // The two halves are checked separately, each from 1 to n - 1, and the total must be 64 bytes.
  // The last two rows are one byte too long and one too short.
  for (const auto& c : std::vector<Case>{{one + one, true},
                                         {nMinus1 + nMinus1, true},
                                         {std::string(64, '0') + one, false},
                                         {one + std::string(64, '0'), false},
                                         {hx(ecurve::n) + one, false},
                                         {one + hx(ecurve::n), false},
                                         {one + one + "00", false},
                                         {one + one.substr(2), false}}) {
    EXPECT_EQ(ecurve::isSignature(h(c.sig)), c.want) << c.sig;
  }
}

TEST(Ecurve, PointFromScalarKnownAnswers) {
  for (const auto& c : pointVectors()["pointFromScalar"]) {
    SCOPED_TRACE(c["comment"].get<std::string>());
    Bytes key = h(c["privateKey"]);
    EXPECT_EQ(hx(*ecurve::pointFromScalar(key, true)), c["compressed"]);
    EXPECT_EQ(hx(*ecurve::pointFromScalar(key, false)), c["uncompressed"]);
  }
  for (const auto& c : pointVectors()["pointFromScalar_errors"])
    expectError([&] { ecurve::pointFromScalar(h(c["privateKey"]), true); }, c["error"]);
}

// For each case, the final signature, the values before s is lowered and every nonce round are
// compared with the vectors, so a mismatch shows which stage went wrong.
TEST(Ecurve, SignReproducesEveryCase) {
  for (const auto& c : sigVectors()["cases"]) {
    SCOPED_TRACE(c["comment"].get<std::string>());
    Bytes key = h(c["privateKey"]), hash = h(c["hash"]);
    Bytes sig = ecurve::sign(hash, key);
    EXPECT_EQ(hx(sig), c["signature"]);
    ASSERT_EQ(sig.size(), 64u);

    auto raw = ecurve::deterministicSignature(hash, key);
    EXPECT_EQ(hx(raw.r), c["r"]);
    EXPECT_EQ(hx(raw.s), c["s_before_lowS"]);
    // Signing replaces an s above nDiv2 by n - s, so the two values differ exactly when that
    // replacement took place.
    EXPECT_EQ(hx(raw.s) != hx(ByteView(sig).subspan(32)), c["lowS_flipped"].get<bool>());

    // The rounds: r of each candidate k, and only r < 2^255 accepted.
    for (const auto& round : c["rounds"]) {
      // The compressed point is a prefix byte followed by x, so dropping the first byte leaves the
      // r of this round.
      Bytes point = *ecurve::pointFromScalar(h(round["k"]), true);
      EXPECT_EQ(hx(ByteView(point).subspan(1)), round["r"]) << round["salt"];
      EXPECT_EQ((h(round["r"])[0] & 0x80) == 0, round["accepted"].get<bool>());
    }
    // Each rejected round costs one new salt and the accepted round ends the list, hence the extra
    // one.
    EXPECT_EQ(c["rounds"].size(), c["resalts"].get<size_t>() + 1);

    // Properties that hold for every signature.
    EXPECT_LE(ecurve::compare(ByteView(sig).subspan(32), ecurve::nDiv2), 0);
    EXPECT_EQ(sig[0] & 0x80, 0);
    size_t rZeros = 0, sZeros = 0;
    while (rZeros < 32 && sig[rZeros] == 0) ++rZeros;
    while (sZeros < 32 && sig[32 + sZeros] == 0) ++sZeros;
    EXPECT_EQ(rZeros, c["r_leading_zero_bytes"].get<size_t>());
    EXPECT_EQ(sZeros, c["s_leading_zero_bytes"].get<size_t>());
    EXPECT_TRUE(ecurve::verify(hash, h(c["publicKey"]), sig));
    // Signing uses no fresh randomness, so a second call must give the same bytes.
    EXPECT_EQ(ecurve::sign(hash, key), sig);
  }
}

// The search over sha256("oracle hash i") with one key: for each property, the number of
// hashes tried until the first signature that has it. Re-salting counts are bucketed 0, 1, 2,
// 3 and "4 or more"; the count is read off the nonce rounds and tied to sign's r.
TEST(Ecurve, SearchLogOfResaltsFlipsAndShortHalves) {
  const auto& search = sigVectors()["search"];
  const Bytes key = h(search["key"]);
  const int tries = search["hashes_tried"];
  std::map<std::string, int> firstHit;
  int maxResalts = -1, maxAt = -1;
  // try_emplace leaves an existing entry alone, so each property keeps the first try that showed
  // it.
  auto note = [&](const std::string& what, int tried) { firstHit.try_emplace(what, tried); };
  for (int i = 0; i < tries; ++i) {
    const std::string text = "oracle hash " + std::to_string(i);
    const Bytes hash = crypto::sha256(Bytes(text.begin(), text.end()));
    std::array<uint8_t, 16> salt{};
    int resalts = 0;
    Bytes r;
    for (;; ++resalts) {
      // Every round builds a new generator and takes its first candidate. Calling next() again on
      // the old one would follow the RFC 6979 retry path and give a different nonce from the one
      // sign uses.
      rfc6979::NonceGenerator gen(salt, key, hash);
      const Bytes point = *ecurve::pointFromScalar(gen.next(), true);
      r.assign(point.begin() + 1, point.end());
      if ((r[0] & 0x80) == 0) break;
      ecurve::incrementSalt(salt);
    }
    const Bytes sig = ecurve::sign(hash, key);
    // This ties the loop above to the real signer. If the salts were stepped differently, the
    // counts below would describe another algorithm, so the test stops here.
    ASSERT_EQ(hx(ByteView(sig).first(32)), hx(r)) << text;
    const auto raw = ecurve::deterministicSignature(hash, key);
    const bool flipped = hx(raw.s) != hx(ByteView(sig).subspan(32));

    // Tries are counted from 1 while i starts at 0. A hash that needed six new salts is noted as
    // "resalts_4".
    note("resalts_" + std::to_string(std::min(resalts, 4)), i + 1);
    if (resalts > 0) note("first_resalt", i + 1);
    note(flipped ? "flip_True" : "flip_False", i + 1);
    if (sig[0] == 0) note("rzero", i + 1);
    if (sig[32] == 0) note("szero", i + 1);
    // The strict comparison keeps the earliest index when several hashes share the maximum.
    if (resalts > maxResalts) {
      maxResalts = resalts;
      maxAt = i;
    }
  }
  std::map<std::string, int> want;
  for (const auto& [name, tried] : search["first_hit_after_tries"].items()) want[name] = tried;
  // Both maps are sorted by name, so the order in the JSON file does not matter, but a property
  // missing on either side fails.
  EXPECT_EQ(firstHit, want);
  EXPECT_EQ(maxResalts, search["max_resalts_seen"].get<int>());
  EXPECT_EQ(maxAt, search["max_resalts_at_i"].get<int>());
}

TEST(Ecurve, SignRejectsKeysOutOfRange) {
  for (const auto& c : sigVectors()["errors"]) {
    expectError([&] { ecurve::sign(h(c["hash"]), h(c["privateKey"])); }, c["error"]);
    expectError([&] { ecurve::deterministicSignature(h(c["hash"]), h(c["privateKey"])); },
                c["error"]);
  }
  // The hash has a valid length here, so the 31-byte key alone causes the error; below, the key is
  // the valid value 1 and the hash is short.
  expectError([] { ecurve::sign(Bytes(32, 0), Bytes(31, 1)); }, "Expected Private");
  Bytes key(32, 0);
  key.back() = 1;
  expectError([&] { ecurve::sign(Bytes(31, 0), key); }, "Expected Hash");
}

TEST(Ecurve, VerifyKnownAnswersAndErrors) {
  for (const auto& c : sigVectors()["verify"]) {
    SCOPED_TRACE(c["comment"].get<std::string>());
    auto run = [&] { return ecurve::verify(h(c["hash"]), h(c["publicKey"]), h(c["signature"])); };
    // A null error means that the call must return a verdict. Otherwise the input is malformed and
    // must throw, which is a different outcome from returning false.
    if (c["error"].is_null())
      EXPECT_EQ(run(), c["result"].get<bool>());
    else
      expectError(run, c["error"]);
  }
}

TEST(Ecurve, VerifyRejectsATamperedSignature) {
  const auto& c = sigVectors()["verify"][0];
  Bytes sig = h(c["signature"]);
  // These are the first and last bytes of r and of s, so a verifier that ignored an end of either
  // half would be noticed.
  for (size_t at : {0u, 31u, 32u, 63u}) {
    Bytes bad = sig;
    bad[at] ^= 0x01;
    EXPECT_FALSE(ecurve::verify(h(c["hash"]), h(c["publicKey"]), bad)) << at;
  }
}

TEST(Ecurve, SaltCounterIncrements) {
  for (const auto& c : sigVectors()["salt_increment"]) {
    Bytes salt = h(c["salt"]);
    // The salt is changed in place, which the search loop above relies on.
    ecurve::incrementSalt(salt);
    EXPECT_EQ(hx(salt), c["next"]) << c["salt"];
  }
}

TEST(Ecurve, SubtractBorrowsAcrossBytes) {
  ecurve::Scalar a{}, b{};
  // Byte 31 is the lowest, so 256 - 1 has to borrow from byte 30 and leaves 0xff.
  a[30] = 0x01;  // 256
  b[31] = 0x01;  // 1
  EXPECT_EQ(hx(ecurve::subtract(a, b)), std::string(62, '0') + "ff");
  // As n = 2 * nDiv2 + 1, the difference is nDiv2 + 1.
  EXPECT_EQ(hx(ecurve::subtract(ecurve::n, ecurve::nDiv2)),
            "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a1");
}

}  // namespace
}  // namespace pellar
