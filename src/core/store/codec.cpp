/*
 * Turns values into bytes and bytes back into values. Each value is written as one type id byte
 * followed by its payload, with numbers least significant byte first. Writing goes through
 * encode(), which calls itself for the parts of lists, maps and records; reading goes through
 * decode(), or skip() for record fields kept encoded, and both take their bytes from a ByteReader
 * that checks every length. A depth counter travels down each recursion and bounds it. The
 * functions in the encoding namespace write the same pieces one at a time, so what they emit must
 * match what decode() and skip() expect.
 */
#include "core/store/codec.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/common/error.h"

namespace pellar::store {

namespace {

// Only mixed byte orders are refused: the shifts below produce the same bytes on both accepted
// kinds of machine.
static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

// Least significant byte first: 258 is written as 02 01 00 00.
void putU32(Bytes& out, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  out.insert(out.end(), b, b + 4);
}

void putF64(Bytes& out, double d) {
  uint64_t bits = std::bit_cast<uint64_t>(d);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
  out.insert(out.end(), b, b + 8);
}

// Counts take four bytes in the format. Without this check 4294967296 elements would be written as
// a count of 0, and the reader would take the elements for the next value.
uint32_t count32(size_t n) {
  if (n > std::numeric_limits<uint32_t>::max())
    throw Error("Cannot write, a value has more than 4294967295 elements or bytes.");
  return static_cast<uint32_t>(n);
}

// The data must not lie inside out, since the insert may move the buffer it would be reading from.
void putBytes(Bytes& out, const void* data, size_t n) {
  putU32(out, count32(n));
  auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + n);
}

void putId(Bytes& out, TypeId id) {
  out.push_back(static_cast<uint8_t>(id));
}

[[noreturn]] void tooDeep(const char* what) {
  throw Error(std::string("Cannot ") + what + ", values are nested deeper than " +
              std::to_string(kMaxValueDepth) + " levels.");
}

void encode(const Value& value, const TypeRegistry& registry, Bytes& out, int depth);

// Writes the record's id byte, then its field count and fields. The type id is shifted by
// recordBase so that one byte tells a record from the built-in types.
void encodeRecord(const Record& r, const TypeRegistry& registry, Bytes& out, int depth) {
  auto id = registry.idOf(r);
  if (!id)
    throw Error("Cannot write, unknown type: " + std::string(r.typeName()) +
                ". Did you forget to register an adapter?");
  out.push_back(static_cast<uint8_t>(static_cast<int>(TypeId::recordBase) + *id));
  // True means the record has written its own field count and fields. On false it must have
  // appended nothing, because the count written next has to follow the id byte directly.
  if (r.encodeFields(out, registry, depth)) return;
  FieldList fields = r.toFields();
  if (fields.size() > 255) throw Error("Cannot write, a record has more than 255 fields.");
  out.push_back(static_cast<uint8_t>(fields.size()));
  for (const auto& [index, v] : fields) {
    out.push_back(index);
    encode(v, registry, out, depth + 1);
  }
}

// Has one overload for each kind of value, chosen by std::visit in encode(). The depth is that of
// the value being written; its elements are encoded at depth + 1.
struct Encoder {
  const TypeRegistry& registry;
  Bytes& out;
  int depth;

