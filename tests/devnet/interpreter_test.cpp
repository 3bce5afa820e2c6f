/*
 * Runs the script interpreter on small locking scripts and stacks, with a stand-alone check
 * function in place of real signature cryptography. A run works on the caller's stack, and the
 * verdict is its top element read through isTrue. A spend can therefore fail in two ways, by a
 * ScriptError or by a false element left on top.
 */
#include "devnet/interpreter.h"

#include <string>

#include <gtest/gtest.h>

#include "core/chain/script.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"

namespace pellar::devnet {
namespace {

using interpreter::ScriptError;
using interpreter::Stack;

// Need not be a real signature, since fakeCheck only compares bytes.
const Bytes kGoodSig = {0x30, 0x01, 0x01};
const Bytes kKey =
    hex::decode("03753cb6e638d24d3a0fe5b6d6784f311f59a1d6f8d35b75661b2b02a313feb311");

// Accepts exactly kGoodSig by kKey, so the tests see what reaches OP_CHECKSIG.
bool fakeCheck(ByteView sig, ByteView key) {
  return Bytes(sig.begin(), sig.end()) == kGoodSig && Bytes(key.begin(), key.end()) == kKey;
}

// Pushes, the redeem script of a data drop for `pieces`, and the outcome of running it.
struct DropRun {
  Stack stack;
  Bytes redeem;
};

// Redeem script: one HASH160 <d> EQUALVERIFY clause per piece, last piece first, then the key's
// CHECKSIG. The input pushes the signature and then the pieces in order.
DropRun dataDrop(const std::vector<Bytes>& committed, const std::vector<Bytes>& revealed) {
  script::Chunks chunks;
  // The piece pushed last lies on top of the stack, so its clause must run first. Each clause
  // consumes one piece, which leaves the signature for CHECKSIG.
  for (auto it = committed.rbegin(); it != committed.rend(); ++it) {
    chunks.emplace_back(uint8_t{0xA9});
    chunks.emplace_back(crypto::hash160(*it));
    chunks.emplace_back(uint8_t{0x88});
  }
  chunks.emplace_back(kKey);
  chunks.emplace_back(uint8_t{0xAC});
  DropRun run;
  run.redeem = script::compile(chunks);
  run.stack.push_back(kGoodSig);
  for (const Bytes& piece : revealed) run.stack.push_back(piece);
  return run;
}

TEST(Interpreter, KeyHashSpend) {
  const Bytes lock = hex::decode("76a914" + hex::encode(crypto::hash160(kKey)) + "88ac");
  Stack ok{kGoodSig, kKey};
  interpreter::run(lock, ok, fakeCheck);
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_TRUE(interpreter::isTrue(ok.back()));

  // The key still matches its hash, so the script runs to its end and CHECKSIG leaves false
  // instead of throwing.
  Stack badSig{Bytes{0x30, 0x02}, kKey};
  interpreter::run(lock, badSig, fakeCheck);
  EXPECT_FALSE(interpreter::isTrue(badSig.back()));

  Bytes otherKey = kKey;
  // One changed bit gives another key hash, so EQUALVERIFY stops the script before the signature
  // is looked at.
  otherKey[1] ^= 1;
  Stack wrongKey{kGoodSig, otherKey};
  EXPECT_THROW(interpreter::run(lock, wrongKey, fakeCheck), ScriptError);
}

TEST(Interpreter, DataDropChecksEveryPiece) {
  const Bytes a(520, 0x41), b(520, 0x42), c{0x05};
  {
    DropRun run = dataDrop({a, b, c}, {a, b, c});
    interpreter::run(run.redeem, run.stack, fakeCheck);
    ASSERT_EQ(run.stack.size(), 1u);
    EXPECT_TRUE(interpreter::isTrue(run.stack.back()));
  }
  struct Bad {
    const char* name;
    std::vector<Bytes> revealed;
  };
  Bytes changed = b;
  changed[100] ^= 0x01;
  // With the last piece missing, b lies on top and is compared with the hash of c, so the first
  // clause already fails.
  const Bad bad[] = {
      {"a piece changed", {a, changed, c}},
      {"pieces swapped", {b, a, c}},
      {"a piece missing", {a, b}},
  };
  for (const Bad& x : bad) {
    DropRun run = dataDrop({a, b, c}, x.revealed);
    // Both ways of failing count here: a throw, or a false top element.
    bool failed = false;
    try {
      interpreter::run(run.redeem, run.stack, fakeCheck);
      failed = !interpreter::isTrue(run.stack.back());
    } catch (const ScriptError&) {
      failed = true;
    }
    EXPECT_TRUE(failed) << x.name;
  }
}

TEST(Interpreter, RejectsWhatItDoesNotRun) {
  struct Case {
    const char* name;
    std::string script;
    Stack stack;
  };
  // Push lengths after 4d are little-endian: 0902 is 0x0209, or 521 bytes, one above the limit.
  // The script 0501 announces five bytes and holds one.
  const Case cases[] = {
      {"OP_RETURN", "6a", {}},
      {"an opcode outside the small set", "93", {Bytes{1}, Bytes{1}}},  // OP_ADD
      {"a push above 520 bytes", "4d0902" + std::string(2 * 521, '0'), {}},
      {"a push past the end", "0501", {}},
      {"OP_DUP on an empty stack", "76", {}},
      {"OP_EQUALVERIFY with one item", "88", {Bytes{1}}},
      {"OP_CHECKSIG with one item", "ac", {Bytes{1}}},
  };
  for (const Case& c : cases) {
    Stack stack = c.stack;
    EXPECT_THROW(interpreter::run(hex::decode(c.script), stack, fakeCheck), ScriptError) << c.name;
  }
  // Exactly 520 bytes is allowed.
  Stack stack;
  interpreter::run(hex::decode("4d0802" + std::string(2 * 520, '0')), stack, fakeCheck);
  EXPECT_EQ(stack.back().size(), 520u);
}

TEST(Interpreter, InputScriptsArePushOnly) {
  // 0102 pushes the byte 02, 51 the number 1, 4f the number -1 (0x81, sign in the top bit), and 00
  // an empty element.
  EXPECT_EQ(interpreter::pushesOf(hex::decode("0102514f00")),
            (Stack{Bytes{0x02}, Bytes{0x01}, Bytes{0x81}, Bytes{}}));
  // A valid push followed by ac, OP_CHECKSIG, which is not a push.
  EXPECT_THROW(interpreter::pushesOf(hex::decode("0102ac")), ScriptError);
  EXPECT_THROW(interpreter::pushesOf(hex::decode("0301")), ScriptError);
  EXPECT_THROW(interpreter::pushesOf(hex::decode("4d0902" + std::string(2 * 521, '0'))),
               ScriptError);
}

TEST(Interpreter, TruthOfElements) {
  EXPECT_FALSE(interpreter::isTrue(Bytes{}));
  EXPECT_FALSE(interpreter::isTrue(Bytes{0x00, 0x00}));
  EXPECT_FALSE(interpreter::isTrue(Bytes{0x00, 0x80}));  // negative zero
  // The sign bit counts only in the last byte. Here 0x80 comes first, so the number is 128 and
  // true.
  EXPECT_TRUE(interpreter::isTrue(Bytes{0x80, 0x00}));
  EXPECT_TRUE(interpreter::isTrue(Bytes{0x01}));
}

}  // namespace
}  // namespace pellar::devnet
