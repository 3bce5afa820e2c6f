/*
 * Turns a segwit address into its prefix, witness version and program. The bech32 layer checks
 * characters and checksum first; the prefix, the version in the first 5-bit group and the program
 * in the remaining groups are then checked in that order.
 */
#include "core/chain/bech32/segwit.h"

#include <algorithm>
#include <array>

namespace pellar::segwit {
namespace {

constexpr std::array<std::string_view, 5> kAcceptedHrps = {"bc", "tb", "pc", "tpc", "pcrt"};

// 5-bit groups to bytes without padding.
Bytes toBytes(const std::vector<uint8_t>& values, size_t first) {
  uint32_t acc = 0;
  int bits = 0;
  Bytes out;
  for (size_t i = first; i < values.size(); ++i) {
    // At most 7 bits are left over before 5 more arrive, so 12 bits are enough. Groups 31, 28 give
    // 1020 with 10 bits: 1020 >> 2 emits 255 and two zero bits remain.
    acc = (acc << 5 | values[i]) & 0xFFF;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  // Five or more leftover bits mean a whole surplus group, not padding.
  if (bits > 4) throw bech32::InvalidPadding("illegal zero padding");
  // The shift leaves just the unused bits in the low byte.
  if ((acc << (8 - bits)) & 0xFF) throw bech32::InvalidPadding("non zero");
  return out;
}

}  // namespace

Segwit SegwitCodec::decode(std::string_view text) {
  bech32::Bech32 decoded = bech32::Bech32Codec::decode(text);
  if (std::find(kAcceptedHrps.begin(), kAcceptedHrps.end(), decoded.hrp) == kAcceptedHrps.end())
    throw bech32::InvalidHrp();
  // Must precede the read of data[0].
  if (decoded.data.empty()) throw bech32::InvalidProgramLength("empty");
  const int version = decoded.data[0];
  if (version > 16) throw bech32::InvalidWitnessVersion(version);

  Bytes program = toBytes(decoded.data, 1);
  if (program.size() < 2) throw bech32::InvalidProgramLength("too short");
  if (program.size() > 40) throw bech32::InvalidProgramLength("too long");
  if (version == 0 && program.size() != 20 && program.size() != 32)
    throw bech32::InvalidProgramLength("version 0 invalid with length " +
                                       std::to_string(program.size()));
  return Segwit{decoded.hrp, version, std::move(program)};
}

}  // namespace pellar::segwit
