#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/bytes.h"

// The small script machine behind input checks: pushes, OP_DUP, OP_HASH160, OP_EQUAL,
// OP_EQUALVERIFY and OP_CHECKSIG. Everything else fails the script.
namespace pellar::devnet::interpreter {

// Why a script failed, in words a client can show.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Stack = std::vector<Bytes>;

// OP_CHECKSIG's question: does `signature` (DER with its hash type byte) by `publicKey`
// sign this input? Returns false for a signature that simply does not verify; throws
// ScriptError for one that is not acceptable at all (encoding, hash type, key).
using SignatureCheck = std::function<bool(ByteView signature, ByteView publicKey)>;

// Runs `script` on `stack`. Throws ScriptError on a malformed script, an unsupported opcode,
// an element above 520 bytes, too few stack items, or a failed OP_EQUALVERIFY.
void run(ByteView script, Stack& stack, const SignatureCheck& checkSignature);

// The stack a push-only input script leaves; throws ScriptError when it is not push-only.
Stack pushesOf(ByteView inputScript);

// The truth value of a stack element: any non-zero byte, except a lone sign bit at the end.
bool isTrue(ByteView element);

}  // namespace pellar::devnet::interpreter
