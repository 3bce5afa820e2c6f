/*
 * Moves integers and byte runs through a buffer at a cursor, little-endian. Each operation checks
 * the space it needs before it moves the cursor, which is what lets a failed call leave its state
 * unchanged.
 */
#include "core/chain/bytes_reader_writer.h"

#include <algorithm>

#include "core/chain/varuint.h"

namespace pellar {

void BytesReaderWriter::need(size_t size) const {
  // The offset is compared first because the constructor takes any value and the unsigned
  // subtraction would wrap. Comparing with the difference also avoids an overflow in offset_ +
  // size.
  if (offset_ > buffer_.size() || size > buffer_.size() - offset_) throw RangeError();
}

void BytesReaderWriter::writeUInt8(uint8_t value) {
  need(1);
  buffer_[offset_++] = value;
}

void BytesReaderWriter::writeUInt32(uint32_t value) {
  need(4);
  // 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) buffer_[offset_++] = static_cast<uint8_t>(value >> (8 * i));
}

void BytesReaderWriter::writeUInt64(uint64_t value) {
  // Asks for all eight bytes up front; otherwise the first half could be written before the second
  // failed.
  need(8);
  writeUInt32(static_cast<uint32_t>(value));
  writeUInt32(static_cast<uint32_t>(value >> 32));
}

void BytesReaderWriter::writeVarInt(int64_t value) {
  need(static_cast<size_t>(varuint::encodingLength(value)));
  offset_ += varuint::encode(value, buffer_, offset_);
}

void BytesReaderWriter::writeSlice(ByteView bytes) {
  need(bytes.size());
  std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
  offset_ += bytes.size();
}

void BytesReader::need(size_t size) const {
  if (size > remaining()) throw RangeError();
}

uint8_t BytesReader::readUInt8() {
  need(1);
  return buffer_[offset_++];
}

uint32_t BytesReader::readUInt32() {
  need(4);
  uint32_t value = 0;
  // The cast comes before the shift so that a byte of 0x80 or more does not reach the sign bit of
  // an int.
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(buffer_[offset_++]) << (8 * i);
  return value;
}

uint64_t BytesReader::readUInt64() {
  need(8);
  // Two statements fix the order of the reads, which operands of one expression would not.
  uint64_t low = readUInt32();
  uint64_t high = readUInt32();
  return low | high << 32;
}

uint64_t BytesReader::readVarInt() {
  auto decoded = varuint::decode(buffer_, offset_);
  if (!decoded) throw RangeError();
  offset_ += decoded->size;
  return decoded->value;
}

Bytes BytesReader::readSlice(size_t size) {
  need(size);
  auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(offset_);
  Bytes out(first, first + static_cast<std::ptrdiff_t>(size));
  offset_ += size;
  return out;
}

}  // namespace pellar
