/*
 * Builds the message of each bech32 and segwit failure and keeps the offending value beside it for
 * the accessors. The base class is initialised before the members, so each constructor that takes
 * a string reads its parameter for the message first and only then moves it into the field.
 */
#include "core/chain/bech32/exceptions.h"

#include <utility>

namespace pellar::bech32 {

TooShortHrp::TooShortHrp() : Bech32Error("The human readable part should have non zero length.") {}

// The 90 in the text is a literal, so it has to change together with Bech32Codec::kMaxLength. A
// length of 91 ends the message with "91 (>90)".
TooLong::TooLong(size_t length)
    : Bech32Error("The bech32 string is too long: " + std::to_string(length) + " (>90)"),
      length_(length) {}

OutOfRangeHrpCharacters::OutOfRangeHrpCharacters(std::string hrp)
    : Bech32Error("The human readable part contains invalid characters: " + hrp),
      hrp_(std::move(hrp)) {}

MixedCase::MixedCase(std::string input)
    : Bech32Error(
          "The human readable part is mixed case, should either be all lower or all upper case: " +
          input),
      input_(std::move(input)) {}

OutOfBoundChars::OutOfBoundChars(std::string character)
    : Bech32Error("A character is undefined in bech32: " + character),
      character_(std::move(character)) {}

InvalidSeparator::InvalidSeparator(long position)
    : Bech32Error("separator '1' at invalid position: " + std::to_string(position)),
      position_(position) {}

InvalidChecksum::InvalidChecksum() : Bech32Error("Checksum verification failed") {}

TooShortChecksum::TooShortChecksum() : Bech32Error("Checksum is shorter than 6 characters") {}

InvalidHrp::InvalidHrp() : Bech32Error("Human readable part should be 'bc' or 'tb'.") {}

InvalidProgramLength::InvalidProgramLength(std::string reason)
    : Bech32Error("Program length is invalid: " + reason), reason_(std::move(reason)) {}

// The 16 repeats the limit tested in SegwitCodec::decode; version 17 reads "Witness version 17 >
// 16".
InvalidWitnessVersion::InvalidWitnessVersion(int version)
    : Bech32Error("Witness version " + std::to_string(version) + " > 16"), version_(version) {}

InvalidPadding::InvalidPadding(std::string reason)
    : Bech32Error("Invalid padding: " + reason), reason_(std::move(reason)) {}

}  // namespace pellar::bech32
