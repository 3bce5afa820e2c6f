#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/bytes.h"

namespace pellar {

// A decoded wallet-import-format key. The key bytes are cleared when the value dies.
struct WIF {
  uint8_t version = 0;
  Bytes privateKey;
  bool compressed = true;

  ~WIF();
};

namespace wif {

// base58check-decodes the text (pellar::Error on a bad character or checksum) and applies
// decodeRaw.
WIF decode(std::string_view text);

// 33 bytes: version, 32 key bytes, uncompressed. 34 bytes: the same followed by 0x01,
// compressed. Throws Error("Invalid compression flag") when byte 33 is not 0x01 and
// Error("Invalid WIF length") for any other length.
WIF decodeRaw(ByteView bytes);

// version || privateKey [|| 0x01 when compressed]; throws Error("Invalid privateKey length")
// unless the key is 32 bytes.
Bytes encodeRaw(uint8_t version, ByteView privateKey, bool compressed);

// base58check of encodeRaw.
std::string encode(const WIF& value);

}  // namespace wif
}  // namespace pellar
