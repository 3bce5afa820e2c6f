#pragma once

#include <cstdint>

#include "core/common/bytes.h"

namespace pellar {

// A signature made for one transaction input: 64 bytes r || s and the hash type it signs.
class InputSignature {
 public:
  // Throws Error("Signature size should be 64 bytes") unless the signature is 64 bytes and
  // Error("Hash type is invalid") unless hashType without bit 0x80 is 1, 2 or 3.
  InputSignature(Bytes signature, int64_t hashType);

  const Bytes& signature() const { return signature_; }
  int64_t hashType() const { return hashType_; }
  // The script form, script::encodeSignature(signature, hashType): DER then the hash type.
  const Bytes& encode() const { return encoded_; }

  friend bool operator==(const InputSignature&, const InputSignature&) = default;

 private:
  Bytes signature_;
  int64_t hashType_;
  Bytes encoded_;
};

}  // namespace pellar
