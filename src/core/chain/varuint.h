#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/common/bytes.h"

// The variable-length integer of the transaction format (compact size):
//   0..252            one byte
//   253..65535        0xFD + 2 bytes little-endian
//   65536..2^32-1     0xFE + 4 bytes little-endian
//   above             0xFF + 8 bytes little-endian
// Values are limited to 0..2^53-1, the range the writer accepts.
namespace pellar::varuint {

inline constexpr int64_t kMax = (int64_t{1} << 53) - 1;

// 1, 3, 5 or 9; throws Error("Expected UInt53") unless 0 <= n <= 2^53 - 1.
int encodingLength(int64_t n);

// Writes n at offset and returns the number of bytes written. Throws Error("Expected UInt53")
// as above, and RangeError when the encoding does not fit (nothing is written then).
size_t encode(int64_t n, std::span<uint8_t> buffer, size_t offset = 0);

// The encoding of n on its own.
Bytes encode(int64_t n);

struct DecodedVarUint {
  uint64_t value;
  size_t size;  // bytes read: 1, 3, 5 or 9
};

// Reads a compact size at offset; none when it runs past the end of the buffer.
std::optional<DecodedVarUint> decode(ByteView buffer, size_t offset = 0);

}  // namespace pellar::varuint
