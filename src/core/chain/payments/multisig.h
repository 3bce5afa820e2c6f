#pragma once

#include <vector>

#include "core/common/bytes.h"

namespace pellar::payments {

// A bare multisig script: OP_m <key>... OP_n OP_CHECKMULTISIG.
class MultisigScript {
 public:
  // Throws, in the order checked: Error("Script is invalid") (does not decompile),
  // "Too few script chunks" (fewer than 4), "Script must end in a CHECKMULTISIG",
  // "Must have 1-20 public keys in a multisig script", "The script size is inccorect for the
  // number of public keys", "Public key <i> is invalid" (i from 0), "The threshold must be
  // from 1 up-to the number of public keys".
  static MultisigScript fromScriptBytes(ByteView script);

  const std::vector<Bytes>& pubkeys() const { return pubkeys_; }
  int threshold() const { return threshold_; }

 private:
  MultisigScript(std::vector<Bytes> pubkeys, int threshold)
      : pubkeys_(std::move(pubkeys)), threshold_(threshold) {}

  std::vector<Bytes> pubkeys_;
  int threshold_;
};

}  // namespace pellar::payments
