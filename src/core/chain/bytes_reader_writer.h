#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/common/bytes.h"
#include "core/common/error.h"

namespace pellar {

// A read or write that would pass the end of its buffer.
class RangeError : public Error {
 public:
  RangeError() : Error("Index out of range") {}
};

// Write cursor over a buffer the caller owns and has sized; integers are little-endian.
// A write that does not fit throws RangeError before touching the buffer, so the bytes
// written so far stay as they are.
class BytesReaderWriter {
 public:
  explicit BytesReaderWriter(std::span<uint8_t> buffer, size_t offset = 0)
      : buffer_(buffer), offset_(offset) {}

  size_t offset() const { return offset_; }

  void writeUInt8(uint8_t value);
  void writeUInt32(uint32_t value);
  // Low 32 bits first, then the high 32 bits.
  void writeUInt64(uint64_t value);
  // Compact size of the transaction format (see varuint.h); throws Error("Expected UInt53")
  // for a negative value or one above 2^53 - 1.
  void writeVarInt(int64_t value);
  void writeSlice(ByteView bytes);

 private:
  void need(size_t size) const;

  std::span<uint8_t> buffer_;
  size_t offset_;
};

// Read cursor over borrowed bytes, the inverse of BytesReaderWriter. A read past the end
// throws RangeError and leaves the cursor where it was.
class BytesReader {
 public:
  explicit BytesReader(ByteView buffer, size_t offset = 0) : buffer_(buffer), offset_(offset) {}

  size_t offset() const { return offset_; }
  size_t remaining() const { return offset_ < buffer_.size() ? buffer_.size() - offset_ : 0; }

  uint8_t readUInt8();
  uint32_t readUInt32();
  uint64_t readUInt64();
  // Compact size in any of its widths; callers that need the shortest form compare the
  // bytes read with varuint::encodingLength of the value.
  uint64_t readVarInt();
  Bytes readSlice(size_t size);

 private:
  void need(size_t size) const;

  ByteView buffer_;
  size_t offset_;
};

}  // namespace pellar
