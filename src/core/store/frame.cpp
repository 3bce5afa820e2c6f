#include "core/store/frame.h"

#include <limits>

#ifdef PELLAR_HAVE_ISAL
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

#include "core/common/error.h"
#include "core/store/codec.h"

namespace pellar::store {

namespace {

// Little-endian on any host. The casts come before the shifts because a byte of 0x80 or more,
// promoted to int, would overflow when shifted by 24.
uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void writeU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

// Both libraries give CRC-32/ISO-HDLC; ISA-L's is the faster one (see CMakeLists.txt), zlib's
// the one every platform has.
uint32_t crc32(ByteView bytes) {
#ifdef PELLAR_HAVE_ISAL
  return crc32_gzip_refl(0, bytes.data(), bytes.size());
#else
  uLong crc = ::crc32(0L, Z_NULL, 0);
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    // zlib takes a 32-bit count, so longer input goes in pieces, with crc carried from one to the
    // next.
    uInt chunk = static_cast<uInt>(std::min<size_t>(n, std::numeric_limits<uInt>::max()));
    crc = ::crc32(crc, p, chunk);
    p += chunk;
    n -= chunk;
  }
  return static_cast<uint32_t>(crc);
#endif
}

namespace {

// The frame around what `body` appends after the key: length, key, body, checksum.
template <class Body>
uint32_t appendFrameWith(Bytes& out, const Key& key, Body&& body) {
  key.checkWritable();
  const size_t start = out.size();
  try {
    out.resize(start + 4);
    if (key.isInt()) {
      out.push_back(0);
      uint8_t k[4];
      writeU32(k, static_cast<uint32_t>(key.integer()));
      out.insert(out.end(), k, k + 4);
    } else {
      const std::string_view s = key.string();
      out.push_back(1);
      out.push_back(static_cast<uint8_t>(s.size()));
      out.insert(out.end(), s.begin(), s.end());
    }
    body();
    size_t length = out.size() - start + 4;
    if (length > std::numeric_limits<uint32_t>::max())
      throw Error("Cannot write, the value is too large for one frame.");
    writeU32(out.data() + start, static_cast<uint32_t>(length));
    uint32_t crc = crc32(ByteView(out.data() + start, out.size() - start));
    uint8_t c[4];
    writeU32(c, crc);
    out.insert(out.end(), c, c + 4);
    return static_cast<uint32_t>(length);
  } catch (...) {
    out.resize(start);
    throw;
  }
}

}  // namespace

uint32_t appendFrame(Bytes& out, const Key& key, const Value* value, const TypeRegistry& registry) {
  return appendFrameWith(out, key, [&] {
    if (value) encodeValue(*value, registry, out);
  });
}

bool isFrameOf(ByteView frame, const Key& key) {
  if (frame.size() < kMinFrameLength || readU32(frame.data()) != frame.size()) return false;
  const uint8_t* p = frame.data() + 4;
  const size_t room = frame.size() - kMinFrameLength;  // between the length and the checksum
  if (key.isInt()) {
    return room >= 5 && p[0] == 0 && readU32(p + 1) == static_cast<uint32_t>(key.integer());
  }
  const std::string_view s = key.string();
  return room >= 2 + s.size() && p[0] == 1 && p[1] == s.size() &&
         std::string_view(reinterpret_cast<const char*>(p + 2), s.size()) == s;
}

FrameCheck checkFrame(ByteView bytes, uint32_t& length) {
  length = 0;
  if (bytes.size() < 4) return FrameCheck::damaged;
  uint32_t l = readU32(bytes.data());
  // `bytes` may run on into later frames, so only a length beyond its end is bad. The minimum also
  // keeps l - 4 from wrapping below zero.
  if (l < kMinFrameLength || l > bytes.size()) return FrameCheck::damaged;
  uint32_t stored = readU32(bytes.data() + l - 4);
  if (crc32(bytes.first(l - 4)) != stored) return FrameCheck::damaged;
  length = l;
  return FrameCheck::ok;
}

Frame decodeFrame(ByteView frame, const TypeRegistry& registry) {
  ByteReader in(frame.data() + 4, frame.data() + frame.size() - 4);
  // Key has no default constructor, so Key(0) holds the place until the key is read.
  Frame f{Key(0), std::nullopt, static_cast<uint32_t>(frame.size())};
  uint8_t keyType = in.u8();
  if (keyType == 0) {
    f.key = Key(in.u32());
  } else if (keyType == 1) {
    uint8_t n = in.u8();
    const uint8_t* p = in.take(n);
    f.key = Key(std::string(reinterpret_cast<const char*>(p), n));
  } else {
    throw Error("Unsupported key type. Frame might be corrupted.");
  }
  // Nothing left after the key is what marks a deletion.
  if (!in.atEnd()) f.value = decodeValue(in, registry);
  return f;
}

}  // namespace pellar::store
