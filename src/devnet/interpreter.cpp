/*
 * Executes scripts on a stack the caller owns. pushesOf turns an input script into a fresh stack,
 * run changes a stack in place under a script, and isTrue reads an element as a truth value. Both
 * script readers go through parseOrFail, and their pushes pass the size limit in pushElement. A
 * script that breaks a rule ends in a ScriptError, and run does not restore the stack when it
 * throws.
 */
#include "devnet/interpreter.h"

#include "core/crypto/hashes.h"
#include "devnet/script_ops.h"

namespace pellar::devnet::interpreter {

namespace so = script_ops;

namespace {

std::vector<so::Op> parseOrFail(ByteView script) {
  auto ops = so::parse(script);
  if (!ops) throw ScriptError("malformed script: a push runs past its end");
  return std::move(*ops);
}

// The parser puts no limit on a push, so the limit is applied here.
void pushElement(Stack& stack, Bytes element) {
  if (element.size() > so::kMaxElementSize)
    throw ScriptError("push of " + std::to_string(element.size()) +
                      " bytes exceeds the limit of 520");
  stack.push_back(std::move(element));
}

// The value an opcode of the small-number range pushes.
Bytes smallNumber(uint8_t code) {
  // Sign and magnitude: 0x01 for the value 1 plus the sign bit 0x80 gives -1.
  if (code == so::kOp1Negate) return {0x81};
  return {static_cast<uint8_t>(code - so::kOp1 + 1)};
}

// Must come before back() or pop_back(), which are undefined on an empty vector.
void need(const Stack& stack, size_t n, const char* op) {
  if (stack.size() < n)
    throw ScriptError(std::string(op) + " needs " + std::to_string(n) + " stack item" +
                      (n == 1 ? "" : "s"));
}

}  // namespace

bool isTrue(ByteView element) {
  for (size_t i = 0; i < element.size(); ++i) {
    // The first non-zero byte decides: {0x00, 0x80} is negative zero and false, {0x80, 0x00} is
    // true.
    if (element[i] != 0) return !(i + 1 == element.size() && element[i] == 0x80);
  }
  return false;
}

Stack pushesOf(ByteView inputScript) {
  const auto ops = parseOrFail(inputScript);
  if (!so::isPushOnly(ops)) throw ScriptError("input script is not push-only");
  Stack stack;
  for (const so::Op& op : ops) pushElement(stack, op.isPush() ? op.data : smallNumber(op.code));
  return stack;
}

void run(ByteView script, Stack& stack, const SignatureCheck& checkSignature) {
  // The whole script is parsed before the first operation, so a truncated push at its end fails it
  // with the stack still untouched.
  for (const so::Op& op : parseOrFail(script)) {
    if (op.isPush()) {
      pushElement(stack, op.data);
      continue;
    }
    switch (op.code) {
      case so::kOp1Negate:
        pushElement(stack, smallNumber(op.code));
        break;
      case so::kOpDup:
        need(stack, 1, "OP_DUP");
        stack.push_back(stack.back());
        break;
      case so::kOpHash160: {
        need(stack, 1, "OP_HASH160");
        Bytes digest = crypto::hash160(stack.back());
        stack.back() = std::move(digest);
        break;
      }
      case so::kOpEqual:
      case so::kOpEqualVerify: {
        const bool verify = op.code == so::kOpEqualVerify;
        need(stack, 2, verify ? "OP_EQUALVERIFY" : "OP_EQUAL");
        const bool equal = stack[stack.size() - 1] == stack[stack.size() - 2];
        stack.pop_back();
        stack.pop_back();
        if (verify) {
          if (!equal) throw ScriptError("OP_EQUALVERIFY failed: the values differ");
        } else {
          // False is the empty element, which isTrue rejects.
          stack.push_back(equal ? Bytes{1} : Bytes{});
        }
        break;
      }
      case so::kOpCheckSig: {
        need(stack, 2, "OP_CHECKSIG");
        // The key lies on top because the signature was pushed before it. Both are copied, since
        // pop_back destroys the element.
        const Bytes publicKey = stack.back();
        stack.pop_back();
        const Bytes signature = stack.back();
        stack.pop_back();
        stack.push_back(checkSignature(signature, publicKey) ? Bytes{1} : Bytes{});
        break;
      }
      default:
        if (op.code >= so::kOp1 && op.code <= so::kOp16) {
          pushElement(stack, smallNumber(op.code));
          break;
        }
        if (op.code == so::kOpReturn) throw ScriptError("OP_RETURN: the output is unspendable");
        throw ScriptError("unsupported opcode " + so::opName(op.code));
    }
  }
}

}  // namespace pellar::devnet::interpreter
