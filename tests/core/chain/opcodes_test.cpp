/*
 * Checks the opcode table in both directions, from name to value and from value to name. Several
 * names can share a value, so the tests fix the values, then which bytes have a name at all, and
 * last which of the shared names is shown. A failed lookup gives an empty optional and no
 * exception.
 */
#include "core/chain/opcodes.h"

#include <gtest/gtest.h>

#include <set>

namespace pellar {
namespace {

TEST(Opcodes, ValuesTheChainReliesOn) {
  struct Case {
    const char* name;
    int value;
  };
  const Case cases[] = {
      {"OP_0", 0},
      {"OP_FALSE", 0},
      {"OP_PUSHDATA1", 0x4C},
      {"OP_PUSHDATA2", 0x4D},
      {"OP_PUSHDATA4", 0x4E},
      {"OP_1NEGATE", 0x4F},
      {"OP_RESERVED", 0x50},
      {"OP_1", 81},
      {"OP_TRUE", 81},
      {"OP_16", 96},
      {"OP_NOP", 97},
      {"OP_RETURN", 0x6A},
      {"OP_DUP", 0x76},
      {"OP_EQUAL", 0x87},
      {"OP_EQUALVERIFY", 0x88},
      {"OP_HASH160", 0xA9},
      {"OP_CODESEPARATOR", 0xAB},
      {"OP_CHECKSIG", 0xAC},
      {"OP_CHECKMULTISIG", 0xAE},
      {"OP_NOP1", 176},
      {"OP_NOP2", 177},
      {"OP_CHECKLOCKTIMEVERIFY", 177},
      {"OP_NOP3", 178},
      {"OP_CHECKSEQUENCEVERIFY", 178},
      {"OP_NOP10", 185},
      {"OP_INVALIDOPCODE", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(opcodes::fromName(c.name), c.value);
  }
  // Small numbers are encoded as base plus n: OP_1 is 0x51 and OP_16 is 0x60, or 96.
  EXPECT_EQ(opcodes::opIntBase, 0x50);
}

TEST(Opcodes, TableCoversExactlyTheNamedValues) {
  // A set, because aliases such as OP_NOP2 and OP_CHECKLOCKTIMEVERIFY add the same value twice.
  std::set<int> values;
  for (const auto& [name, value] : opcodes::table()) values.insert(value);
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    // Bytes 1 to 75 have no name because in a script they are the lengths of direct pushes; 186 to
    // 254 are unnamed as well.
    const bool named = v == 0 || (v >= 76 && v <= 185) || v == 255;
    EXPECT_EQ(values.count(v) == 1, named);
    EXPECT_EQ(opcodes::name(static_cast<uint8_t>(v)).has_value(), named);
    if (auto name = opcodes::name(static_cast<uint8_t>(v))) {
      // Holds for whichever alias name() returns, since all of them map back to v.
      EXPECT_EQ(opcodes::fromName(*name), v);
    }
  }
  for (const char* absent : {"OP_PUBKEYHASH", "OP_PUBKEY", "OP_CHECKSIGADD", "OP_17", "DUP"}) {
    EXPECT_EQ(opcodes::fromName(absent), std::nullopt) << absent;
  }
}

TEST(Opcodes, DisplayNamesPreferTheMainName) {
  EXPECT_EQ(opcodes::name(0), "OP_0");
  EXPECT_EQ(opcodes::name(81), "OP_1");
  EXPECT_EQ(opcodes::name(177), "OP_CHECKLOCKTIMEVERIFY");
  EXPECT_EQ(opcodes::name(178), "OP_CHECKSEQUENCEVERIFY");
  EXPECT_EQ(opcodes::name(75), std::nullopt);
}

}  // namespace
}  // namespace pellar
