/*
 * Splits script bytes into operations and writes them as text. readOps is the one reader: parse
 * keeps its result only when the whole script reads well, while toAsm also shows what came before
 * a bad push. isPushOnly works on the parsed list, and opName, decodeSmallNumber and
 * isStrictDerWithHashType decide how toAsm prints an operation. Nothing is executed here and no
 * state is kept between calls.
 */
#include "devnet/script_ops.h"

#include <array>

#include "core/chain/script.h"
#include "core/crypto/hex.h"

namespace pellar::devnet::script_ops {

namespace {

// Names of 0x61..0xB9 in order; the smaller values are pushes and small numbers.
constexpr std::array<const char*, 0xB9 - 0x61 + 1> kNames = {"OP_NOP",
                                                             "OP_VER",
                                                             "OP_IF",
                                                             "OP_NOTIF",
                                                             "OP_VERIF",
                                                             "OP_VERNOTIF",
                                                             "OP_ELSE",
                                                             "OP_ENDIF",
                                                             "OP_VERIFY",
                                                             "OP_RETURN",
                                                             "OP_TOALTSTACK",
                                                             "OP_FROMALTSTACK",
                                                             "OP_2DROP",
                                                             "OP_2DUP",
                                                             "OP_3DUP",
                                                             "OP_2OVER",
                                                             "OP_2ROT",
                                                             "OP_2SWAP",
                                                             "OP_IFDUP",
                                                             "OP_DEPTH",
                                                             "OP_DROP",
                                                             "OP_DUP",
                                                             "OP_NIP",
                                                             "OP_OVER",
                                                             "OP_PICK",
                                                             "OP_ROLL",
                                                             "OP_ROT",
                                                             "OP_SWAP",
                                                             "OP_TUCK",
                                                             "OP_CAT",
                                                             "OP_SUBSTR",
                                                             "OP_LEFT",
                                                             "OP_RIGHT",
                                                             "OP_SIZE",
                                                             "OP_INVERT",
                                                             "OP_AND",
                                                             "OP_OR",
                                                             "OP_XOR",
                                                             "OP_EQUAL",
                                                             "OP_EQUALVERIFY",
                                                             "OP_RESERVED1",
                                                             "OP_RESERVED2",
                                                             "OP_1ADD",
                                                             "OP_1SUB",
                                                             "OP_2MUL",
                                                             "OP_2DIV",
                                                             "OP_NEGATE",
                                                             "OP_ABS",
                                                             "OP_NOT",
                                                             "OP_0NOTEQUAL",
                                                             "OP_ADD",
                                                             "OP_SUB",
                                                             "OP_MUL",
                                                             "OP_DIV",
                                                             "OP_MOD",
                                                             "OP_LSHIFT",
                                                             "OP_RSHIFT",
                                                             "OP_BOOLAND",
                                                             "OP_BOOLOR",
                                                             "OP_NUMEQUAL",
                                                             "OP_NUMEQUALVERIFY",
                                                             "OP_NUMNOTEQUAL",
                                                             "OP_LESSTHAN",
                                                             "OP_GREATERTHAN",
                                                             "OP_LESSTHANOREQUAL",
                                                             "OP_GREATERTHANOREQUAL",
                                                             "OP_MIN",
                                                             "OP_MAX",
                                                             "OP_WITHIN",
                                                             "OP_RIPEMD160",
                                                             "OP_SHA1",
                                                             "OP_SHA256",
                                                             "OP_HASH160",
                                                             "OP_HASH256",
                                                             "OP_CODESEPARATOR",
                                                             "OP_CHECKSIG",
                                                             "OP_CHECKSIGVERIFY",
                                                             "OP_CHECKMULTISIG",
                                                             "OP_CHECKMULTISIGVERIFY",
                                                             "OP_NOP1",
                                                             "OP_CHECKLOCKTIMEVERIFY",
                                                             "OP_CHECKSEQUENCEVERIFY",
                                                             "OP_NOP4",
                                                             "OP_NOP5",
                                                             "OP_NOP6",
                                                             "OP_NOP7",
                                                             "OP_NOP8",
                                                             "OP_NOP9",
                                                             "OP_NOP10"};

// 0x80 is a flag added to one of the three base types, so 0x81 is 0x01 with the flag. Any other
// value gives nullptr, which callers must test before using the text; toAsm then prints the push
// as plain hex.
const char* hashTypeName(uint8_t type) {
  switch (type) {
    case 0x01:
      return "ALL";
    case 0x02:
      return "NONE";
    case 0x03:
      return "SINGLE";
    case 0x81:
      return "ALL|ANYONECANPAY";
    case 0x82:
      return "NONE|ANYONECANPAY";
    case 0x83:
      return "SINGLE|ANYONECANPAY";
    default:
      return nullptr;
  }
}

}  // namespace

namespace {
// Reads operations into `ops` until the end or a push that runs past it; false in that case.
bool readOps(ByteView script, std::vector<Op>& ops) {
  // Index of the next unread byte, never above script.size(), so the subtractions below cannot
  // wrap around. On failure `ops` keeps the operations read before the bad one.
  size_t pos = 0;
  while (pos < script.size()) {
    Op op;
    op.code = script[pos++];
    if (op.isPush()) {
      // For a direct push the opcode is itself the length: 0x14 pushes 20 bytes, and 0x00 pushes
      // an empty element. The three OP_PUSHDATA codes replace this with a length read from the 1,
      // 2 or 4 bytes that follow.
      size_t size = op.code;
      size_t prefix = 0;
      if (op.code == kOpPushData1) prefix = 1;
      if (op.code == kOpPushData2) prefix = 2;
      if (op.code == kOpPushData4) prefix = 4;
      if (prefix > 0) {
        // Compares with the bytes left instead of adding to `pos`, so a huge length cannot
        // overflow the sum. The length bytes must be there before the loop reads them.
        if (script.size() - pos < prefix) return false;
        size = 0;
        // The lowest byte comes first: 0x2C 0x01 gives 44 + 256 = 300.
        for (size_t i = 0; i < prefix; ++i) size |= size_t{script[pos + i]} << (8 * i);
        pos += prefix;
      }
      // A push may end exactly at the end of the script; one byte more fails, and the incomplete
      // operation is not added.
      if (script.size() - pos < size) return false;
      op.data.assign(script.begin() + static_cast<ptrdiff_t>(pos),
                     script.begin() + static_cast<ptrdiff_t>(pos + size));
      pos += size;
    }
    // Operations other than pushes are stored with empty data, so summing data sizes over a list
    // counts pushed bytes alone.
    ops.push_back(std::move(op));
  }
  return true;
}
}  // namespace

// All or nothing: the operations before a bad push are dropped. An empty script is valid and gives
// an empty list, which differs from no value.
std::optional<std::vector<Op>> parse(ByteView script) {
  std::vector<Op> ops;
  if (!readOps(script, ops)) return std::nullopt;
  return ops;
}

bool isPushOnly(const std::vector<Op>& ops) {
  // The codes up to OP_16 push a value, except OP_RESERVED, which lies inside that range and needs
  // its own test. An empty list counts as push-only, so an empty input script is accepted and
  // leaves an empty stack.
  for (const Op& op : ops)
    if (op.code > kOp16 || op.code == kOpReserved) return false;
  return true;
}

std::string opName(uint8_t code) {
  // Opcodes that push a small number are named by that number, in line with how toAsm prints short
  // pushes.
  if (code == kOp0) return "0";
  if (code == kOp1Negate) return "-1";
  // OP_1 gives 1 + 0 = "1", and OP_16 lies 15 above it and gives "16".
  if (code >= kOp1 && code <= kOp16) return std::to_string(code - kOp1 + 1);
  if (code == kOpPushData1) return "OP_PUSHDATA1";
  if (code == kOpPushData2) return "OP_PUSHDATA2";
  if (code == kOpPushData4) return "OP_PUSHDATA4";
  if (code == kOpReserved) return "OP_RESERVED";
  // The table starts at 0x61, so 0x6A reads entry 9, OP_RETURN, and 0xB9 reads the last entry, 88.
  // The range test keeps the index inside the array.
  if (code >= 0x61 && code <= 0xB9) return kNames[code - 0x61];
  if (code == 0xFF) return "OP_INVALIDOPCODE";
  return "OP_UNKNOWN";
}

// Reads a little-endian magnitude whose sign is the top bit of the last byte: {0x2C, 0x01} is 300,
// {0x81} is -1, {0xFF, 0x00} is 255 and {0x80} is 0. Meant for short data, as the shifts would
// leave the 64-bit range beyond eight bytes; toAsm passes at most four.
int64_t decodeSmallNumber(ByteView data) {
  if (data.empty()) return 0;
  int64_t value = 0;
  for (size_t i = 0; i < data.size(); ++i) value |= int64_t{data[i]} << (8 * i);
  // The sign bit's place depends on the length. For {0x01, 0x80} it is 0x8000; clearing it from
  // 0x8001 leaves 1, so the result is -1.
  const int64_t signBit = int64_t{0x80} << (8 * (data.size() - 1));
  if (data.back() & 0x80) return -(value & ~signBit);
  return value;
}

// The last byte is the hash type and not part of the DER encoding, so it is cut off before the
// check. The empty test comes first because size() - 1 would wrap around at 0. The hash type's
// value is not judged here.
bool isStrictDerWithHashType(ByteView sig) {
  return !sig.empty() && script::bip66check(sig.first(sig.size() - 1));
}

// Prints the operations separated by single spaces. `inputScript` allows long pushes to be shown
// as signatures; for output scripts they stay plain hex.
std::string toAsm(ByteView script, bool inputScript) {
  std::string out;
  // The same bytes after OP_RETURN are data, never a signature.
  const bool unspendable = !script.empty() && script[0] == kOpReturn;
  // A script that does not parse is shown up to the bad push.
  std::vector<Op> shown;
  // A failed read still leaves the good operations in `shown`, which is why this calls readOps and
  // not parse.
  const bool broken = !readOps(script, shown);
  for (const Op& op : shown) {
    if (!out.empty()) out += ' ';
    if (!op.isPush()) {
      out += opName(op.code);
    } else if (op.data.size() <= 4) {
      // Up to four bytes are shown as a number, so an empty push prints "0" and the single byte
      // 0x05 prints "5", the same text as OP_5.
      out += std::to_string(decodeSmallNumber(op.data));
    } else if (inputScript && !unspendable && isStrictDerWithHashType(op.data) &&
               hashTypeName(op.data.back()) != nullptr) {
      // The hash type leaves the hex and is shown by name instead: a signature ending in 0x01
      // prints as its DER hex followed by "[ALL]".
      out += hex::encode(ByteView(op.data).first(op.data.size() - 1));
      out += '[';
      out += hashTypeName(op.data.back());
      out += ']';
    } else {
      // Public keys, hashes and redeem scripts end up here, as does a signature with an unknown
      // hash type.
      out += hex::encode(op.data);
    }
  }
  // For 0x51 0x05 0xAA the second operation wants five bytes and finds one, so the text is "1
  // [error]". When the first operation is already bad, "[error]" stands alone.
  if (broken) {
    if (!out.empty()) out += ' ';
    out += "[error]";
  }
  return out;
}

}  // namespace pellar::devnet::script_ops
