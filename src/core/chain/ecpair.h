#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/chain/networks.h"
#include "core/common/bytes.h"

namespace pellar {

// A secp256k1 key pair of one network. The private key is always present and is cleared
// when the pair dies; the public key is derived on first use.
class ECPair {
 public:
  // Source of random bytes for makeRandom: asked for 32 bytes per draw.
  using RandomSource = std::function<Bytes(size_t)>;

  // Throws Error("Expected property privateKey of type Buffer(Length: 32)") unless the key
  // is 32 bytes and Error("Private key not in range [1, n)") unless 0 < key < n. An absent
  // compressed flag means compressed.
  static ECPair fromPrivateKey(ByteView privateKey, std::optional<bool> compressed,
                               const NetworkType& network);
  // wif::decode, then Error("Invalid network version") unless the version is network.wif,
  // then fromPrivateKey.
  static ECPair fromWIF(std::string_view text, const NetworkType& network);
  // A compressed pair from secure random bytes, drawing again until 0 < key < n. `source`
  // replaces the secure source (tests); a draw of the wrong length fails with
  // Error("Expected Buffer(Length: 32)").
  static ECPair makeRandom(const NetworkType& network);
  static ECPair makeRandom(const NetworkType& network, const RandomSource& source);

  ECPair(const ECPair& other);
  ECPair(ECPair&& other) noexcept;
  ECPair& operator=(const ECPair& other);
  ECPair& operator=(ECPair&& other) noexcept;
  ~ECPair();

  // SEC 1 encoding of d G: 33 bytes when compressed, 65 otherwise; cached on first use
  // (one pair is not shared between threads).
  const Bytes& publicKey() const;
  const Bytes& privateKey() const { return privateKey_; }
  const NetworkType& network() const { return *network_; }
  bool compressed() const { return compressed_; }

  // wif::encode of (network.wif, private key, compressed).
  std::string toWIF() const;
  // ecurve::sign of the 32-byte hash: 64 bytes r || s, low S.
  Bytes sign(ByteView hash) const;

 private:
  ECPair(Bytes privateKey, bool compressed, const NetworkType& network);
  void clear();

  Bytes privateKey_;
  bool compressed_;
  const NetworkType* network_;
  mutable std::optional<Bytes> publicKey_;
};

}  // namespace pellar
