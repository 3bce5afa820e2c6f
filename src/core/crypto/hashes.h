#pragma once

#include <span>

#include "core/common/bytes.h"

namespace pellar::crypto {

// SHA-256 (32 bytes).
Bytes sha256(ByteView data);
// RIPEMD-160 (20 bytes).
Bytes ripemd160(ByteView data);
// RIPEMD-160 of SHA-256 (20 bytes): the digest inside addresses.
Bytes hash160(ByteView data);
// SHA-256 of SHA-256 (32 bytes): transaction ids, signature hashes, base58check checksums.
Bytes hash256(ByteView data);
// SHA-256 (32 bytes), under the name the wallet operations use for the Electrum script hash.
Bytes hashSha256(ByteView data);

// Length of the salt in BLAKE2b's parameter block.
inline constexpr size_t kBlake2bSaltSize = 16;

// Unkeyed BLAKE2b with a 32-byte digest and `salt` (exactly 16 bytes, else
// Error("Invalid salt length")) in the parameter block; no personalisation.
Bytes blake2b256Salted(ByteView data, ByteView salt);

// HMAC (RFC 2104) over salted BLAKE2b-256 with a block length of 64 bytes rather than
// BLAKE2b's native 128: the keyed hash that drives the signing nonce. A key longer than
// 64 bytes is hashed first, as RFC 2104 says. The message is the concatenation of `parts`.
Bytes hmacBlake2b256(ByteView salt, ByteView key, std::initializer_list<ByteView> parts);
// The same, written into a 32-byte buffer (which may alias the key or a part).
void hmacBlake2b256(ByteView salt, ByteView key, std::initializer_list<ByteView> parts,
                    std::span<uint8_t, 32> out);
inline Bytes hmacBlake2b256(ByteView salt, ByteView key, ByteView message) {
  return hmacBlake2b256(salt, key, {message});
}

}  // namespace pellar::crypto
