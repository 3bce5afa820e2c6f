#pragma once

#include <string>
#include <string_view>

#include "core/common/bytes.h"

namespace pellar::hex {

// Lower-case hexadecimal of the bytes.
std::string encode(ByteView bytes);

// Hexadecimal (either case) to bytes; throws pellar::Error("Invalid hex") on an odd length
// or a character that is not a hex digit.
Bytes decode(std::string_view text);

// True when `text` is an even-length string of hex digits.
bool isHex(std::string_view text);

}  // namespace pellar::hex
