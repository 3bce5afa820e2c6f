/*
 * Sends diagnostic lines to one replaceable sink shared by the whole process, and prepares foreign
 * text for use in them. write hands a Line to the function held by current(), which starts as the
 * standard error sink until setSink swaps it. quote walks its input with decodeUtf8, escapes what
 * could break or disguise a line, and stops at the limit.
 */
#include "core/common/diagnostics.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <utility>

namespace pellar::diagnostics {
namespace {

Sink& current() {
  // Built on first use, so a line written during another file's static initialisation still finds
  // a sink.
  static Sink sink = standardErrorSink();
  return sink;
}

// Length of the UTF-8 sequence at the start of `s` and its code point, or 0 when the bytes
// there are not a well-formed sequence (overlong forms, surrogates and values past U+10FFFF
// included).
size_t decodeUtf8(std::string_view s, uint32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t b0 = byte(0);
  size_t n = 0;
  uint32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // The minimum for each length catches overlong forms: C0 AF yields 0x2F, which is below 0x80 and
  // is refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool isBidiControl(uint32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E ||
         cp == 0x200F || cp == 0x061C;
}

std::string escapeOf(uint32_t cp) {
  switch (cp) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(cp));
  return buffer;
}

}  // namespace

const char* nameOf(Area area) {
  switch (area) {
    case Area::chain:
      return "chain";
    case Area::iso:
      return "iso";
    case Area::store:
      return "store";
    case Area::ops:
      return "ops";
  }
  return "chain";
}

Sink standardErrorSink() {
  return [](const Line& line) { std::clog << line.text << '\n'; };
}

Sink setSink(Sink sink) {
  return std::exchange(current(), std::move(sink));
}

void write(Area area, Level level, std::string_view text) {
  // Calling an empty std::function would throw, so this test is what makes an empty sink mean
  // silence.
  if (current()) current()(Line{area, level, text});
}

std::string quote(std::string_view text, std::size_t limit) {
  std::string out = "\"";
  size_t written = 0;  // escaped characters kept, without the quotes
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    const size_t n = decodeUtf8(text.substr(i), cp);
    std::string piece;
    if (n == 0) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(uint8_t(text[i])));
      piece = buffer;
    } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == '"' || cp == '\\' ||
               isBidiControl(cp)) {
      piece = escapeOf(cp);
    } else {
      piece = std::string(text.substr(i, n));
    }
    // A multi-byte character counts as one; an escape as its length.
    const size_t width = n > 1 && piece.size() == n ? 1 : piece.size();
    // The whole piece is tested before it is added, so an escape is never split. For "abc" plus a
    // newline and a limit of 4, the two-character escape would make 5, so the result is "abc" in
    // quotes followed by (cut, 4 bytes).
    if (written + width > limit) break;
    out += piece;
    written += width;
    // A malformed byte advances by one only, so a valid character right after it is still
    // recognised.
    i += n == 0 ? 1 : n;
  }
  out += '"';
  if (i < text.size()) out += " (cut, " + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace pellar::diagnostics
