#pragma once

#include <vector>

#include "core/common/bytes.h"

namespace pellar::payments {

// The data-drop template: a pay-to-script-hash output whose redeem script makes the spender
// reveal data with fixed HASH160 digests and sign with one key:
//   (OP_HASH160 <digest> OP_EQUALVERIFY)... <publicKey> OP_CHECKSIG
// The clauses check the stack from the top, so the digest of the piece pushed last comes
// first.
class DataDrop {
 public:
  // Builds the redeem script from the digests in the given order and the public key.
  // Throws Error("Invalid data drop script") when the chunk before OP_CHECKSIG is not a push
  // (an empty public key compiles to OP_0).
  static DataDrop fromData(const std::vector<Bytes>& digests, ByteView publicKey);
  // Wraps an existing redeem script. Throws Error("Invalid data drop script") when it does
  // not decompile or its chunk before the last is not a push.
  static DataDrop fromScriptBytes(Bytes redeemScript);

  // hash160 of the redeem script.
  const Bytes& hash() const { return hash_; }
  const Bytes& redeemScript() const { return redeemScript_; }
  // OP_HASH160 <hash> OP_EQUAL.
  const Bytes& outputScript() const { return outputScript_; }

 private:
  explicit DataDrop(Bytes redeemScript);

  Bytes redeemScript_;
  Bytes hash_;
  Bytes outputScript_;
};

}  // namespace pellar::payments
