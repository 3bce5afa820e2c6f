/*
 * Gives each way a bech32 or segwit text can fail its own type under Bech32Error, so a caller can
 * catch one failure, the whole family or any Error. Accessors that return a reference point into
 * the exception object, so a handler must copy the string if it is to outlive the exception.
 */
#pragma once

#include <cstddef>
#include <string>

#include "core/common/error.h"

// Failures of the bech32 and segwit decoders. Each carries the value its text names.
namespace pellar::bech32 {

class Bech32Error : public Error {
 public:
  using Error::Error;
};

class TooShortHrp : public Bech32Error {
 public:
  TooShortHrp();
};

class TooLong : public Bech32Error {
 public:
  explicit TooLong(size_t length);
  size_t length() const { return length_; }

 private:
  size_t length_;
};

class OutOfRangeHrpCharacters : public Bech32Error {
 public:
  explicit OutOfRangeHrpCharacters(std::string hrp);
  const std::string& hrp() const { return hrp_; }

 private:
  std::string hrp_;
};

class MixedCase : public Bech32Error {
 public:
  explicit MixedCase(std::string input);
  const std::string& input() const { return input_; }

 private:
  std::string input_;
};

class OutOfBoundChars : public Bech32Error {
 public:
  explicit OutOfBoundChars(std::string character);
  const std::string& character() const { return character_; }

 private:
  std::string character_;
};

class InvalidSeparator : public Bech32Error {
 public:
  // -1 when the text has no separator at all.
  explicit InvalidSeparator(long position);
  long position() const { return position_; }

 private:
  // Signed, because -1 is a real value here.
  long position_;
};

class InvalidChecksum : public Bech32Error {
 public:
  InvalidChecksum();
};

class TooShortChecksum : public Bech32Error {
 public:
  TooShortChecksum();
};

// Raised only after the text has decoded as bech32, so the checksum was right and just the prefix
// is not accepted.
class InvalidHrp : public Bech32Error {
 public:
  InvalidHrp();
};

// Covers both an empty data part and a program of the wrong size; reason() tells them apart.
class InvalidProgramLength : public Bech32Error {
 public:
  explicit InvalidProgramLength(std::string reason);
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// The version is one 5-bit group, so the decoder reports 17..31 here.
class InvalidWitnessVersion : public Bech32Error {
 public:
  explicit InvalidWitnessVersion(int version);
  int version() const { return version_; }

 private:
  int version_;
};

class InvalidPadding : public Bech32Error {
 public:
  explicit InvalidPadding(std::string reason);
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

}  // namespace pellar::bech32
