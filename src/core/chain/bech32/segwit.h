#pragma once

#include <string>
#include <string_view>

#include "core/chain/bech32/bech32.h"
#include "core/chain/bech32/exceptions.h"
#include "core/common/bytes.h"

namespace pellar::segwit {

// A decoded segwit address.
struct Segwit {
  std::string hrp;
  int version;
  Bytes program;

  friend bool operator==(const Segwit&, const Segwit&) = default;
};

// Segwit addresses (BIP-173) of the human-readable parts "bc", "tb", "pc", "tpc" and "pcrt".
struct SegwitCodec {
  // Throws the bech32 decoder's errors, then bech32::InvalidHrp, InvalidProgramLength
  // ("empty"), InvalidWitnessVersion, InvalidPadding ("illegal zero padding", "non zero") and
  // InvalidProgramLength ("too short", "too long", "version 0 invalid with length <n>").
  static Segwit decode(std::string_view text);
};

}  // namespace pellar::segwit
