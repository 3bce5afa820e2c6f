#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/bytes.h"

// Scripts as the node reads them: one operation after the other, every push kept as it was
// written (no normalisation of non-minimal pushes), for display and for evaluation.
namespace pellar::devnet::script_ops {

inline constexpr uint8_t kOp0 = 0x00;
inline constexpr uint8_t kOpPushData1 = 0x4C;
inline constexpr uint8_t kOpPushData2 = 0x4D;
inline constexpr uint8_t kOpPushData4 = 0x4E;
inline constexpr uint8_t kOp1Negate = 0x4F;
inline constexpr uint8_t kOpReserved = 0x50;
inline constexpr uint8_t kOp1 = 0x51;
inline constexpr uint8_t kOp16 = 0x60;
inline constexpr uint8_t kOpReturn = 0x6A;
inline constexpr uint8_t kOpDup = 0x76;
inline constexpr uint8_t kOpEqual = 0x87;
inline constexpr uint8_t kOpEqualVerify = 0x88;
inline constexpr uint8_t kOpHash160 = 0xA9;
inline constexpr uint8_t kOpCheckSig = 0xAC;

// Largest element a push may place on the stack.
inline constexpr size_t kMaxElementSize = 520;

struct Op {
  uint8_t code = 0;
  Bytes data;  // the pushed bytes, for codes 0x00..0x4E
  bool isPush() const { return code <= kOpPushData4; }
};

// The operations of a script, or nothing when a push runs past its end.
std::optional<std::vector<Op>> parse(ByteView script);

// True when every operation only pushes (data, OP_1NEGATE, OP_1..OP_16).
bool isPushOnly(const std::vector<Op>& ops);

// The node's name of an opcode: "0", "-1", "1".."16", "OP_DUP", ..., "OP_UNKNOWN".
std::string opName(uint8_t code);

// Assembly text: names for opcodes, pushes of 1 to 4 bytes as the number they encode, longer
// pushes as hex. In an input script (`inputScript`), a push that is a strictly encoded
// signature with a defined hash type is shown as its DER hex followed by "[ALL]" (or the
// other hash type names). A script that does not parse ends with "[error]".
std::string toAsm(ByteView script, bool inputScript);

// Strict DER signature followed by one hash type byte.
bool isStrictDerWithHashType(ByteView signature);

// The number a push of at most 4 bytes encodes (little-endian, sign bit in the last byte).
int64_t decodeSmallNumber(ByteView data);

}  // namespace pellar::devnet::script_ops
