/*
 * Holds a private key with its network and derives the public key when it is first asked for. The
 * factories establish that the key is 32 bytes and in [1, n); the constructor itself checks
 * nothing, so a new factory must do the same. Copies and moves carry the cached public key along,
 * and the key bytes are wiped before they are replaced or released.
 */
#include "core/chain/ecpair.h"

#include <sodium.h>

#include "core/chain/wif.h"
#include "core/common/error.h"
#include "core/crypto/ecurve.h"
#include "core/crypto/random.h"

namespace pellar {

// Keeps the address of the network, not a copy, so the network must outlive the pair.
ECPair::ECPair(Bytes privateKey, bool compressed, const NetworkType& network)
    : privateKey_(std::move(privateKey)), compressed_(compressed), network_(&network) {}

ECPair::ECPair(const ECPair& other) = default;

// The source ends with an empty private key, so it can only be destroyed or assigned to; its
// destructor then wipes zero bytes.
ECPair::ECPair(ECPair&& other) noexcept
    : privateKey_(std::move(other.privateKey_)),
      compressed_(other.compressed_),
      network_(other.network_),
      publicKey_(std::move(other.publicKey_)) {
  other.privateKey_.clear();
}

ECPair& ECPair::operator=(const ECPair& other) {
  if (this != &other) {
    // The wipe comes before the assignment, which may release the old buffer with the key still in
    // it. The self-assignment test matters for the same reason: without it the pair would erase
    // its own key.
    clear();
    privateKey_ = other.privateKey_;
    compressed_ = other.compressed_;
    network_ = other.network_;
    publicKey_ = other.publicKey_;
  }
  return *this;
}

ECPair& ECPair::operator=(ECPair&& other) noexcept {
  if (this != &other) {
    clear();
    privateKey_ = std::move(other.privateKey_);
    other.privateKey_.clear();
    compressed_ = other.compressed_;
    network_ = other.network_;
    publicKey_ = std::move(other.publicKey_);
  }
  return *this;
}

ECPair::~ECPair() {
  clear();
}

// Zeroes the bytes in place and keeps the size. sodium_memzero is used because a plain memset
// before a release may be optimised away.
void ECPair::clear() {
  sodium_memzero(privateKey_.data(), privateKey_.size());
}

ECPair ECPair::fromPrivateKey(ByteView privateKey, std::optional<bool> compressed,
                              const NetworkType& network) {
  if (privateKey.size() != 32)
    throw Error("Expected property privateKey of type Buffer(Length: 32)");
  if (!ecurve::isPrivate(privateKey)) throw Error("Private key not in range [1, n)");
  return ECPair(Bytes(privateKey.begin(), privateKey.end()), compressed.value_or(true), network);
}

ECPair ECPair::fromWIF(std::string_view text, const NetworkType& network) {
  WIF decoded = wif::decode(text);
  if (decoded.version != network.wif) throw Error("Invalid network version");
  return fromPrivateKey(decoded.privateKey, decoded.compressed, network);
}

ECPair ECPair::makeRandom(const NetworkType& network) {
  return makeRandom(network, [](size_t count) { return random::bytes(count); });
}

ECPair ECPair::makeRandom(const NetworkType& network, const RandomSource& source) {
  // Each rejected draw is wiped before the next one. A source that keeps returning 32-byte values
  // outside the range keeps this loop running.
  for (;;) {
    Bytes candidate = source(32);
    if (candidate.size() != 32) {
      sodium_memzero(candidate.data(), candidate.size());
      throw Error("Expected Buffer(Length: 32)");
    }
    if (ecurve::isPrivate(candidate)) return ECPair(std::move(candidate), true, network);
    sodium_memzero(candidate.data(), candidate.size());
  }
}

const Bytes& ECPair::publicKey() const {
  if (!publicKey_) {
    auto point = ecurve::pointFromScalar(privateKey_, compressed_);
    // A key in [1, n) never multiplies to the point at infinity.
    if (!point) throw Error("Expected Private");
    // Filled from a const method, hence the mutable field; later calls return this same object.
    publicKey_ = std::move(*point);
  }
  return *publicKey_;
}

std::string ECPair::toWIF() const {
  return wif::encode(WIF{network_->wif, privateKey_, compressed_});
}

Bytes ECPair::sign(ByteView hash) const {
  return ecurve::sign(hash, privateKey_);
}

}  // namespace pellar
