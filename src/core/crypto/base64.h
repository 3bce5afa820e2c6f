#pragma once

#include <string>
#include <string_view>

#include "core/common/bytes.h"

namespace pellar::base64 {

// Standard Base64 (RFC 4648 alphabet with '+' and '/'), padded with '='.
std::string encode(ByteView data);
// Inverse of encode. Accepts padded text only; throws pellar::Error("Invalid base64") on a
// length that is not a multiple of 4, a character outside the alphabet, misplaced padding or
// non-zero bits left over after the last character.
Bytes decode(std::string_view text);

}  // namespace pellar::base64
