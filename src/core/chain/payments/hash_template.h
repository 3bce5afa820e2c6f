#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/chain/script.h"
#include "core/common/bytes.h"

namespace pellar::payments {

// A payment template that holds one hash of a fixed length and the output script made of it.
class HashTemplate {
 public:
  const Bytes& hash() const { return hash_; }
  const Bytes& outputScript() const { return outputScript_; }

 protected:
  using ScriptOf = script::Chunks (*)(const Bytes& hash);

  // Throws Error(lengthError) unless the hash is `length` bytes; the output script is the
  // compiled chunks that scriptOf makes of the hash.
  HashTemplate(Bytes hash, size_t length, const char* lengthError, ScriptOf scriptOf);

  // base58check of the version byte followed by the hash.
  std::string base58Address(uint8_t version) const;

 private:
  Bytes hash_;
  Bytes outputScript_;
};

}  // namespace pellar::payments
