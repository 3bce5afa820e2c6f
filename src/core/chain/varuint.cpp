/*
 * Converts integers to and from a form whose first byte is either the value itself or a tag for
 * the width that follows. encodingLength checks the range and picks the size; the span version of
 * encode chooses its tag from that size, and the allocating version sizes its buffer with it.
 * decode reports a short buffer as an empty result instead of throwing.
 */
#include "core/chain/varuint.h"

#include "core/chain/bytes_reader_writer.h"
#include "core/common/error.h"

namespace pellar::varuint {

int encodingLength(int64_t n) {
  if (n < 0 || n > kMax) throw Error("Expected UInt53");
  if (n < 0xFD) return 1;
  if (n <= 0xFFFF) return 3;
  if (n <= 0xFFFFFFFF) return 5;
  return 9;
}

size_t encode(int64_t n, std::span<uint8_t> buffer, size_t offset) {
  const int length = encodingLength(n);
  if (offset > buffer.size() || static_cast<size_t>(length) > buffer.size() - offset)
    throw RangeError();
  const auto value = static_cast<uint64_t>(n);
  uint8_t* out = buffer.data() + offset;
  int width = 0;
  switch (length) {
    case 1:
      out[0] = static_cast<uint8_t>(value);
      return 1;
    case 3:
      out[0] = 0xFD;
      width = 2;
      break;
    case 5:
      out[0] = 0xFE;
      width = 4;
      break;
    default:
      out[0] = 0xFF;
      width = 8;
      break;
  }
  // Lowest byte first: 515 is 0x0203, so it is stored as FD 03 02.
  for (int i = 0; i < width; ++i) out[1 + i] = static_cast<uint8_t>(value >> (8 * i));
  return static_cast<size_t>(length);
}

Bytes encode(int64_t n) {
  Bytes out(static_cast<size_t>(encodingLength(n)));
  encode(n, out, 0);
  return out;
}

std::optional<DecodedVarUint> decode(ByteView buffer, size_t offset) {
  if (offset >= buffer.size()) return std::nullopt;
  const uint8_t first = buffer[offset];
  size_t width = 0;
  if (first < 0xFD) return DecodedVarUint{first, 1};
  if (first == 0xFD)
    width = 2;
  else if (first == 0xFE)
    width = 4;
  else
    width = 8;
  // offset is below the size here, so the subtraction cannot wrap, whereas adding offset and width
  // could.
  if (width > buffer.size() - offset - 1) return std::nullopt;
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i)
    value |= static_cast<uint64_t>(buffer[offset + 1 + i]) << (8 * i);
  return DecodedVarUint{value, 1 + width};
}

}  // namespace pellar::varuint
