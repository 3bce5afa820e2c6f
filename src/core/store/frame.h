#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/common/bytes.h"
#include "core/store/key.h"
#include "core/store/record.h"
#include "core/store/value.h"

namespace pellar::store {

// CRC-32/ISO-HDLC (the one of zlib and PNG).
uint32_t crc32(ByteView bytes);

// The smallest frame: length, a key type byte with nothing else, checksum.
constexpr uint32_t kMinFrameLength = 8;

// Appends one frame: a put of `value` under `key`, or a deletion of `key` when `value` is
// nullptr. Returns the frame's length. Throws (leaving `out` as it was) when the key cannot
// be written, the value has a type without id, or the frame would not fit 32 bits.
uint32_t appendFrame(Bytes& out, const Key& key, const Value* value, const TypeRegistry& registry);

// Whether `frame` is one whole frame by its length field, of a put under `key`. The checksum
// is not read.
bool isFrameOf(ByteView frame, const Key& key);

// One frame read from a file.
struct Frame {
  Key key;
  std::optional<Value> value;  // none: a deletion
  uint32_t length = 0;
};

// The outcome of looking at the bytes at one offset.
enum class FrameCheck {
  ok,       // a whole frame with a matching checksum
  damaged,  // too short, a bad length, cut off, or a checksum mismatch: loading stops here
};

// Checks the frame at the start of `bytes` and reports its length through `length`.
FrameCheck checkFrame(ByteView bytes, uint32_t& length);

// Decodes a checked frame of `length` bytes. Throws "Unsupported key type. Frame might be
// corrupted.", "Not enough bytes available." or the unknown-type message. Bytes left between
// the value and the checksum are ignored.
Frame decodeFrame(ByteView frame, const TypeRegistry& registry);

}  // namespace pellar::store
