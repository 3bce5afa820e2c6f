/*
 * Names the byte values that scripts are built from and declares the lookups between names and
 * values. The numbers are part of the script format itself, so changing one changes the meaning of
 * the scripts written or read with it. The constants serve code that knows its opcode at compile
 * time; the lookups serve text, and they see only what the list in opcodes.cpp repeats.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pellar::opcodes {

// The script opcodes by name, numbered as on the Bitcoin chain (OP_0..OP_NOP10 and
// OP_INVALIDOPCODE). Values 1..75 are direct pushes and have no name; 186..254 are unassigned.
inline constexpr uint8_t OP_0 = 0;
// The next byte holds the length of the data. Direct pushes stop at 75 bytes, so this form is
// needed from 76 up to 255.
inline constexpr uint8_t OP_PUSHDATA1 = 76;
// The length follows in two little-endian bytes: 256 is written as 00 01 after the opcode.
inline constexpr uint8_t OP_PUSHDATA2 = 77;
// The length follows in four little-endian bytes.
inline constexpr uint8_t OP_PUSHDATA4 = 78;
// Pushes the number -1; it sits below opIntBase and so outside the OP_1..OP_16 arithmetic.
inline constexpr uint8_t OP_1NEGATE = 79;
// Doubles as opIntBase, so its value also fixes how small integers are encoded.
inline constexpr uint8_t OP_RESERVED = 80;
// The small integers must stay consecutive: a number is recovered by subtraction, 81 - 80 = 1.
inline constexpr uint8_t OP_1 = 81;
inline constexpr uint8_t OP_2 = 82;
inline constexpr uint8_t OP_3 = 83;
inline constexpr uint8_t OP_4 = 84;
inline constexpr uint8_t OP_5 = 85;
inline constexpr uint8_t OP_6 = 86;
inline constexpr uint8_t OP_7 = 87;
inline constexpr uint8_t OP_8 = 88;
inline constexpr uint8_t OP_9 = 89;
inline constexpr uint8_t OP_10 = 90;
inline constexpr uint8_t OP_11 = 91;
inline constexpr uint8_t OP_12 = 92;
inline constexpr uint8_t OP_13 = 93;
inline constexpr uint8_t OP_14 = 94;
inline constexpr uint8_t OP_15 = 95;
// The largest integer with its own opcode, 96 - 80 = 16; a larger number is pushed as data.
inline constexpr uint8_t OP_16 = 96;
inline constexpr uint8_t OP_NOP = 97;
inline constexpr uint8_t OP_VER = 98;
inline constexpr uint8_t OP_IF = 99;
inline constexpr uint8_t OP_NOTIF = 100;
// On the Bitcoin chain this and OP_VERNOTIF make a script invalid even inside a branch that is not
// executed.
inline constexpr uint8_t OP_VERIF = 101;
inline constexpr uint8_t OP_VERNOTIF = 102;
inline constexpr uint8_t OP_ELSE = 103;
inline constexpr uint8_t OP_ENDIF = 104;
inline constexpr uint8_t OP_VERIFY = 105;
// Makes the output unspendable when executed, which is why it introduces outputs that only carry
// data.
inline constexpr uint8_t OP_RETURN = 106;
inline constexpr uint8_t OP_TOALTSTACK = 107;
inline constexpr uint8_t OP_FROMALTSTACK = 108;
inline constexpr uint8_t OP_2DROP = 109;
inline constexpr uint8_t OP_2DUP = 110;
inline constexpr uint8_t OP_3DUP = 111;
inline constexpr uint8_t OP_2OVER = 112;
inline constexpr uint8_t OP_2ROT = 113;
inline constexpr uint8_t OP_2SWAP = 114;
inline constexpr uint8_t OP_IFDUP = 115;
inline constexpr uint8_t OP_DEPTH = 116;
inline constexpr uint8_t OP_DROP = 117;
inline constexpr uint8_t OP_DUP = 118;
inline constexpr uint8_t OP_NIP = 119;
inline constexpr uint8_t OP_OVER = 120;
inline constexpr uint8_t OP_PICK = 121;
inline constexpr uint8_t OP_ROLL = 122;
inline constexpr uint8_t OP_ROT = 123;
inline constexpr uint8_t OP_SWAP = 124;
inline constexpr uint8_t OP_TUCK = 125;
inline constexpr uint8_t OP_CAT = 126;
inline constexpr uint8_t OP_SUBSTR = 127;
inline constexpr uint8_t OP_LEFT = 128;
inline constexpr uint8_t OP_RIGHT = 129;
inline constexpr uint8_t OP_SIZE = 130;
inline constexpr uint8_t OP_INVERT = 131;
inline constexpr uint8_t OP_AND = 132;
inline constexpr uint8_t OP_OR = 133;
inline constexpr uint8_t OP_XOR = 134;
inline constexpr uint8_t OP_EQUAL = 135;
// OP_EQUAL followed by OP_VERIFY: it leaves nothing on the stack when the operands match and fails
// the script otherwise.
inline constexpr uint8_t OP_EQUALVERIFY = 136;
inline constexpr uint8_t OP_RESERVED1 = 137;
inline constexpr uint8_t OP_RESERVED2 = 138;
inline constexpr uint8_t OP_1ADD = 139;
inline constexpr uint8_t OP_1SUB = 140;
inline constexpr uint8_t OP_2MUL = 141;
inline constexpr uint8_t OP_2DIV = 142;
inline constexpr uint8_t OP_NEGATE = 143;
inline constexpr uint8_t OP_ABS = 144;
inline constexpr uint8_t OP_NOT = 145;
inline constexpr uint8_t OP_0NOTEQUAL = 146;
inline constexpr uint8_t OP_ADD = 147;
inline constexpr uint8_t OP_SUB = 148;
inline constexpr uint8_t OP_MUL = 149;
inline constexpr uint8_t OP_DIV = 150;
inline constexpr uint8_t OP_MOD = 151;
inline constexpr uint8_t OP_LSHIFT = 152;
inline constexpr uint8_t OP_RSHIFT = 153;
inline constexpr uint8_t OP_BOOLAND = 154;
inline constexpr uint8_t OP_BOOLOR = 155;
inline constexpr uint8_t OP_NUMEQUAL = 156;
inline constexpr uint8_t OP_NUMEQUALVERIFY = 157;
inline constexpr uint8_t OP_NUMNOTEQUAL = 158;
inline constexpr uint8_t OP_LESSTHAN = 159;
inline constexpr uint8_t OP_GREATERTHAN = 160;
inline constexpr uint8_t OP_LESSTHANOREQUAL = 161;
inline constexpr uint8_t OP_GREATERTHANOREQUAL = 162;
inline constexpr uint8_t OP_MIN = 163;
inline constexpr uint8_t OP_MAX = 164;
inline constexpr uint8_t OP_WITHIN = 165;
inline constexpr uint8_t OP_RIPEMD160 = 166;
inline constexpr uint8_t OP_SHA1 = 167;
inline constexpr uint8_t OP_SHA256 = 168;
// RIPEMD-160 of SHA-256, giving the 20-byte hashes of pay-to-pubkey-hash and pay-to-script-hash
// scripts.
inline constexpr uint8_t OP_HASH160 = 169;
// SHA-256 applied twice, giving 32 bytes.
inline constexpr uint8_t OP_HASH256 = 170;
inline constexpr uint8_t OP_CODESEPARATOR = 171;
inline constexpr uint8_t OP_CHECKSIG = 172;
inline constexpr uint8_t OP_CHECKSIGVERIFY = 173;
// Takes one more stack element than its keys, signatures and two counts, so an input that
// satisfies it starts with a dummy value.
inline constexpr uint8_t OP_CHECKMULTISIG = 174;
inline constexpr uint8_t OP_CHECKMULTISIGVERIFY = 175;
inline constexpr uint8_t OP_NOP1 = 176;
// Leaves its operand on the stack, so scripts usually follow it with OP_DROP; the same holds for
// OP_CHECKSEQUENCEVERIFY.
inline constexpr uint8_t OP_CHECKLOCKTIMEVERIFY = 177;
inline constexpr uint8_t OP_CHECKSEQUENCEVERIFY = 178;
inline constexpr uint8_t OP_NOP4 = 179;
inline constexpr uint8_t OP_NOP5 = 180;
inline constexpr uint8_t OP_NOP6 = 181;
inline constexpr uint8_t OP_NOP7 = 182;
inline constexpr uint8_t OP_NOP8 = 183;
inline constexpr uint8_t OP_NOP9 = 184;
inline constexpr uint8_t OP_NOP10 = 185;
// Stands apart from the run that ends at 185.
inline constexpr uint8_t OP_INVALIDOPCODE = 255;

// Aliases.
inline constexpr uint8_t OP_FALSE = 0;
// Same byte as OP_1, so a value lookup reports "OP_1".
inline constexpr uint8_t OP_TRUE = 81;
inline constexpr uint8_t OP_NOP2 = 177;
inline constexpr uint8_t OP_NOP3 = 178;

// OP_1..OP_16 are opIntBase + 1..16.
inline constexpr uint8_t opIntBase = OP_RESERVED;

// Every name with its value, aliases included.
const std::map<std::string, uint8_t, std::less<>>& table();

// The value of an opcode name, or none for a name outside the table.
std::optional<uint8_t> fromName(std::string_view name);

// The name of an opcode value for display: the main name where a value has aliases
// (OP_0, OP_1, OP_CHECKLOCKTIMEVERIFY, OP_CHECKSEQUENCEVERIFY); none for 1..75 and 186..254.
std::optional<std::string> name(uint8_t value);

}  // namespace pellar::opcodes