  void operator()(std::monostate) { putId(out, TypeId::null); }
  // Integers are stored as doubles, exact up to 2^53 in size; the id makes them read back as
  // integers. The largest int64_t rounds up to 2^63 here, and doubleToInt() saturates it back to
  // the same number.
  void operator()(int64_t v) {
    putId(out, TypeId::integer);
    putF64(out, static_cast<double>(v));
  }
  void operator()(double v) {
    putId(out, TypeId::double_);
    putF64(out, v);
  }
  void operator()(bool v) {
    putId(out, TypeId::boolean);
    out.push_back(v ? 1 : 0);
  }
  void operator()(const std::string& v) {
    putId(out, TypeId::string);
    putBytes(out, v.data(), v.size());
  }
  void operator()(const Bytes& v) {
    putId(out, TypeId::bytes);
    putBytes(out, v.data(), v.size());
  }
  // The elements carry no type ids of their own: three integers take 1 + 4 + 24 = 29 bytes.
  void operator()(const IntList& v) {
    putId(out, TypeId::intList);
    putU32(out, count32(v.size()));
    for (int64_t i : v) putF64(out, static_cast<double>(i));
  }
  void operator()(const DoubleList& v) {
    putId(out, TypeId::doubleList);
    putU32(out, count32(v.size()));
    for (double d : v) putF64(out, d);
  }
  void operator()(const BoolList& v) {
    putId(out, TypeId::boolList);
    putU32(out, count32(v.items.size()));
    for (bool b : v.items) out.push_back(b ? 1 : 0);
  }
  void operator()(const StringList& v) {
    putId(out, TypeId::stringList);
    putU32(out, count32(v.size()));
    for (const auto& s : v) putBytes(out, s.data(), s.size());
  }
  void operator()(const List& v) {
    putId(out, TypeId::list);
    putU32(out, count32(v.size()));
    for (const auto& e : v) encode(e, registry, out, depth + 1);
  }
  // Keys are full values with their own type ids, and pairs keep the order they have in the map.
  void operator()(const Map& v) {
    putId(out, TypeId::map);
    putU32(out, count32(v.size()));
    for (const auto& [k, e] : v) {
      encode(k, registry, out, depth + 1);
      encode(e, registry, out, depth + 1);
    }
  }
  void operator()(const DateTime& v) {
    putId(out, TypeId::dateTime);
    putF64(out, static_cast<double>(v.milliseconds));
    out.push_back(v.utc ? 1 : 0);
  }
  void operator()(const BigInt& v) {
    // Checked before the id is written, because the length has only one byte.
    if (v.decimal.size() > 255)
      throw Error("Cannot write, a big integer has more than 255 digits.");
    putId(out, TypeId::bigInt);
    out.push_back(static_cast<uint8_t>(v.decimal.size()));
    out.insert(out.end(), v.decimal.begin(), v.decimal.end());
  }
  // An empty pointer is written as a plain null, so it reads back as a null value and not as a
  // record.
  void operator()(const RecordPtr& r) {
    if (!r) {
      putId(out, TypeId::null);
      return;
    }
    encodeRecord(*r, registry, out, depth);
  }
};

void encode(const Value& value, const TypeRegistry& registry, Bytes& out, int depth) {
  if (depth > kMaxValueDepth) tooDeep("write");
  std::visit(Encoder{registry, out, depth}, value.storage());
}

std::string readString(ByteReader& in) {
  uint32_t n = in.u32();
  const uint8_t* p = in.take(n);
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Steps over one value as decode() reads it, with the same checks and errors, building
// nothing: for the fields a record type keeps encoded. A record inside is walked, not read.
void skip(ByteReader& in, const TypeRegistry& registry, int depth) {
  if (depth > kMaxValueDepth) tooDeep("read");
  const uint8_t id = in.u8();
  switch (id) {
    case static_cast<uint8_t>(TypeId::null):
      return;
    case static_cast<uint8_t>(TypeId::integer):
    case static_cast<uint8_t>(TypeId::double_):
    // The encoder here writes no value with this id; it is still read, as a time that is not UTC.
    case static_cast<uint8_t>(TypeId::localDateTime):
      in.take(8);
      return;
    case static_cast<uint8_t>(TypeId::boolean):
      in.take(1);
      return;
    case static_cast<uint8_t>(TypeId::string):
    case static_cast<uint8_t>(TypeId::bytes):
    case static_cast<uint8_t>(TypeId::boolList):
      // For these three the count is also the payload's size in bytes, as each boolean takes one
      // byte.
      in.take(in.u32());
      return;
    case static_cast<uint8_t>(TypeId::intList):
    case static_cast<uint8_t>(TypeId::doubleList):
      // Widened before multiplying: in 32 bits, 536870912 elements times 8 would wrap to 0 and
      // nothing would be stepped over.
      in.take(static_cast<size_t>(in.u32()) * 8);
      return;
    case static_cast<uint8_t>(TypeId::stringList): {
      const uint32_t n = in.u32();
      // The same early test as in decode(), so that an impossible count fails before the loop
      // starts.
      in.need(static_cast<size_t>(n) * 4);
      for (uint32_t i = 0; i < n; ++i) in.take(in.u32());
      return;
    }
    case static_cast<uint8_t>(TypeId::list): {
      const uint32_t n = in.u32();
      in.need(n);
      for (uint32_t i = 0; i < n; ++i) skip(in, registry, depth + 1);
      return;
    }
    case static_cast<uint8_t>(TypeId::map): {
      const uint32_t n = in.u32();
      in.need(static_cast<size_t>(n) * 2);
      for (uint32_t i = 0; i < n; ++i) {
        skip(in, registry, depth + 1);
        skip(in, registry, depth + 1);
      }
      return;
    }
    case static_cast<uint8_t>(TypeId::bigInt):
      in.take(in.u8());
      return;
    case static_cast<uint8_t>(TypeId::dateTime):
      // Eight bytes of milliseconds and one for the UTC flag.
      in.take(9);
      return;
    default:
      break;
  }
  // The first test keeps a negative number from reaching byId(); ids below recordBase that have no
  // case above fail here too.
  if (id < static_cast<uint8_t>(TypeId::recordBase) ||
      !registry.byId(id - static_cast<int>(TypeId::recordBase)))
    throw Error("Cannot read, unknown typeId: " + std::to_string(id) +
                ". Did you forget to register an adapter?");
  const uint8_t count = in.u8();
  for (uint8_t i = 0; i < count; ++i) {
    // The field index; only the value after it is nested.
    in.u8();
    skip(in, registry, depth + 1);
  }
}

// Reads one value and leaves the reader just behind it. The depth check comes first, so that
// deeply nested input ends in an error instead of using up the stack.
Value decode(ByteReader& in, const TypeRegistry& registry, int depth) {
  if (depth > kMaxValueDepth) tooDeep("read");
  uint8_t id = in.u8();
  switch (id) {
    case static_cast<uint8_t>(TypeId::null):
      return Value();
    case static_cast<uint8_t>(TypeId::integer):
      return Value(doubleToInt(in.f64()));
    case static_cast<uint8_t>(TypeId::double_):
      return Value(in.f64());
    case static_cast<uint8_t>(TypeId::boolean):
      return Value(in.u8() != 0);
    case static_cast<uint8_t>(TypeId::string):
      return Value(readString(in));
    case static_cast<uint8_t>(TypeId::bytes): {
      uint32_t n = in.u32();
      const uint8_t* p = in.take(n);
      return Value(Bytes(p, p + n));
    }
    case static_cast<uint8_t>(TypeId::intList): {
      uint32_t n = in.u32();
      // Must come before the list is made: a damaged count of 4294967295 would otherwise ask for
      // about 34 GB before the first read could fail.
      in.need(static_cast<size_t>(n) * 8);
      IntList v(n);
      for (auto& e : v) e = doubleToInt(in.f64());
      return Value(std::move(v));
    }
    case static_cast<uint8_t>(TypeId::doubleList): {
      uint32_t n = in.u32();
      in.need(static_cast<size_t>(n) * 8);
      DoubleList v(n);
      for (auto& e : v) e = in.f64();
      return Value(std::move(v));
    }
    case static_cast<uint8_t>(TypeId::boolList): {
      uint32_t n = in.u32();
      const uint8_t* p = in.take(n);
      BoolList v;
      v.items.reserve(n);
      for (uint32_t i = 0; i < n; ++i) v.items.push_back(p[i] != 0);
      return Value(std::move(v));
    }
    case static_cast<uint8_t>(TypeId::stringList): {
      uint32_t n = in.u32();
      in.need(static_cast<size_t>(n) * 4);  // every element has at least its byte count
      StringList v;
      v.reserve(n);
      for (uint32_t i = 0; i < n; ++i) v.push_back(readString(in));
      return Value(std::move(v));
    }
    case static_cast<uint8_t>(TypeId::list): {
      uint32_t n = in.u32();
      in.need(n);  // every element has at least its type id
      List v;
      v.reserve(n);
      for (uint32_t i = 0; i < n; ++i) v.push_back(decode(in, registry, depth + 1));
      return Value(std::move(v));
    }
    case static_cast<uint8_t>(TypeId::map): {
      uint32_t n = in.u32();
      in.need(static_cast<size_t>(n) * 2);
      Map v;
      v.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        // Key and value are read in separate statements because the order in which function
        // arguments are evaluated is not fixed.
        Value k = decode(in, registry, depth + 1);
        Value e = decode(in, registry, depth + 1);
        // Pairs are appended as stored; repeated keys are not looked for.
        v.emplace_back(std::move(k), std::move(e));
      }
      return Value(std::move(v));
    }
    case static_cast<uint8_t>(TypeId::localDateTime):
      return Value(DateTime{doubleToInt(in.f64()), false});
    case static_cast<uint8_t>(TypeId::bigInt): {
      uint8_t n = in.u8();
      const uint8_t* p = in.take(n);
      return Value(BigInt{std::string(reinterpret_cast<const char*>(p), n)});
    }
    case static_cast<uint8_t>(TypeId::dateTime): {
      int64_t ms = doubleToInt(in.f64());
      bool utc = in.u8() != 0;
      return Value(DateTime{ms, utc});
    }
    default:
      break;
  }
  const RecordAdapter* adapter = id >= static_cast<uint8_t>(TypeId::recordBase)
                                     ? registry.byId(id - static_cast<int>(TypeId::recordBase))
                                     : nullptr;
  if (!adapter)
    throw Error("Cannot read, unknown typeId: " + std::to_string(id) +
                ". Did you forget to register an adapter?");
  uint8_t count = in.u8();
  FieldList fields;
  fields.reserve(count);
  std::vector<std::pair<uint8_t, ByteView>> encoded;
  for (uint8_t i = 0; i < count; ++i) {
    uint8_t index = in.u8();
    // Bit n of keptEncoded stands for field n: with the mask 4, only field 2 stays encoded. The
    // test against 64 comes first because a shift by the mask's full width or more is undefined.
    if (index < 64 && (adapter->keptEncoded >> index & 1)) {
      const uint8_t* start = in.position();
      skip(in, registry, depth + 1);
      // The view spans the field's type id and payload where they lie in the input, without a
      // copy, so it is good only as long as those bytes are.
      encoded.emplace_back(index, ByteView(start, static_cast<size_t>(in.position() - start)));
      continue;
    }
    fields.emplace_back(index, decode(in, registry, depth + 1));
  }
  StoredFields stored(adapter->typeName, std::move(fields), std::move(encoded));
  return Value(adapter->read(stored));
}

}  // namespace

