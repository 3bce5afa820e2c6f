#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/common/bytes.h"

// secp256k1 keys and the wallet's deterministic ECDSA signature. The curve arithmetic is
// libsecp256k1's; the nonce is our own (rfc6979.h over salted BLAKE2b).
namespace pellar::ecurve {

using Scalar = std::array<uint8_t, 32>;

namespace detail {
constexpr uint8_t nibble(char c) {
  return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
}
template <size_t N>
constexpr std::array<uint8_t, N> fromHex(const char (&text)[2 * N + 1]) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i)
    out[i] = static_cast<uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
  return out;
}
}  // namespace detail

// The curve domain of SEC 2: y^2 = x^3 + a x + b over the field of p, order n, generator G.
struct CurveDomain {
  Scalar p, a, b, n;
  std::array<uint8_t, 65> G;  // uncompressed SEC 1 encoding
};

inline constexpr Scalar egGroupOrder =
    detail::fromHex<32>("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
inline constexpr Scalar ecP =
    detail::fromHex<32>("fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f");
inline constexpr Scalar zero32{};
inline constexpr Scalar n = egGroupOrder;
// n >> 1: the largest s a low-S signature may carry.
inline constexpr Scalar nDiv2 =
    detail::fromHex<32>("7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0");
inline constexpr CurveDomain secp256k1{
    ecP,
    zero32,
    detail::fromHex<32>("0000000000000000000000000000000000000000000000000000000000000007"),
    n,
    detail::fromHex<65>("04"
                        "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
                        "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8"),
};

// Compares two byte strings as unsigned big-endian integers (leading zero bytes do not
// matter): 0 when equal, 1 when a is greater, -1 otherwise.
int compare(ByteView a, ByteView b);
// a - b for 32-byte big-endian a >= b.
Scalar subtract(const Scalar& a, const Scalar& b);

// Exactly 32 bytes with 0 < value < n.
bool isPrivate(ByteView bytes);
// A compressed (33-byte, 02/03) or uncompressed (65-byte, 04) SEC 1 encoding of a point on
// the curve, with 0 < x, y and x, y not above p.
bool isPoint(ByteView bytes);
// 64 bytes r || s with 0 < r < n and 0 < s < n.
bool isSignature(ByteView bytes);

// privateKey * G in SEC 1 encoding (33 bytes compressed, else 65); none for the point at
// infinity. Throws Error("Expected Private") unless isPrivate(privateKey).
std::optional<Bytes> pointFromScalar(ByteView privateKey, bool compressed = true);

// (r, s) as 32-byte big-endian integers, s as the signing equation gives it (not low-S).
struct RawSignature {
  Scalar r;
  Scalar s;
};

// ECDSA over secp256k1 with the 32-byte hash used as is and the nonce of
// rfc6979::NonceGenerator, moving to the next salt (a little-endian 128-bit counter from
// zero) until r < 2^255. Throws Error("Expected Private") / Error("Expected Hash").
RawSignature deterministicSignature(ByteView hash, ByteView privateKey);

// deterministicSignature with s replaced by n - s when above n/2, as 64 bytes r || s.
// The same key and hash always give the same bytes.
Bytes sign(ByteView hash, ByteView privateKey);

// Plain ECDSA verification (the high-S twin of a valid signature verifies too).
// Throws Error("Expected Hash") unless the hash is 32 bytes, Error("Expected Point") unless
// isPoint(publicKey), Error("Expected Signature") unless isSignature(signature).
bool verify(ByteView hash, ByteView publicKey, ByteView signature);

// Adds 1 to a salt read as a little-endian counter (wrapping to zero past the top).
void incrementSalt(std::span<uint8_t> salt);

}  // namespace pellar::ecurve
