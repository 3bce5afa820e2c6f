#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <variant>
#include <vector>

#include "core/common/bytes.h"

namespace pellar::script {

// One element of a script: an opcode (0..255) or the data of a push.
class Chunk {
 public:
  Chunk(uint8_t opcode) : value_(opcode) {}       // NOLINT(google-explicit-constructor)
  Chunk(Bytes data) : value_(std::move(data)) {}  // NOLINT(google-explicit-constructor)

  bool isOpcode() const { return std::holds_alternative<uint8_t>(value_); }
  bool isData() const { return std::holds_alternative<Bytes>(value_); }
  // Throw std::bad_variant_access when the chunk is of the other kind.
  uint8_t opcode() const { return std::get<uint8_t>(value_); }
  const Bytes& data() const { return std::get<Bytes>(value_); }

  friend bool operator==(const Chunk&, const Chunk&) = default;

 private:
  std::variant<uint8_t, Bytes> value_;
};

using Chunks = std::vector<Chunk>;

// "OP_DUP" (or "OP_<n>" for an unnamed value) for an opcode, the hex of the data for a push.
std::ostream& operator<<(std::ostream& out, const Chunk& chunk);

// Script bytes of a chunk list. A byte string that one opcode can push (see asMinimalOP) is
// written as that opcode, any other with the shortest push prefix.
Bytes compile(const Chunks& chunks);
// A plain byte string as the chunk list: every byte is taken as an opcode (a copy).
Bytes compile(ByteView raw);

// The chunk list of a script, or none when a push runs past its end. Pushes that one opcode
// could have made come back as that opcode. A script of exactly two bytes comes back as two
// opcode chunks, without reading pushes.
std::optional<Chunks> decompile(ByteView script);

// The single opcode that pushes these bytes: empty -> OP_0, one byte 1..16 -> OP_1..OP_16,
// the byte 0x81 -> OP_1NEGATE; none for anything else.
std::optional<uint8_t> asMinimalOP(ByteView data);

// A small number held by a chunk: OP_0 -> 0, OP_1..OP_16 -> 1..16, a one-byte push -> its
// byte; none otherwise. Reads the counts of a multisig script.
std::optional<int> uint8FromChunk(const Chunk& chunk);

// Script form of a 64-byte signature r || s: DER sequence followed by the hashType byte.
// Throws Error("Invalid hasType <n>") when hashType is not 0..255, Error("Invalid signature")
// when the signature is not 64 bytes, Error("Invalid hashType <n>") when hashType without
// bit 0x80 is not 1, 2 or 3 (checked in that order).
Bytes encodeSignature(ByteView signature, int64_t hashType);

// DER integer body of a big-endian number: leading zero bytes dropped (zero stays one 0x00),
// and a 0x00 put in front when the top bit is set.
Bytes toDER(ByteView x);

// DER sequence of two integer bodies: 30 len 02 len(r) r 02 len(s) s. Throws Error with
// "R length is zero", "S length is zero", "R length is too long", "S length is too long",
// "R value is negative", "S value is negative", "R value excessively padded" or
// "S value excessively padded", checked in that order.
Bytes bip66encode(ByteView r, ByteView s);

// Strict DER signature encoding (BIP-66).
bool bip66check(ByteView der);

// The last byte without bit 0x80 is 1, 2 or 3, and the bytes before it pass bip66check.
bool isCanonicalScriptSignature(ByteView signature);

// 32 big-endian bytes of a DER integer body: one leading zero byte dropped, then left-padded
// to 32 bytes (a longer value is left as it is).
Bytes toBigEndianFromDER(ByteView x);

}  // namespace pellar::script
