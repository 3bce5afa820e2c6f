/*
 * Checks the cursor-based writer and reader over a fixed-size buffer. The first test writes one
 * value of each kind, compares the raw bytes, then reads them back in the same order. The other
 * two run past the end and require that a refused call leaves both cursor and bytes as they were,
 * so the caller can go on with a smaller access.
 */
#include "core/chain/bytes_reader_writer.h"

#include <gtest/gtest.h>

#include "core/crypto/hex.h"

namespace pellar {
namespace {

TEST(BytesReaderWriter, WritesLittleEndianAndAdvances) {
  // One term per write below. The 3 is for the varint: 253 is the first value that no longer fits
  // in a single byte, so it becomes the marker fd and two little-endian bytes.
  Bytes buffer(1 + 4 + 8 + 3 + 2);
  BytesReaderWriter writer(buffer);
  writer.writeUInt8(0xAB);
  writer.writeUInt32(0x01020304);
  writer.writeUInt64(5'000'000'000);
  writer.writeVarInt(253);
  writer.writeSlice(Bytes{0xCA, 0xFE});
  EXPECT_EQ(writer.offset(), buffer.size());
  EXPECT_EQ(hex::encode(buffer),
            "ab"
            "04030201"
            "00f2052a01000000"
            "fdfd00"
            "cafe");

  BytesReader reader(buffer);
  EXPECT_EQ(reader.readUInt8(), 0xAB);
  EXPECT_EQ(reader.readUInt32(), 0x01020304u);
  EXPECT_EQ(reader.readUInt64(), 5'000'000'000u);
  EXPECT_EQ(reader.readVarInt(), 253u);
  EXPECT_EQ(reader.readSlice(2), (Bytes{0xCA, 0xFE}));
  EXPECT_EQ(reader.remaining(), 0u);
}

TEST(BytesReaderWriter, WritePastTheEndKeepsWhatWasWritten) {
  Bytes buffer(6, 0x00);
  BytesReaderWriter writer(buffer);
  writer.writeUInt32(0xFFFFFFFF);
  // Two bytes are left, and each of these four writes needs more: 4, 3, 5 (marker plus four bytes)
  // and 8.
  EXPECT_THROW(writer.writeUInt32(0x11111111), RangeError);
  EXPECT_THROW(writer.writeSlice(Bytes{1, 2, 3}), RangeError);
  EXPECT_THROW(writer.writeVarInt(0x10000), RangeError);
  EXPECT_THROW(writer.writeUInt64(1), RangeError);
  EXPECT_EQ(writer.offset(), 4u);
  // The zero tail proves that no refused write stored part of its value.
  EXPECT_EQ(hex::encode(buffer), "ffffffff0000");
  writer.writeUInt8(1);
  writer.writeUInt8(2);
  EXPECT_THROW(writer.writeUInt8(3), RangeError);
  EXPECT_EQ(hex::encode(buffer), "ffffffff0102");
}

TEST(BytesReaderWriter, ReadPastTheEndLeavesTheCursor) {
  const Bytes buffer = hex::decode("0102fe01");
  BytesReader reader(buffer);
  EXPECT_EQ(reader.readUInt8(), 1);
  EXPECT_THROW(reader.readUInt32(), RangeError);
  EXPECT_THROW(reader.readSlice(5), RangeError);
  EXPECT_EQ(reader.offset(), 1u);
  EXPECT_EQ(reader.readUInt8(), 2);
  EXPECT_THROW(reader.readVarInt(), RangeError);  // fe needs four more bytes
  // The marker fe had to be read to learn the length, yet the cursor is back in front of it.
  EXPECT_EQ(reader.offset(), 2u);
  EXPECT_THROW(reader.readUInt64(), RangeError);
}

}  // namespace
}  // namespace pellar
