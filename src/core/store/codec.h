#pragma once

#include <cstdint>
#include <string_view>

#include "core/common/bytes.h"
#include "core/store/record.h"
#include "core/store/value.h"

namespace pellar::store {

// Value type ids of the file format.
enum class TypeId : uint8_t {
  null = 0,
  integer = 1,
  double_ = 2,
  boolean = 3,
  string = 4,
  bytes = 5,
  intList = 6,
  doubleList = 7,
  boolList = 8,
  stringList = 9,
  list = 10,
  map = 11,
  recordRefList = 12,
  localDateTime = 16,
  bigInt = 17,
  dateTime = 18,
  recordBase = 32,
};

// Deepest nesting of lists, maps and records that is read or written. Deeper values would
// exhaust the stack while they are decoded or destroyed.
constexpr int kMaxValueDepth = 512;

// Appends the type id and payload of `value`. Throws "Cannot write, unknown type: ..." for a
// record of an unregistered type; `out` may then hold a partial value.
void encodeValue(const Value& value, const TypeRegistry& registry, Bytes& out);
Bytes encodeValue(const Value& value, const TypeRegistry& registry);

// The pieces of encodeValue's output, for records that write their fields without building
// them (Record::encodeFields). Each appends what encodeValue appends for that value, and
// throws where it throws.
namespace encoding {
void null(Bytes& out);
void boolean(bool v, Bytes& out);
void integer(int64_t v, Bytes& out);
void real(double v, Bytes& out);
void string(std::string_view v, Bytes& out);
void bytes(ByteView v, Bytes& out);
// A list's or a map's head: `count` values, or `count` keys each followed by its value, follow.
void listHead(size_t count, Bytes& out);
void mapHead(size_t count, Bytes& out);
// A record's field count, and the index in front of each field's value.
void fieldCount(size_t count, Bytes& out);
void fieldIndex(uint8_t index, Bytes& out);
// A record value at `depth`.
void record(const Record& r, const TypeRegistry& registry, Bytes& out, int depth);
// Throws as encodeValue does for a value nested deeper than kMaxValueDepth.
void checkDepth(int depth);
}  // namespace encoding

// Reads little-endian fields within [pos, end); running past the end throws
// "Not enough bytes available.".
class ByteReader {
 public:
  ByteReader(const uint8_t* begin, const uint8_t* end) : p_(begin), end_(end) {}
  explicit ByteReader(ByteView bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  size_t remaining() const { return static_cast<size_t>(end_ - p_); }
  bool atEnd() const { return p_ == end_; }
  const uint8_t* position() const { return p_; }
  void need(size_t n) const;
  uint8_t u8();
  uint32_t u32();
  double f64();
  const uint8_t* take(size_t n);

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Reads one complete value (type id and payload). Unknown type ids, unregistered record types
// and overruns fail with the store's messages; a record is built by its adapter.
Value decodeValue(ByteReader& in, const TypeRegistry& registry);
Value decodeValue(ByteView bytes, const TypeRegistry& registry);

// An integer stored as a double reads back truncated toward zero; doubles outside the 64-bit
// range saturate and NaN reads as 0.
int64_t doubleToInt(double d);

}  // namespace pellar::store
