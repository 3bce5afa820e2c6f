/*
 * Maps opcode names to values and back from a single list of entries. Both lookups build their
 * index from that list on first use and keep it for the life of the program. A new opcode
 * therefore needs its constant in the header and one row here, or neither direction will find it.
 */
#include "core/chain/opcodes.h"

#include <array>

namespace pellar::opcodes {
namespace {

// One row of the list. Several rows may share a value, as OP_0 and OP_FALSE do, and their order
// decides which name is shown.
struct Entry {
  const char* name;
  uint8_t value;
};

// Main names first: name() keeps the first name seen for each value.
constexpr Entry kEntries[] = {
    {"OP_0", OP_0},
    {"OP_PUSHDATA1", OP_PUSHDATA1},
    {"OP_PUSHDATA2", OP_PUSHDATA2},
    {"OP_PUSHDATA4", OP_PUSHDATA4},
    {"OP_1NEGATE", OP_1NEGATE},
    {"OP_RESERVED", OP_RESERVED},
    {"OP_1", OP_1},
    {"OP_2", OP_2},
    {"OP_3", OP_3},
    {"OP_4", OP_4},
    {"OP_5", OP_5},
    {"OP_6", OP_6},
    {"OP_7", OP_7},
    {"OP_8", OP_8},
    {"OP_9", OP_9},
    {"OP_10", OP_10},
    {"OP_11", OP_11},
    {"OP_12", OP_12},
    {"OP_13", OP_13},
    {"OP_14", OP_14},
    {"OP_15", OP_15},
    {"OP_16", OP_16},
    {"OP_NOP", OP_NOP},
    {"OP_VER", OP_VER},
    {"OP_IF", OP_IF},
    {"OP_NOTIF", OP_NOTIF},
    {"OP_VERIF", OP_VERIF},
    {"OP_VERNOTIF", OP_VERNOTIF},
    {"OP_ELSE", OP_ELSE},
    {"OP_ENDIF", OP_ENDIF},
    {"OP_VERIFY", OP_VERIFY},
    {"OP_RETURN", OP_RETURN},
    {"OP_TOALTSTACK", OP_TOALTSTACK},
    {"OP_FROMALTSTACK", OP_FROMALTSTACK},
    {"OP_2DROP", OP_2DROP},
    {"OP_2DUP", OP_2DUP},
    {"OP_3DUP", OP_3DUP},
    {"OP_2OVER", OP_2OVER},
    {"OP_2ROT", OP_2ROT},
    {"OP_2SWAP", OP_2SWAP},
    {"OP_IFDUP", OP_IFDUP},
    {"OP_DEPTH", OP_DEPTH},
    {"OP_DROP", OP_DROP},
    {"OP_DUP", OP_DUP},
    {"OP_NIP", OP_NIP},
    {"OP_OVER", OP_OVER},
    {"OP_PICK", OP_PICK},
    {"OP_ROLL", OP_ROLL},
    {"OP_ROT", OP_ROT},
    {"OP_SWAP", OP_SWAP},
    {"OP_TUCK", OP_TUCK},
    {"OP_CAT", OP_CAT},
    {"OP_SUBSTR", OP_SUBSTR},
    {"OP_LEFT", OP_LEFT},
    {"OP_RIGHT", OP_RIGHT},
    {"OP_SIZE", OP_SIZE},
    {"OP_INVERT", OP_INVERT},
    {"OP_AND", OP_AND},
    {"OP_OR", OP_OR},
    {"OP_XOR", OP_XOR},
    {"OP_EQUAL", OP_EQUAL},
    {"OP_EQUALVERIFY", OP_EQUALVERIFY},
    {"OP_RESERVED1", OP_RESERVED1},
    {"OP_RESERVED2", OP_RESERVED2},
    {"OP_1ADD", OP_1ADD},
    {"OP_1SUB", OP_1SUB},
    {"OP_2MUL", OP_2MUL},
    {"OP_2DIV", OP_2DIV},
    {"OP_NEGATE", OP_NEGATE},
    {"OP_ABS", OP_ABS},
    {"OP_NOT", OP_NOT},
    {"OP_0NOTEQUAL", OP_0NOTEQUAL},
    {"OP_ADD", OP_ADD},
    {"OP_SUB", OP_SUB},
    {"OP_MUL", OP_MUL},
    {"OP_DIV", OP_DIV},
    {"OP_MOD", OP_MOD},
    {"OP_LSHIFT", OP_LSHIFT},
    {"OP_RSHIFT", OP_RSHIFT},
    {"OP_BOOLAND", OP_BOOLAND},
    {"OP_BOOLOR", OP_BOOLOR},
    {"OP_NUMEQUAL", OP_NUMEQUAL},
    {"OP_NUMEQUALVERIFY", OP_NUMEQUALVERIFY},
    {"OP_NUMNOTEQUAL", OP_NUMNOTEQUAL},
    {"OP_LESSTHAN", OP_LESSTHAN},
    {"OP_GREATERTHAN", OP_GREATERTHAN},
    {"OP_LESSTHANOREQUAL", OP_LESSTHANOREQUAL},
    {"OP_GREATERTHANOREQUAL", OP_GREATERTHANOREQUAL},
    {"OP_MIN", OP_MIN},
    {"OP_MAX", OP_MAX},
    {"OP_WITHIN", OP_WITHIN},
    {"OP_RIPEMD160", OP_RIPEMD160},
    {"OP_SHA1", OP_SHA1},
    {"OP_SHA256", OP_SHA256},
    {"OP_HASH160", OP_HASH160},
    {"OP_HASH256", OP_HASH256},
    {"OP_CODESEPARATOR", OP_CODESEPARATOR},
    {"OP_CHECKSIG", OP_CHECKSIG},
    {"OP_CHECKSIGVERIFY", OP_CHECKSIGVERIFY},
    {"OP_CHECKMULTISIG", OP_CHECKMULTISIG},
    {"OP_CHECKMULTISIGVERIFY", OP_CHECKMULTISIGVERIFY},
    {"OP_NOP1", OP_NOP1},
    {"OP_CHECKLOCKTIMEVERIFY", OP_CHECKLOCKTIMEVERIFY},
    {"OP_CHECKSEQUENCEVERIFY", OP_CHECKSEQUENCEVERIFY},
    {"OP_NOP4", OP_NOP4},
    {"OP_NOP5", OP_NOP5},
    {"OP_NOP6", OP_NOP6},
    {"OP_NOP7", OP_NOP7},
    {"OP_NOP8", OP_NOP8},
    {"OP_NOP9", OP_NOP9},
    {"OP_NOP10", OP_NOP10},
    {"OP_INVALIDOPCODE", OP_INVALIDOPCODE},
    {"OP_FALSE", OP_FALSE},
    {"OP_TRUE", OP_TRUE},
    {"OP_NOP2", OP_NOP2},
    {"OP_NOP3", OP_NOP3},
};

}  // namespace

// The map is allocated once and deliberately not destroyed, so a reference to it stays valid even
// while other static objects are being torn down at exit. Initialisation of the function-local
// static runs once, also when threads race to the first call.
const std::map<std::string, uint8_t, std::less<>>& table() {
  static const auto* const map = [] {
    auto* m = new std::map<std::string, uint8_t, std::less<>>;
    for (const Entry& e : kEntries) m->emplace(e.name, e.value);
    return m;
  }();
  return *map;
}

// Matches the exact, case-sensitive name. Aliases resolve too: "OP_TRUE" and "OP_1" both give 81.
std::optional<uint8_t> fromName(std::string_view name) {
  const auto& map = table();
  // The transparent comparator lets find take the string_view directly, with no temporary string.
  auto it = map.find(name);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// Inverts the list into an array indexed by value. Going back from a name is not symmetric:
// fromName("OP_NOP2") gives 177, and name(177) gives "OP_CHECKLOCKTIMEVERIFY".
std::optional<std::string> name(uint8_t value) {
  static const auto names = [] {
    // One slot for each uint8_t value, so the index below needs no bounds check. The braces start
    // each slot as null, which marks a value without a name.
    std::array<const char*, 256> byValue{};
    // Only an empty slot is filled, so the aliases at the end of the list cannot replace a main
    // name.
    for (const Entry& e : kEntries)
      if (byValue[e.value] == nullptr) byValue[e.value] = e.name;
    return byValue;
  }();
  // Direct pushes such as 75 and unassigned values such as 186 end here.
  if (names[value] == nullptr) return std::nullopt;
  return std::string(names[value]);
}

}  // namespace pellar::opcodes
