#include "core/crypto/ecurve.h"

#include <algorithm>
#include <cstring>

#include <secp256k1.h>
#include <secp256k1_recovery.h>
#include <sodium.h>

#include "core/common/error.h"
#include "core/crypto/random.h"
#include "core/crypto/rfc6979.h"

namespace pellar::ecurve {
namespace {

// One context for the process, blinded with secure random bytes against side channels.
// libsecp256k1 allows concurrent signing and verification on a context that is not being
// changed.
const secp256k1_context* context() {
  static const secp256k1_context* ctx = [] {
    secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    if (c == nullptr) throw Error("secp256k1 context unavailable");
    Bytes seed = random::bytes(32);
    int ok = secp256k1_context_randomize(c, seed.data());
    sodium_memzero(seed.data(), seed.size());
    if (ok != 1) throw Error("secp256k1 context unavailable");
    return c;
  }();
  return ctx;
}

ByteView stripZeros(ByteView v) {
  size_t i = 0;
  while (i < v.size() && v[i] == 0) ++i;
  return v.subspan(i);
}

bool isZero(ByteView v) {
  return std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == 0; });
}

// Nonce callback state: the salt of the current round, and the nonce it handed out last
// (needed only to recover the raw s).
struct NonceData {
  const uint8_t* salt;
  Scalar k;
};

int nonceFunction(unsigned char* nonce32, const unsigned char* msg32, const unsigned char* key32,
                  const unsigned char* /*algo16*/, void* data, unsigned int attempt) noexcept {
  auto* nd = static_cast<NonceData*>(data);
  try {
    // libsecp256k1 asks with attempt 0 first and again with attempt + 1 when k is out of
    // range or r or s came out zero: exactly the next candidate of step h.3.
    rfc6979::NonceGenerator gen(ByteView(nd->salt, 16), ByteView(key32, 32), ByteView(msg32, 32));
    Scalar t = gen.next();
    for (unsigned int i = 0; i < attempt; ++i) t = gen.next();
    std::memcpy(nonce32, t.data(), t.size());
    nd->k = t;
    sodium_memzero(t.data(), t.size());
    return 1;
  } catch (...) {
    return 0;
  }
}

struct Signed {
  Scalar r;
  Scalar s;  // low-S
  int recid;
  Scalar k;
};

// Signs round by round until r < 2^255; libsecp256k1 gives s already in low-S form.
void signRounds(ByteView hash, ByteView privateKey, Signed& out) {
  if (!isPrivate(privateKey)) throw Error("Expected Private");
  if (hash.size() != 32) throw Error("Expected Hash");
  std::array<uint8_t, 16> salt{};
  NonceData nd{salt.data(), {}};
  for (;;) {
    secp256k1_ecdsa_recoverable_signature sig;
    if (secp256k1_ecdsa_sign_recoverable(context(), &sig, hash.data(), privateKey.data(),
                                         nonceFunction, &nd) != 1)
      throw Error("Signing failed");
    uint8_t compact[64];
    secp256k1_ecdsa_recoverable_signature_serialize_compact(context(), compact, &out.recid, &sig);
    if ((compact[0] & 0x80) == 0) {
      std::memcpy(out.r.data(), compact, 32);
      std::memcpy(out.s.data(), compact + 32, 32);
      out.k = nd.k;
      sodium_memzero(nd.k.data(), nd.k.size());
      return;
    }
    incrementSalt(salt);
  }
}

}  // namespace

