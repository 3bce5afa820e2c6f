#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/bytes.h"

// Text helpers of the payload codec: payload texts carry one byte per character (codes 0 to
// 255), while texts in the program are UTF-8.
namespace pellar::iso::text {

// The code points of UTF-8 text, or none when it is not valid UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included).
std::optional<std::vector<char32_t>> decodeUtf8(std::string_view utf8);

// Length of the valid UTF-8 sequence that starts at byte `at` (below utf8.size()), with its
// code point in `codePoint`; 0 when no valid sequence starts there.
size_t decodeAt(std::string_view utf8, size_t at, char32_t& codePoint);

void appendUtf8(std::string& out, char32_t codePoint);

// Each byte taken as the character with that code, written as UTF-8.
std::string fromLatin1(ByteView bytes);

// The first `count` characters of UTF-8 text (all of it when shorter); invalid UTF-8 is
// counted byte by byte.
std::string prefix(std::string_view utf8, size_t count);

// Number of characters of UTF-8 text; invalid UTF-8 is counted byte by byte.
size_t length(std::string_view utf8);

}  // namespace pellar::iso::text
