#include "core/chain/script.h"

#include <ostream>
#include <string>

#include "core/chain/check_types.h"
#include "core/chain/opcodes.h"
#include "core/chain/push_data.h"
#include "core/common/error.h"
#include "core/crypto/hex.h"

namespace pellar::script {

std::ostream& operator<<(std::ostream& out, const Chunk& chunk) {
  if (chunk.isData()) return out << hex::encode(chunk.data());
  auto name = opcodes::name(chunk.opcode());
  if (name) return out << *name;
  return out << "OP_" << static_cast<int>(chunk.opcode());
}

std::optional<uint8_t> asMinimalOP(ByteView data) {
  if (data.empty()) return opcodes::OP_0;
  if (data.size() != 1) return std::nullopt;
  // The opcodes for 1 to 16 are consecutive, so byte 5 becomes OP_5 by addition.
  if (data[0] >= 1 && data[0] <= 16) return static_cast<uint8_t>(opcodes::opIntBase + data[0]);
  if (data[0] == 0x81) return opcodes::OP_1NEGATE;
  return std::nullopt;
}

// Works in two passes, one to size the buffer and one to fill it. Both must choose the same form
// for each chunk, so a change to one needs the same change in the other.
Bytes compile(const Chunks& chunks) {
  size_t size = 0;
  for (const Chunk& chunk : chunks) {
    if (chunk.isOpcode()) {
      size += 1;
    } else if (chunk.data().size() == 1 && asMinimalOP(chunk.data())) {
      size += 1;
    } else {
      // A 20-byte hash counts 1 + 20 = 21 bytes.
      size +=
          static_cast<size_t>(push_data::encodingLength(chunk.data().size())) + chunk.data().size();
    }
  }

  Bytes buffer(size);
  size_t offset = 0;
  for (const Chunk& chunk : chunks) {
    if (chunk.isOpcode()) {
      buffer[offset++] = chunk.opcode();
      continue;
    }
    const Bytes& data = chunk.data();
    if (auto op = asMinimalOP(data)) {
      // The empty push also becomes OP_0 here: it was counted as a 1-byte prefix above.
      buffer[offset++] = *op;
      continue;
    }
    offset += push_data::encode(buffer, data.size(), offset).size;
    std::copy(data.begin(), data.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
    offset += data.size();
  }
  // Catches the passes disagreeing, when fewer bytes were written than counted.
  if (offset != buffer.size()) throw Error("Could not decode chunks");
  return buffer;
}

Bytes compile(ByteView raw) {
  return Bytes(raw.begin(), raw.end());
}

std::optional<Chunks> decompile(ByteView script) {
  Chunks chunks;
  // The bytes 01 07 therefore come back as opcodes 0x01 and 0x07, not as OP_7.
  if (script.size() == 2) {
    chunks.emplace_back(script[0]);
    chunks.emplace_back(script[1]);
    return chunks;
  }
  size_t offset = 0;
  while (offset < script.size()) {
    const uint8_t opcode = script[offset];
    // OP_0 is left to the other branch, which stores it as an opcode, the same form an empty push
    // gets below.
    if (opcode > opcodes::OP_0 && opcode <= opcodes::OP_PUSHDATA4) {
      auto prefix = push_data::decode(script, offset);
      if (!prefix) return std::nullopt;
      offset += prefix->size;
      // decode has made sure the prefix fits, so offset is at most the script size and the
      // subtraction cannot wrap.
      if (prefix->number > script.size() - offset) return std::nullopt;
      auto first = script.begin() + static_cast<std::ptrdiff_t>(offset);
      Bytes data(first, first + prefix->number);
      offset += prefix->number;
      // Within a longer script 01 05 turns into OP_5, so compiling the result can give fewer bytes
      // than were read.
      if (auto op = asMinimalOP(data)) {
        chunks.emplace_back(*op);
      } else {
        chunks.emplace_back(std::move(data));
      }
    } else {
      chunks.emplace_back(opcode);
      offset += 1;
    }
  }
  return chunks;
}

std::optional<int> uint8FromChunk(const Chunk& chunk) {
  if (chunk.isData()) {
    // The byte is taken at face value, which allows numbers above 16.
    if (chunk.data().size() == 1) return chunk.data()[0];
    return std::nullopt;
  }
  const int opcode = chunk.opcode();
  if (opcode == opcodes::OP_0) return 0;
  const int n = opcode - opcodes::opIntBase;
  if (n >= 0 && n <= 16) return n;
  return std::nullopt;
}

// Examples: 00 00 7F becomes 7F, and 00 00 80 becomes 00 80. A 32-byte input gives at most 33
// bytes, the longest body bip66encode accepts.
Bytes toDER(ByteView x) {
  size_t start = 0;
  while (start < x.size() && x[start] == 0) ++start;
  if (start == x.size()) return Bytes{0x00};
  Bytes out;
  // DER integers are signed, so without the extra zero a set top bit would read as negative.
  if (x[start] & 0x80) out.push_back(0x00);
  out.insert(out.end(), x.begin() + static_cast<std::ptrdiff_t>(start), x.end());
  return out;
}

Bytes bip66encode(ByteView r, ByteView s) {
  if (r.empty()) throw Error("R length is zero");
  if (s.empty()) throw Error("S length is zero");
  if (r.size() > 33) throw Error("R length is too long");
  if (s.size() > 33) throw Error("S length is too long");
  if (r[0] & 0x80) throw Error("R value is negative");
  if (s[0] & 0x80) throw Error("S value is negative");
  // A leading zero is allowed just where it keeps the next byte's top bit from being read as a
  // sign.
  if (r.size() > 1 && r[0] == 0x00 && !(r[1] & 0x80)) throw Error("R value excessively padded");
  if (s.size() > 1 && s[0] == 0x00 && !(s[1] & 0x80)) throw Error("S value excessively padded");

  Bytes out;
  out.reserve(6 + r.size() + s.size());
  out.push_back(0x30);
  // At most 4 + 33 + 33 = 70, which fits DER's single-byte length form.
  out.push_back(static_cast<uint8_t>(4 + r.size() + s.size()));
  out.push_back(0x02);
  out.push_back(static_cast<uint8_t>(r.size()));
  out.insert(out.end(), r.begin(), r.end());
  out.push_back(0x02);
  out.push_back(static_cast<uint8_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

bool bip66check(ByteView b) {
  const size_t length = b.size();
  // Six framing bytes plus bodies of 1 to 33 bytes each give 8 to 72.
  if (length < 8 || length > 72) return false;
  if (b[0] != 0x30) return false;
  if (b[1] != length - 2) return false;
  if (b[2] != 0x02) return false;
  const size_t lenR = b[3];
  // Keeps index 5 + lenR, the length byte of s, inside the buffer before it is read.
  if (lenR == 0 || 5 + lenR >= length) return false;
  if (b[4 + lenR] != 0x02) return false;
  const size_t lenS = b[5 + lenR];
  // The two bodies must fill the signature exactly, with no trailing bytes.
  if (lenS == 0 || 6 + lenR + lenS != length) return false;
  if (b[4] & 0x80) return false;
  if (lenR > 1 && b[4] == 0x00 && !(b[5] & 0x80)) return false;
  if (b[6 + lenR] & 0x80) return false;
  if (lenS > 1 && b[6 + lenR] == 0x00 && !(b[7 + lenR] & 0x80)) return false;
  return true;
}

bool isCanonicalScriptSignature(ByteView signature) {
  if (signature.empty()) return false;
  // Bit 0x80 is a flag on top of the base type: 0x81 reduces to 1.
  const int hashType = signature.back() & ~0x80;
  if (hashType < 1 || hashType > 3) return false;
  return bip66check(signature.first(signature.size() - 1));
}

Bytes encodeSignature(ByteView signature, int64_t hashType) {
  // The range check comes first so that the later cast to one byte loses nothing.
  if (!check_types::isUint(hashType, 8)) throw Error("Invalid hasType " + std::to_string(hashType));
  if (signature.size() != 64) throw Error("Invalid signature");
  const int64_t base = hashType & ~int64_t{0x80};
  if (base < 1 || base > 3) throw Error("Invalid hashType " + std::to_string(hashType));

  Bytes out = bip66encode(toDER(signature.first(32)), toDER(signature.last(32)));
  out.push_back(static_cast<uint8_t>(hashType));
  return out;
}

Bytes toBigEndianFromDER(ByteView x) {
  ByteView body = x;
  // Undoes the sign byte toDER may add: a 33-byte body starting with zero returns to 32 bytes, and
  // a shorter one is padded below.
  if (!body.empty() && body[0] == 0x00) body = body.subspan(1);
  if (body.size() >= 32) return Bytes(body.begin(), body.end());
  Bytes out(32 - body.size(), 0x00);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace pellar::script