void ByteReader::need(size_t n) const {
  // Compares sizes instead of advancing the pointer, so a huge n cannot overflow. When it throws,
  // the position has not moved.
  if (n > remaining()) throw Error("Not enough bytes available.");
}

uint8_t ByteReader::u8() {
  need(1);
  return *p_++;
}

uint32_t ByteReader::u32() {
  need(4);
  // Each byte is widened to unsigned first; shifted as an int, a top byte of 128 or more would
  // reach the sign bit.
  uint32_t v = static_cast<uint32_t>(p_[0]) | static_cast<uint32_t>(p_[1]) << 8 |
               static_cast<uint32_t>(p_[2]) << 16 | static_cast<uint32_t>(p_[3]) << 24;
  p_ += 4;
  return v;
}

double ByteReader::f64() {
  need(8);
  uint64_t bits = 0;
  // Goes from the last byte down, so that the first one ends up lowest, as putF64() wrote it.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | p_[i];
  p_ += 8;
  return std::bit_cast<double>(bits);
}

// Gives a pointer into the input, not a copy; it must not outlive the bytes being read.
const uint8_t* ByteReader::take(size_t n) {
  need(n);
  const uint8_t* p = p_;
  p_ += n;
  return p;
}

// Converts any double without undefined behaviour: NaN gives 0, and numbers out of range give the
// nearest limit.
int64_t doubleToInt(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 is exactly representable; everything at or above it saturates.
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  // Strictly below, as -2^63 itself fits in an int64_t.
  if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);  // truncates toward zero
}

