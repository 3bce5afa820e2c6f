/*
 * Writes and reads the length prefix of a script push. encode takes the prefix size from
 * encodingLength and branches on it, while decode finds the size from the first byte. Neither
 * touches the pushed data, so checking that the data fits is left to the caller.
 */
#include "core/chain/push_data.h"

#include "core/chain/bytes_reader_writer.h"
#include "core/chain/opcodes.h"
#include "core/common/error.h"

namespace pellar::push_data {

int encodingLength(uint64_t n) {
  if (n < opcodes::OP_PUSHDATA1) return 1;
  if (n <= 0xFF) return 2;
  if (n <= 0xFFFF) return 3;
  return 5;
}

EncodedPushData encode(std::span<uint8_t> buffer, uint64_t n, size_t offset) {
  // encodingLength answers 5 for larger values too, and the four length bytes would silently lose
  // the high bits.
  if (n > 0xFFFFFFFF) throw Error("Push too large");
  const auto size = static_cast<size_t>(encodingLength(n));
  // Testing offset first keeps the subtraction from wrapping, and subtracting avoids overflow in
  // offset + size.
  if (offset > buffer.size() || size > buffer.size() - offset) throw RangeError();
  uint8_t* out = buffer.data() + offset;
  switch (size) {
    case 1:
      out[0] = static_cast<uint8_t>(n);
      break;
    case 2:
      out[0] = opcodes::OP_PUSHDATA1;
      out[1] = static_cast<uint8_t>(n);
      break;
    case 3:
      out[0] = opcodes::OP_PUSHDATA2;
      out[1] = static_cast<uint8_t>(n);
      out[2] = static_cast<uint8_t>(n >> 8);
      break;
    default:
      out[0] = opcodes::OP_PUSHDATA4;
      for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(n >> (8 * i));
      break;
  }
  return {size, buffer};
}

std::optional<DecodedPushData> decode(ByteView buffer, size_t offset) {
  if (offset >= buffer.size()) return std::nullopt;
  const uint8_t opcode = buffer[offset];
  size_t size = 1;
  if (opcode == opcodes::OP_PUSHDATA1)
    size = 2;
  else if (opcode == opcodes::OP_PUSHDATA2)
    size = 3;
  else if (opcode == opcodes::OP_PUSHDATA4)
    size = 5;
  if (size > buffer.size() - offset) return std::nullopt;
  if (size == 1) return DecodedPushData{opcode, 1};
  uint32_t number = 0;
  // Little-endian: OP_PUSHDATA2 followed by 2C 01 gives 0x2C + 0x100 = 300.
  for (size_t i = 1; i < size; ++i)
    number |= static_cast<uint32_t>(buffer[offset + i]) << (8 * (i - 1));
  return DecodedPushData{number, size};
}

}  // namespace pellar::push_data
