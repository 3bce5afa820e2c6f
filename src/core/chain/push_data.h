#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/common/bytes.h"

// The prefix in front of the data of a script push of n bytes:
//   0..75          one byte n
//   76..255        OP_PUSHDATA1, n (1 byte)
//   256..65535     OP_PUSHDATA2, n (2 bytes little-endian)
//   larger         OP_PUSHDATA4, n (4 bytes little-endian)
namespace pellar::push_data {

struct EncodedPushData {
  size_t size;                // bytes of prefix written
  std::span<uint8_t> buffer;  // the buffer written into
};

struct DecodedPushData {
  uint32_t number;  // bytes of data that follow the prefix
  size_t size;      // bytes of the prefix: 1, 2, 3 or 5
};

// 1, 2, 3 or 5.
int encodingLength(uint64_t n);

// Writes the prefix for a push of n bytes at offset. Throws RangeError when it does not fit
// and Error("Push too large") for n above 2^32 - 1.
EncodedPushData encode(std::span<uint8_t> buffer, uint64_t n, size_t offset = 0);

// Reads the prefix at offset; none when the prefix itself runs past the end of the buffer.
// An opcode of 0x4F or above reads as a push of that many bytes; callers look at pushes only.
std::optional<DecodedPushData> decode(ByteView buffer, size_t offset = 0);

}  // namespace pellar::push_data