int compare(ByteView a, ByteView b) {
  a = stripZeros(a);
  b = stripZeros(b);
  if (a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
  if (a.empty()) return 0;
  int c = std::memcmp(a.data(), b.data(), a.size());
  return c == 0 ? 0 : (c > 0 ? 1 : -1);
}

Scalar subtract(const Scalar& a, const Scalar& b) {
  Scalar out{};
  int borrow = 0;
  for (size_t i = 32; i-- > 0;) {
    int d = int(a[i]) - int(b[i]) - borrow;
    borrow = d < 0;
    out[i] = static_cast<uint8_t>(d + (borrow ? 256 : 0));
  }
  return out;
}

void incrementSalt(std::span<uint8_t> salt) {
  for (auto& byte : salt)
    if (++byte != 0) break;
}

bool isPrivate(ByteView bytes) {
  return bytes.size() == 32 && !isZero(bytes) && compare(bytes, n) < 0;
}

bool isPoint(ByteView bytes) {
  if (bytes.size() < 33) return false;
  uint8_t t = bytes[0];
  ByteView x = bytes.subspan(1, 32);
  if (isZero(x) || compare(x, ecP) > 0) return false;
  // SEC 1 proper: libsecp256k1 would also take the hybrid 06/07 forms.
  bool shapeOk =
      (bytes.size() == 33 && (t == 0x02 || t == 0x03)) || (bytes.size() == 65 && t == 0x04);
  if (!shapeOk) return false;
  secp256k1_pubkey key;
  if (secp256k1_ec_pubkey_parse(context(), &key, bytes.data(), bytes.size()) != 1) return false;
  if (bytes.size() == 33) return true;
  ByteView y = bytes.subspan(33);
  if (isZero(y) || compare(y, ecP) > 0) return false;
  return t == 0x04 && bytes.size() == 65;
}

bool isSignature(ByteView bytes) {
  if (bytes.size() != 64) return false;
  ByteView r = bytes.subspan(0, 32), s = bytes.subspan(32);
  return !isZero(r) && compare(r, n) < 0 && !isZero(s) && compare(s, n) < 0;
}

std::optional<Bytes> pointFromScalar(ByteView privateKey, bool compressed) {
  if (!isPrivate(privateKey)) throw Error("Expected Private");
  secp256k1_pubkey key;
  // With 0 < d < n the product is never the point at infinity; a failure here means none.
  if (secp256k1_ec_pubkey_create(context(), &key, privateKey.data()) != 1) return std::nullopt;
  Bytes out(compressed ? 33 : 65);
  size_t len = out.size();
  secp256k1_ec_pubkey_serialize(context(), out.data(), &len, &key,
                                compressed ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
  return out;
}

RawSignature deterministicSignature(ByteView hash, ByteView privateKey) {
  Signed sig{};
  signRounds(hash, privateKey, sig);
  // libsecp256k1 hands out s in low-S form and flips bit 0 of the recovery id when it
  // negated s. Bit 0 of an unflipped id is the parity of R = k G, so comparing the two tells
  // which s the signing equation gave.
  auto R = pointFromScalar(sig.k, true);
  sodium_memzero(sig.k.data(), sig.k.size());
  if (!R) throw Error("Signing failed");
  bool rOdd = (*R)[0] == 0x03;
  bool flipped = ((sig.recid & 1) != 0) != rOdd;
  RawSignature raw{sig.r, flipped ? subtract(n, sig.s) : sig.s};
  return raw;
}

Bytes sign(ByteView hash, ByteView privateKey) {
  if (!isPrivate(privateKey)) throw Error("Expected Private");
  Signed sig{};
  signRounds(hash, privateKey, sig);
  sodium_memzero(sig.k.data(), sig.k.size());
  Bytes out(64);
  std::copy(sig.r.begin(), sig.r.end(), out.begin());
  std::copy(sig.s.begin(), sig.s.end(), out.begin() + 32);
  return out;
}

bool verify(ByteView hash, ByteView publicKey, ByteView signature) {
  if (hash.size() != 32) throw Error("Expected Hash");
  if (!isPoint(publicKey)) throw Error("Expected Point");
  if (!isSignature(signature)) throw Error("Expected Signature");
  secp256k1_pubkey key;
  secp256k1_ecdsa_signature sig;
  if (secp256k1_ec_pubkey_parse(context(), &key, publicKey.data(), publicKey.size()) != 1 ||
      secp256k1_ecdsa_signature_parse_compact(context(), &sig, signature.data()) != 1)
    return false;
  // libsecp256k1 only accepts low-S; plain ECDSA accepts both twins.
  secp256k1_ecdsa_signature normal;
  secp256k1_ecdsa_signature_normalize(context(), &normal, &sig);
  return secp256k1_ecdsa_verify(context(), &normal, hash.data(), &key) == 1;
}

}  // namespace pellar::ecurve
