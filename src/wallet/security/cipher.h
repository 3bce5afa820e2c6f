#pragma once

// The cryptography of the password and the key vault, as plain functions on UTF-8 text.
//
// Password entry: an Argon2id verifier string (salted, self-describing) rather than a bare
// hash, so a copied credential store does not give the password away cheaply.
// Key ciphertext: XChaCha20-Poly1305 under a key derived with Argon2id from the password and
// the stored salt text; each encryption takes a fresh random nonce, and a wrong password or
// a changed byte fails authentication.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/bytes.h"

namespace pellar::security {

// Layout of a stored ciphertext before Base64: version byte, nonce, sealed text (with tag).
inline constexpr uint8_t kCipherVersion = 1;
inline constexpr size_t kNonceBytes = 24;
inline constexpr size_t kTagBytes = 16;
inline constexpr size_t kCipherOverhead = 1 + kNonceBytes + kTagBytes;

// A 32-byte key that is wiped when it goes away. Move-only.
class VaultKey {
 public:
  VaultKey();
  ~VaultKey();
  VaultKey(VaultKey&& other) noexcept;
  VaultKey& operator=(VaultKey&& other) noexcept;
  VaultKey(const VaultKey&) = delete;
  VaultKey& operator=(const VaultKey&) = delete;

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  static constexpr size_t size() { return 32; }

 private:
  std::array<uint8_t, 32> bytes_{};
};

// The key for a password and a salt text (both UTF-8). Slow on purpose (Argon2id,
// interactive limits); derive it once per action. Throws pellar::Error when the derivation
// cannot run (out of memory).
VaultKey deriveVaultKey(std::string_view password, std::string_view salt);

// Base64 of version, fresh nonce and the sealed text.
std::string sealText(const VaultKey& key, std::string_view plain);
// The text sealed by sealText, or none when the input is not such a ciphertext or does not
// authenticate under `key` (a wrong password).
std::optional<std::string> openText(const VaultKey& key, std::string_view cipherText);

// The Argon2id verifier string of a password (interactive limits).
std::string passwordVerifier(std::string_view password);
// Whether `password` matches a verifier; false for anything that is not a verifier.
bool verifierMatches(std::string_view verifier, std::string_view password);

// Overwrites a secret's bytes in place (in a way the compiler keeps), before its buffer goes.
void wipe(std::string& secret);

// A secret's bytes (a password, a salt, a key text) that are wiped when they go away. It reads
// as a string_view, and a temporary lives to the end of the call it is passed to. It is neither
// copied nor moved, so it leaves no unwiped copy behind.
class SecretText {
 public:
  SecretText(const char* data, size_t size) : text_(data, size) {}
  ~SecretText() { wipe(text_); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  operator std::string_view() const { return text_; }  // NOLINT(google-explicit-constructor)
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// Bytes from the operating system's secure random source.
Bytes secureRandomBytes(size_t count);

}  // namespace pellar::security
