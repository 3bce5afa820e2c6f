/*
 * Derives keys from passwords, seals and opens texts with them, and makes and checks password
 * verifiers, using libsodium. deriveVaultKey turns a password and salt text into the VaultKey that
 * sealText and openText share, and a text opens only under the key that sealed it. The verifier
 * functions are a separate path that never touches a VaultKey. The deriving, sealing, opening and
 * verifier functions each call ensureSodium before they use the library.
 */
#include "wallet/security/cipher.h"

#include <sodium.h>

#include "core/common/error.h"
#include "core/crypto/base64.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "core/crypto/random.h"

namespace pellar::security {

namespace {

void ensureSodium() {
  // Runs once, even with concurrent first calls. sodium_init gives 0 on success and 1 if it was
  // already initialised, so both count as ready; a failure is remembered and every later call
  // throws.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw Error("The cryptography library could not be initialised");
}

}  // namespace

VaultKey::VaultKey() = default;
VaultKey::~VaultKey() {
  sodium_memzero(bytes_.data(), bytes_.size());
}
// Moving an array only copies it, so the source has to be wiped explicitly.
VaultKey::VaultKey(VaultKey&& other) noexcept : bytes_(other.bytes_) {
  sodium_memzero(other.bytes_.data(), other.bytes_.size());
}
VaultKey& VaultKey::operator=(VaultKey&& other) noexcept {
  // Without this check, assigning a key to itself would wipe it.
  if (this != &other) {
    bytes_ = other.bytes_;
    sodium_memzero(other.bytes_.data(), other.bytes_.size());
  }
  return *this;
}

VaultKey deriveVaultKey(std::string_view password, std::string_view salt) {
  ensureSodium();
  // Argon2 takes exactly 16 bytes of salt; the salt text has any length.
  std::array<uint8_t, crypto_pwhash_SALTBYTES> argonSalt{};
  // An unkeyed hash shortens the salt text to the needed size; the same text always gives the same
  // 16 bytes, so the key can be derived again.
  crypto_generichash(argonSalt.data(), argonSalt.size(),
                     reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), nullptr, 0);
  VaultKey key;
  // The limits and the algorithm are part of the result: with other values the same password gives
  // another key, and texts sealed earlier no longer open.
  if (crypto_pwhash(key.data(), VaultKey::size(), password.data(), password.size(),
                    argonSalt.data(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                    crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw Error("The password key could not be derived");
  }
  return key;
}

std::string sealText(const VaultKey& key, std::string_view plain) {
  ensureSodium();
  // The overhead is 1 + 24 + 16 = 41 bytes, so a text of 5 bytes takes 46 before Base64.
  Bytes out(kCipherOverhead + plain.size());
  out[0] = kCipherVersion;
  uint8_t* nonce = out.data() + 1;
  // Must be filled anew for each text: repeating a nonce under the same key would break the
  // encryption's secrecy.
  random::fill(std::span<uint8_t>(nonce, kNonceBytes));
  unsigned long long sealedLength = 0;
  // The version byte is authenticated with the text, so it cannot be changed unseen.
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + 1 + kNonceBytes, &sealedLength,
                                             reinterpret_cast<const unsigned char*>(plain.data()),
                                             plain.size(), out.data(), 1, nullptr, nonce,
                                             key.data());
  out.resize(1 + kNonceBytes + sealedLength);
  return base64::encode(out);
}

std::optional<std::string> openText(const VaultKey& key, std::string_view cipherText) {
  ensureSodium();
  Bytes raw;
  try {
    raw = base64::decode(cipherText);
  } catch (const Error&) {
    return std::nullopt;
  }
  const size_t rawLength = raw.size();
  // The length is tested first, so the version byte exists and the subtractions below cannot wrap.
  // Exactly 41 bytes is valid and opens to an empty text, which differs from none.
  if (rawLength < kCipherOverhead || raw[0] != kCipherVersion) return std::nullopt;
  std::string plain(rawLength - kCipherOverhead, '\0');
  unsigned long long plainLength = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(plain.data()), &plainLength, nullptr,
          raw.data() + 1 + kNonceBytes, rawLength - 1 - kNonceBytes, raw.data(), 1, raw.data() + 1,
          key.data()) != 0) {
    return std::nullopt;
  }
  plain.resize(plainLength);
  return plain;
}

std::string passwordVerifier(std::string_view password) {
  ensureSodium();
  char out[crypto_pwhash_STRBYTES];
  // The library draws a random salt for each call, so the same password gives a different string
  // every time; compare with verifierMatches, never by equality.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw Error("The password could not be hashed");
  }
  return std::string(out);
}

bool verifierMatches(std::string_view verifier, std::string_view password) {
  ensureSodium();
  // The library reads a NUL-terminated string of bounded length.
  if (verifier.empty() || verifier.size() >= crypto_pwhash_STRBYTES ||
      verifier.find('\0') != std::string_view::npos) {
    // An embedded NUL is refused because the library would stop reading there and could accept a
    // valid verifier with other bytes after it.
    return false;
  }
  const std::string terminated(verifier);
  return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

void wipe(std::string& secret) {
  // The string keeps its length and holds zero bytes afterwards; it does not become empty.
  sodium_memzero(secret.data(), secret.size());
}

std::string sha256Hex(std::string_view bytes) {
  return hex::encode(
      crypto::sha256(ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

Bytes secureRandomBytes(size_t count) {
  return random::bytes(count);
}

}  // namespace pellar::security
