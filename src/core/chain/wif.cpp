/*
 * Converts between WIF text and the raw layout of version, key and optional compression marker,
 * with base58check as the text layer. Both directions pass through a temporary buffer that holds
 * the key in the clear, so decode and encode wipe it after use.
 */
#include "core/chain/wif.h"

#include <sodium.h>

#include "core/common/error.h"
#include "core/crypto/base58.h"

namespace pellar {

// The destructor body runs before the vector frees its storage, so the key bytes are still there
// to clear.
WIF::~WIF() {
  sodium_memzero(privateKey.data(), privateKey.size());
}

namespace wif {

WIF decode(std::string_view text) {
  Bytes payload = base58check::decode(text);
  try {
    WIF out = decodeRaw(payload);
    sodium_memzero(payload.data(), payload.size());
    return out;
  } catch (...) {
    // A payload that decodeRaw rejects may still contain key bytes, so it is wiped before the same
    // exception travels on.
    sodium_memzero(payload.data(), payload.size());
    throw;
  }
}

WIF decodeRaw(ByteView bytes) {
  if (bytes.size() == 33) return WIF{bytes[0], Bytes(bytes.begin() + 1, bytes.end()), false};
  if (bytes.size() == 34) {
    if (bytes[33] != 0x01) throw Error("Invalid compression flag");
    return WIF{bytes[0], Bytes(bytes.begin() + 1, bytes.begin() + 33), true};
  }
  throw Error("Invalid WIF length");
}

Bytes encodeRaw(uint8_t version, ByteView privateKey, bool compressed) {
  if (privateKey.size() != 32) throw Error("Invalid privateKey length");
  Bytes out;
  out.reserve(34);
  out.push_back(version);
  out.insert(out.end(), privateKey.begin(), privateKey.end());
  if (compressed) out.push_back(0x01);
  return out;
}

std::string encode(const WIF& value) {
  Bytes raw = encodeRaw(value.version, value.privateKey, value.compressed);
  std::string text = base58check::encode(raw);
  sodium_memzero(raw.data(), raw.size());
  return text;
}

}  // namespace wif
}  // namespace pellar
