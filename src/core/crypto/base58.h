#pragma once

#include <string>
#include <string_view>

#include "core/common/bytes.h"

namespace pellar::base58 {

// Base58 with the usual alphabet (no 0, O, I, l); each leading zero byte becomes '1'.
std::string encode(ByteView data);
// Inverse of encode; throws pellar::Error("Non-base58 character") on a character outside
// the alphabet.
Bytes decode(std::string_view text);

}  // namespace pellar::base58

namespace pellar::base58check {

// base58 of the payload followed by the first four bytes of hash256(payload).
std::string encode(ByteView payload);
// Inverse of encode; throws pellar::Error on a bad character ("Non-base58 character"), a text
// too short to hold a checksum or a checksum mismatch ("Invalid checksum").
Bytes decode(std::string_view text);

}  // namespace pellar::base58check