// Appends to what out already holds. When it throws, the bytes written up to then stay there, and
// the caller has to cut them off.
void encodeValue(const Value& value, const TypeRegistry& registry, Bytes& out) {
  encode(value, registry, out, 0);
}

Bytes encodeValue(const Value& value, const TypeRegistry& registry) {
  Bytes out;
  encode(value, registry, out, 0);
  return out;
}

namespace encoding {

void null(Bytes& out) {
  putId(out, TypeId::null);
}
void boolean(bool v, Bytes& out) {
  putId(out, TypeId::boolean);
  out.push_back(v ? 1 : 0);
}
void integer(int64_t v, Bytes& out) {
  putId(out, TypeId::integer);
  putF64(out, static_cast<double>(v));
}
void real(double v, Bytes& out) {
  putId(out, TypeId::double_);
  putF64(out, v);
}
void string(std::string_view v, Bytes& out) {
  putId(out, TypeId::string);
  putBytes(out, v.data(), v.size());
}
void bytes(ByteView v, Bytes& out) {
  putId(out, TypeId::bytes);
  putBytes(out, v.data(), v.size());
}
// The caller must follow this with exactly count encoded values, each with its own type id.
void listHead(size_t count, Bytes& out) {
  putId(out, TypeId::list);
  putU32(out, count32(count));
}
// Must be followed by two encoded values for each entry, the key first.
void mapHead(size_t count, Bytes& out) {
  putId(out, TypeId::map);
  putU32(out, count32(count));
}
void fieldCount(size_t count, Bytes& out) {
  if (count > 255) throw Error("Cannot write, a record has more than 255 fields.");
  out.push_back(static_cast<uint8_t>(count));
}
// Goes before each field's encoded value, after fieldCount() has announced how many fields come.
void fieldIndex(uint8_t index, Bytes& out) {
  out.push_back(index);
}
// The depth is the record's own. It is checked here because encodeRecord() does not check it;
// encode() normally has.
void record(const Record& r, const TypeRegistry& registry, Bytes& out, int depth) {
  checkDepth(depth);
  encodeRecord(r, registry, out, depth);
}
void checkDepth(int depth) {
  if (depth > kMaxValueDepth) tooDeep("write");
}

}  // namespace encoding

// The reader is left behind the value, so values stored one after another can be read by repeated
// calls.
Value decodeValue(ByteReader& in, const TypeRegistry& registry) {
  return decode(in, registry, 0);
}

// Reads the first value only; bytes after it are not looked at.
Value decodeValue(ByteView bytes, const TypeRegistry& registry) {
  ByteReader in(bytes);
  return decode(in, registry, 0);
}

}  // namespace pellar::store
