#pragma once

#include <array>
#include <cstdint>

#include "core/common/bytes.h"

namespace pellar::rfc6979 {

// The deterministic nonce generator of RFC 6979 section 3.2 for secp256k1 (qlen = hlen = 256),
// driven by HMAC over salted BLAKE2b-256 with a 64-byte block (crypto::hmacBlake2b256). The
// salt selects one of many generators for the same key and message; signing moves to the next
// salt when it wants another nonce family.
class NonceGenerator {
 public:
  using Block = std::array<uint8_t, 32>;

  // Runs steps a to g: salt is 16 bytes, privateKey is int2octets(x) (32 bytes), hash is h1
  // (32 bytes, used as is; reduced mod n for bits2octets). Throws Error on other lengths.
  NonceGenerator(ByteView salt, ByteView privateKey, ByteView hash);
  ~NonceGenerator();
  NonceGenerator(const NonceGenerator&) = delete;
  NonceGenerator& operator=(const NonceGenerator&) = delete;

  // The next candidate T of step h (k = bits2int(T)). The first call gives the first
  // candidate; each later call first applies step h.3's update. The candidate is not range
  // checked: a caller that finds k outside [1, n) or a zero r or s simply asks again.
  Block next();

  const Block& K() const { return k_; }
  const Block& V() const { return v_; }

 private:
  void mac(std::initializer_list<ByteView> parts, Block& out) const;

  std::array<uint8_t, 16> salt_{};
  Block k_{};
  Block v_{};
  bool started_ = false;
};

}  // namespace pellar::rfc6979
