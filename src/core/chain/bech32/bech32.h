#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/chain/bech32/exceptions.h"

namespace pellar::bech32 {

// A decoded bech32 text: its human-readable part (lower case) and its data values (0..31),
// without the six checksum values.
struct Bech32 {
  std::string hrp;
  std::vector<uint8_t> data;

  friend bool operator==(const Bech32&, const Bech32&) = default;
};

// Bech32 texts of at most 90 characters (BIP-173).
struct Bech32Codec {
  static constexpr size_t kMaxLength = 90;

  // Throws, in the order of the checks: TooLong, MixedCase, InvalidSeparator,
  // TooShortChecksum, TooShortHrp, OutOfRangeHrpCharacters, OutOfBoundChars, InvalidChecksum.
  static Bech32 decode(std::string_view text);

  // The lower-case text of hrp and 5-bit data values with their checksum. Throws
  // Error("Invalid bech32 data value") for a value above 31; the result is not checked
  // against the length limit.
  static std::string encode(std::string_view hrp, const std::vector<uint8_t>& data);
};

}  // namespace pellar::bech32
