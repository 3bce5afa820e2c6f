/*
 * Checks the hash length, then has the derived template's function turn the hash into output
 * script chunks.
 */
#include "core/chain/payments/hash_template.h"

#include <utility>

#include "core/common/error.h"
#include "core/crypto/base58.h"

namespace pellar::payments {

HashTemplate::HashTemplate(Bytes hash, size_t length, const char* lengthError, ScriptOf scriptOf)
    : hash_(std::move(hash)) {
  // Reads the member, since the argument has been moved from by now.
  if (hash_.size() != length) throw Error(lengthError);
  outputScript_ = script::compile(scriptOf(hash_));
}

std::string HashTemplate::base58Address(uint8_t version) const {
  Bytes payload{version};
  // A 20-byte hash gives a 21-byte payload.
  payload.insert(payload.end(), hash_.begin(), hash_.end());
  return base58check::encode(payload);
}

}  // namespace pellar::payments
