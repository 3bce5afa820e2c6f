/*
 * Validates a signature and its hash type once, then stores the script encoding beside them.
 */
#include "core/chain/input_signature.h"

#include "core/chain/script.h"
#include "core/common/error.h"

namespace pellar {
namespace {

Bytes checked(Bytes signature, int64_t hashType) {
  if (signature.size() != 64) throw Error("Signature size should be 64 bytes");
  // Drops the 0x80 flag: 0x81 becomes 1 and passes, 0x84 becomes 4 and fails.
  int64_t base = hashType & ~int64_t{0x80};
  if (base < 1 || base > 3) throw Error("Hash type is invalid");
  return signature;
}

}  // namespace

// Members initialise in declaration order, so both checks run before encoding.
InputSignature::InputSignature(Bytes signature, int64_t hashType)
    : signature_(checked(std::move(signature), hashType)),
      hashType_(hashType),
      encoded_(script::encodeSignature(signature_, hashType_)) {}

}  // namespace pellar
