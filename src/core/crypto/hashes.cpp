/*
 * OpenSSL computes SHA-256 and RIPEMD-160 here through one shared digest routine, and libsodium
 * computes salted BLAKE2b-256, alone or inside an HMAC. The double hashes are plain compositions
 * of the single ones. Each BLAKE2b pass has its own Blake object, which takes the salt when built,
 * absorbs input in call order, writes 32 bytes and wipes its state on leaving scope.
 */
#include "core/crypto/hashes.h"

#include <array>
#include <memory>

#include <openssl/evp.h>
#include <sodium.h>

#include "core/common/error.h"

namespace pellar::crypto {
namespace {

struct MdDeleter {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct CtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Digests are fetched once per process; fetching is the costly part of an EVP call.
const EVP_MD* fetched(const char* name) {
  // Every name but SHA256 ends up at RIPEMD160, so another digest needs a branch and a static of
  // its own. A failed fetch stays cached as null, and digest() then throws on each call.
  if (std::string_view(name) == "SHA256") {
    static const std::unique_ptr<EVP_MD, MdDeleter> md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    return md.get();
  }
  static const std::unique_ptr<EVP_MD, MdDeleter> md(EVP_MD_fetch(nullptr, "RIPEMD160", nullptr));
  return md.get();
}

Bytes digest(const char* name, ByteView data) {
  const EVP_MD* md = fetched(name);
  if (md == nullptr) throw Error(std::string("Digest unavailable: ") + name);
  std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx(EVP_MD_CTX_new());
  Bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
  unsigned int len = 0;
  // The context is tested first, so a failed allocation never reaches OpenSSL. The buffer was
  // sized from the digest itself (32 or 20 bytes), and a different written length counts as
  // failure.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1 || len != out.size())
    throw Error(std::string("Digest failed: ") + name);
  return out;
}

constexpr size_t kHmacBlock = 64;
constexpr size_t kBlakeOut = 32;

// Must run before a Blake is built: libsodium takes the salt as a bare pointer and reads 16 bytes
// from it, whatever the view's length.
void checkSalt(ByteView salt) {
  if (salt.size() != kBlake2bSaltSize) throw Error("Invalid salt length");
}

// One object serves one message, since final() ends the state; the HMAC therefore builds a new one
// for each pass.
struct Blake {
  crypto_generichash_blake2b_state state{};
  explicit Blake(ByteView salt) {
    crypto_generichash_blake2b_init_salt_personal(&state, nullptr, 0, kBlakeOut, salt.data(),
                                                  nullptr);
  }
  ~Blake() { sodium_memzero(&state, sizeof state); }
  Blake(const Blake&) = delete;
  Blake& operator=(const Blake&) = delete;
  void update(ByteView data) {
    crypto_generichash_blake2b_update(&state, data.data(), data.size());
  }
  void final(uint8_t* out) { crypto_generichash_blake2b_final(&state, out, kBlakeOut); }
};

}  // namespace

Bytes sha256(ByteView data) {
  return digest("SHA256", data);
}
Bytes ripemd160(ByteView data) {
  return digest("RIPEMD160", data);
}
Bytes hash160(ByteView data) {
  return ripemd160(sha256(data));
}
Bytes hash256(ByteView data) {
  return sha256(sha256(data));
}
Bytes hashSha256(ByteView data) {
  return sha256(data);
}

Bytes blake2b256Salted(ByteView data, ByteView salt) {
  checkSalt(salt);
  Bytes out(kBlakeOut);
  Blake h(salt);
  h.update(data);
  h.final(out.data());
  return out;
}

void hmacBlake2b256(ByteView salt, ByteView key, std::initializer_list<ByteView> parts,
                    std::span<uint8_t, 32> out) {
  checkSalt(salt);
  std::array<uint8_t, kHmacBlock> block{};
  // A 32-byte key is copied and followed by 32 zero bytes, a 64-byte key fills the block, and a
  // 65-byte key becomes its 32-byte digest plus 32 zero bytes.
  if (key.size() > kHmacBlock) {
    Blake h(salt);
    h.update(key);
    h.final(block.data());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  std::array<uint8_t, kHmacBlock> pad{};
  std::array<uint8_t, kBlakeOut> inner{};

  for (size_t i = 0; i < kHmacBlock; ++i) pad[i] = block[i] ^ 0x36;
  {
    Blake h(salt);
    h.update(pad);
    for (ByteView part : parts) h.update(part);
    // The inner digest gets its own buffer, so `out` is first written after the key and all parts
    // have been read. That is what lets `out` alias them.
    h.final(inner.data());
  }
  for (size_t i = 0; i < kHmacBlock; ++i) pad[i] = block[i] ^ 0x5c;
  {
    Blake h(salt);
    h.update(pad);
    h.update(inner);
    h.final(out.data());
  }
  // The key here is the nonce generator's K: clear every derived copy.
  sodium_memzero(block.data(), block.size());
  sodium_memzero(pad.data(), pad.size());
  sodium_memzero(inner.data(), inner.size());
}

Bytes hmacBlake2b256(ByteView salt, ByteView key, std::initializer_list<ByteView> parts) {
  Bytes out(kBlakeOut);
  hmacBlake2b256(salt, key, parts, std::span<uint8_t, 32>(out.data(), 32));
  return out;
}

}  // namespace pellar::crypto
