/*
 * Converts between UTF-8, code points and one-byte characters. One strict decoder underlies all
 * the reading functions: decodeUtf8 rejects the whole text at the first bad sequence, while prefix
 * and length step over a bad byte as one character. Writing goes through appendUtf8, which
 * fromLatin1 calls for each byte.
 */
#include "core/iso/text.h"

namespace pellar::iso::text {

namespace {

// Length of the valid UTF-8 sequence at `at` and its code point, or 0 when it is not valid.
size_t sequenceAt(std::string_view s, size_t at, char32_t& cp) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(at);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t n;
  char32_t min;
  // The lead byte's high bits give the sequence length, and `min` is the smallest code point that
  // needs that many bytes.
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (80 to BF) or F8 and above cannot start a sequence.
    return 0;
  }
  if (at + n > s.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    unsigned char b = byte(at + i);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms such as C0 80, which decodes to 0 although two bytes require at least
  // 0x80, and also surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

size_t decodeAt(std::string_view utf8, size_t at, char32_t& codePoint) {
  return sequenceAt(utf8, at, codePoint);
}

std::optional<std::vector<char32_t>> decodeUtf8(std::string_view utf8) {
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    char32_t cp = 0;
    size_t n = sequenceAt(utf8, at, cp);
    if (n == 0) return std::nullopt;
    out.push_back(cp);
    at += n;
  }
  return out;
}

// Writes the code point without validating it; 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string fromLatin1(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) appendUtf8(out, b);
  return out;
}

std::string prefix(std::string_view utf8, size_t count) {
  size_t at = 0;
  for (size_t taken = 0; taken < count && at < utf8.size(); ++taken) {
    char32_t cp = 0;
    size_t n = sequenceAt(utf8, at, cp);
    // Moves by at least one byte, so the loop ends on invalid input too. length steps the same
    // way, so both agree on what a character is.
    at += n == 0 ? 1 : n;
  }
  return std::string(utf8.substr(0, at));
}

size_t length(std::string_view utf8) {
  size_t count = 0;
  for (size_t at = 0; at < utf8.size(); ++count) {
    char32_t cp = 0;
    size_t n = sequenceAt(utf8, at, cp);
    at += n == 0 ? 1 : n;
  }
  return count;
}

}  // namespace pellar::iso::text
