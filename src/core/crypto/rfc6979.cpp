/*
 * Derives a repeatable series of 32-byte nonce candidates from a salt, a private key and a message
 * hash. The constructor folds these into k_ and v_, and next() advances that pair without needing
 * the key or hash again. Both are wiped on destruction, because they determine the candidates
 * still to come.
 */
#include "core/crypto/rfc6979.h"

#include <algorithm>

#include <sodium.h>

#include "core/common/error.h"
#include "core/crypto/ecurve.h"
#include "core/crypto/hashes.h"

namespace pellar::rfc6979 {

NonceGenerator::NonceGenerator(ByteView salt, ByteView privateKey, ByteView hash) {
  if (salt.size() != salt_.size()) throw Error("Invalid salt length");
  if (privateKey.size() != 32) throw Error("Expected Private");
  if (hash.size() != 32) throw Error("Expected Hash");
  std::copy(salt.begin(), salt.end(), salt_.begin());

  // bits2octets(h1): h1 < 2^256 < 2n, so one subtraction reduces it.
  Block h1{};
  std::copy(hash.begin(), hash.end(), h1.begin());
  if (ecurve::compare(h1, ecurve::n) >= 0) h1 = ecurve::subtract(h1, ecurve::n);

  static constexpr uint8_t zero[1] = {0x00};
  static constexpr uint8_t one[1] = {0x01};
  v_.fill(0x01);                        // b
  k_.fill(0x00);                        // c
  // The order matters: each mac() is keyed with the current k_, so v_ must be rehashed under the
  // new k_ before the next step. Output overwrites an input here, which hmacBlake2b256 permits.
  mac({v_, zero, privateKey, h1}, k_);  // d
  mac({v_}, v_);                        // e
  mac({v_, one, privateKey, h1}, k_);   // f
  mac({v_}, v_);                        // g
  sodium_memzero(h1.data(), h1.size());
}

NonceGenerator::~NonceGenerator() {
  sodium_memzero(k_.data(), k_.size());
  sodium_memzero(v_.data(), v_.size());
}

void NonceGenerator::mac(std::initializer_list<ByteView> parts, Block& out) const {
  crypto::hmacBlake2b256(salt_, k_, parts, out);
}

NonceGenerator::Block NonceGenerator::next() {
  if (started_) {
    static constexpr uint8_t zero[1] = {0x00};
    mac({v_, zero}, k_);
    mac({v_}, v_);
  }
  started_ = true;
  mac({v_}, v_);
  return v_;
}

}  // namespace pellar::rfc6979
