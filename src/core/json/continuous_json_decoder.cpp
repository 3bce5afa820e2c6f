/*
 * Decodes JSON values from text that arrives in slices of any size, with state kept in a
 * Conversion so that a token may be cut anywhere. addSlice drives step, which acts by the current
 * mode: beginValue opens a value, the string, number and literal steps collect it, and
 * completeValue puts it into the innermost open container or, when none is open, hands it to the
 * sink. Errors go through fail, which drops the unfinished value and skips to the next line, so
 * the stream goes on after bad input. Close must follow the last slice, since only then is a
 * trailing number known to be whole. The functions that decode a whole text run the same machine
 * over one slice.
 */
#include "core/json/continuous_json_decoder.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "core/common/error.h"

namespace pellar {
namespace {

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Value of a hex digit in either case, or -1 for any other character, which stepString reports as
// an error.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes the shortest UTF-8 form: U+20AC takes the three-byte branch and becomes E2 82 AC. A
// surrogate half is not refused here; appendCodePoint joins or rejects the halves before calling.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Whether a well-formed JSON number that the double conversion reported out of range is
// too large (rather than too small): its decimal exponent of the leading digit is positive.
bool overflows(std::string_view number) {
  // The exponent of the leading digit plus the written exponent decides. For 0.001e5 the leading
  // digit stands at -3, so the sum is 2 and the number counts as large; 1e-400 gives -400 and
  // counts as small.
  size_t i = number.front() == '-' ? 1 : 0;
  long leading = 0;  // decimal exponent of the first significant digit
  bool seen = false;
  long position = 0;  // digits before the point, counted while scanning the integer part
  for (; i < number.size() && isDigit(number[i]); ++i) {
    if (!seen && number[i] != '0') {
      seen = true;
      position = 0;
    }
    if (seen) ++position;
  }
  if (seen) leading = position - 1;
  if (i < number.size() && number[i] == '.') {
    long fraction = 0;
    for (++i; i < number.size() && isDigit(number[i]); ++i) {
      ++fraction;
      if (!seen && number[i] != '0') {
        seen = true;
        leading = -fraction;
      }
    }
  }
  if (!seen) return false;  // zero
  long exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    for (; i < number.size(); ++i) {
      // Capped so that a very long exponent cannot overflow the long; only the sign of the final
      // sum matters.
      exponent = std::min(exponent * 10 + (number[i] - '0'), 100000000L);
    }
    if (negative) exponent = -exponent;
  }
  return leading + exponent > 0;
}

// The end of the run from `i` that holds no quote, backslash or control character: eight
// bytes at a time while none of them can be one (long hex texts are most of what arrives).
size_t plainRunEnd(std::string_view chunk, size_t i) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  auto hasByte = [](uint64_t w, uint8_t b) {
    // A byte equal to b becomes zero in x, and the next expression sets the high bit of a zero
    // byte. A borrow may also mark bytes above a real match, but never marks a word without one,
    // so the result serves only as a yes or no.
    const uint64_t x = w ^ (kOnes * b);
    return (x - kOnes) & ~x & kHighs;
  };
  while (i + 8 <= chunk.size()) {
    uint64_t w;
    // Copied because the text may start at any alignment. The order of the bytes in the word does
    // not matter, as the tests only ask whether some byte matches.
    std::memcpy(&w, chunk.data() + i, 8);
    // A byte below 0x20 (with its high bit clear), a quote or a backslash stops the run.
    const uint64_t below = (w - kOnes * 0x20) & ~w & kHighs;
    if (below | hasByte(w, '"') | hasByte(w, '\\')) break;
    i += 8;
  }
  // Finds the exact place inside the eight bytes that stopped the loop above, and covers the last
  // bytes when fewer than eight remain.
  while (i < chunk.size()) {
    const auto c = static_cast<unsigned char>(chunk[i]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++i;
  }
  return i;
}

// Up to 32 bytes of the chunk, from 16 before the offset: offset 100 shows bytes 84 to 115, offset
// 5 shows 0 to 31. Bytes outside printable ASCII are written as \x and two hex digits, so a UTF-8
// character cut by the window still gives plain ASCII. An empty chunk gives an empty text.
std::string excerptAround(std::string_view chunk, size_t offset) {
  const size_t from = offset > 16 ? offset - 16 : 0;
  const size_t to = std::min(chunk.size(), from + 32);
  std::string out;
  for (size_t i = from; i < to; ++i) {
    const auto c = static_cast<unsigned char>(chunk[i]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      static const char* digits = "0123456789abcdef";
      out += "\\x";
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

}  // namespace

// The offset counts from the start of the chunk in which the error was found, not from the start
// of the stream. Errors found by close() have offset 0 and no excerpt.
std::string JsonFormatError::toString() const {
  std::string out = message + " (at offset " + std::to_string(offset) + ")";
  if (!excerpt.empty()) out += ": " + excerpt;
  return out;
}

// Tells a kept object text from other binary values by its subtype. The pointer leads into `value`
// and is good only as long as that value is neither changed nor destroyed.
const JsonValue::binary_t* keptTextOf(const JsonValue& value) {
  if (!value.is_binary()) return nullptr;
  const auto& bytes = value.get_binary();
  return bytes.has_subtype() && bytes.subtype() == kKeptTextSubtype ? &bytes : nullptr;
}

// Accepts exactly one value, with whitespace around it. An empty text throws "Unexpected end of
// input", and "1 2" throws "Unexpected character" because a second value arrives.
JsonValue decodeJsonText(std::string_view text, JsonDecoderLimits limits) {
  std::optional<JsonValue> value;
  bool more = false;
  std::string error;
  ContinuousJsonDecoder::Conversion conversion({[&](JsonValue&& v) {
                                                  if (value)
                                                    more = true;
                                                  else
                                                    value = std::move(v);
                                                },
                                                [&](const JsonFormatError& e) {
                                                  if (error.empty()) error = e.message;
                                                },
                                                {},
                                                {}},
                                               limits);
  // Passing the text as the last slice closes the conversion, which is what delivers a number at
  // the very end, such as the whole text "12".
  conversion.addSlice(text, 0, text.size(), true);
  // Checked before the value: after an error the decoder resumes on the next line and may still
  // deliver values from there. Only the first message is kept.
  if (!error.empty()) throw Error(error);
  if (!value) throw Error("Unexpected end of input");
  if (more) throw Error("Unexpected character");
  return std::move(*value);
}

// Builds the object that the stream kept as text. No limits are set because depth, bytes and
// memory were already counted while the text was being kept. This decode has no keepText callback,
// so nested objects are built in full.
JsonValue decodeKeptText(const JsonValue::binary_t& text) {
  const JsonDecoderLimits unbounded{SIZE_MAX, SIZE_MAX, SIZE_MAX};
  return decodeJsonText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                        unbounded);
}

std::unique_ptr<ContinuousJsonDecoder::Conversion> ContinuousJsonDecoder::startChunkedConversion(
    JsonSink sink) const {
  return std::make_unique<Conversion>(std::move(sink), limits_);
}

ContinuousJsonDecoder::Conversion::Conversion(JsonSink sink, JsonDecoderLimits limits)
    : sink_(std::move(sink)), limits_(limits) {}

// Reads chunk[start, end), with both bounds clamped to the chunk. The view still begins at the
// chunk's first byte, so error offsets and excerpts refer to the chunk. After the conversion is
// closed, further slices are ignored.
void ContinuousJsonDecoder::Conversion::addSlice(std::string_view chunk, size_t start, size_t end,
                                                 bool isLast) {
  if (closed_) return;
  end = std::min(end, chunk.size());
  const std::string_view text = chunk.substr(0, end);
  // A kept text begun in an earlier slice continues from the first byte of this one.
  keptFrom_ = std::min(start, end);
  // The sink may close the conversion while it takes a value.
  for (size_t i = std::min(start, end); i < end && !closed_;) i = step(text, i);
  // The tail is copied now because the chunk need not outlive this call.
  if (keepingText()) keepTextUpTo(text, end);
  if (isLast) close();
}

// Ends the stream and reports a value left unfinished. In Start nothing is pending, and in Skip
// the rest of the line was already being dropped, so neither gives an error. A second call does
// nothing.
void ContinuousJsonDecoder::Conversion::close() {
  if (closed_) return;
  switch (mode_) {
    case Mode::Start:
    case Mode::Skip:
      break;
    case Mode::String:
    case Mode::StringEscape:
    case Mode::StringUnicode:
      fail("Unterminated string", {}, 0);
      break;
    case Mode::Number:
      // Only the end of input shows that these digits are complete. "12" becomes a value and
      // leaves the mode at Start; "[12" goes into the array but leaves it open, which is the error
      // reported here.
      if (completeNumber({}, 0) && mode_ != Mode::Start) fail("Unexpected end of input", {}, 0);
      break;
    default:
      fail("Unexpected end of input", {}, 0);
      break;
  }
  // Set before the sink is told, so that a close() call from inside the callback returns at once.
  closed_ = true;
  reset();
  if (sink_.close) sink_.close();
}

// Drops the unfinished value without reporting an error and ignores input up to and including the
// next line feed.
void ContinuousJsonDecoder::Conversion::discardLine() {
  reset();
  mode_ = Mode::Skip;
}

// Forgets the value in progress, but not whether the conversion is closed or the memory figure of
// the last finished value. The number, literal and escape states are left alone because they are
// set again on entering their modes.
void ContinuousJsonDecoder::Conversion::reset() {
  stack_.clear();
  token_.clear();
  keptDepth_ = 0;
  kept_.clear();
  highSurrogate_ = 0;
  valueBytes_ = 0;
  valueMemory_ = 0;
  mode_ = Mode::Start;
}

// Adds to the byte count and checks both limits; reaching a limit exactly is allowed. Memory added
// when an element completes is therefore checked with the next byte counted.
bool ContinuousJsonDecoder::Conversion::countBytes(size_t n) {
  valueBytes_ += n;
  return valueBytes_ <= limits_.maxValueBytes && valueMemory_ <= limits_.maxValueMemory;
}

// Must look at the memory count before calling fail(), which resets it. The Limit kind lets the
// receiver tell an oversized value from malformed text.
size_t ContinuousJsonDecoder::Conversion::failTooLarge(std::string_view chunk, size_t offset) {
  if (valueMemory_ > limits_.maxValueMemory)
    return fail("Value too large in memory", chunk, offset, JsonFormatError::Kind::Limit);
  return fail("Value too large", chunk, offset, JsonFormatError::Kind::Limit);
}

// Drops the whole unfinished value, however deeply nested, and returns the index to go on from. A
// bad value spread over several lines loses only its current line: in {"a":x, followed by a line
// "b":1} the second line is read afresh, giving the string b and then an error at the colon. The
// mode is set before the callback so that the sink may close the conversion.
size_t ContinuousJsonDecoder::Conversion::fail(const char* message, std::string_view chunk,
                                               size_t offset, JsonFormatError::Kind kind) {
  const bool atLineFeed = offset < chunk.size() && chunk[offset] == '\n';
  reset();
  // Resume after the next line feed; the offending character may be that line feed.
  mode_ = atLineFeed ? Mode::Start : Mode::Skip;
  if (sink_.addError) {
    JsonFormatError error;
    error.kind = kind;
    error.message = message;
    error.offset = offset;
    error.excerpt = excerptAround(chunk, offset);
    sink_.addError(error);
  }
  return offset + 1;
}

// Handles the input at `i` and returns where to go on. The index may come back unchanged when a
// number ends, but the mode has changed by then, so the loop in addSlice still advances.
size_t ContinuousJsonDecoder::Conversion::step(std::string_view chunk, size_t i) {
  const char c = chunk[i];
  switch (mode_) {
    case Mode::Start:
      while (i < chunk.size() && isWhitespace(chunk[i])) ++i;
      if (i == chunk.size()) return i;
      // Counting starts at the first character of a value, so whitespace between top-level values
      // costs nothing. Values need no separator: {}{} gives two.
      valueBytes_ = 0;
      valueMemory_ = 0;
      countBytes(1);
      if (!beginValue(chunk, i)) return fail("Unexpected character", chunk, i);
      return i + 1;
    case Mode::Skip: {
      // Skipped text is not counted against the limits. Without a line feed in this chunk the mode
      // stays Skip for the next slice.
      const void* lf = std::memchr(chunk.data() + i, '\n', chunk.size() - i);
      if (!lf) return chunk.size();
      mode_ = Mode::Start;
      return static_cast<size_t>(static_cast<const char*>(lf) - chunk.data()) + 1;
    }
    case Mode::String:
    case Mode::StringEscape:
    case Mode::StringUnicode:
      return stepString(chunk, i);
    case Mode::Number:
      return stepNumber(chunk, i);
    case Mode::Literal:
      return stepLiteral(chunk, i);
    default:
      break;
  }
  // The structural modes take one character at a time.
  if (!countBytes(1)) return failTooLarge(chunk, i);
  if (isWhitespace(c)) return i + 1;
  switch (mode_) {
    case Mode::Value:
      if (!beginValue(chunk, i)) return fail("Unexpected character", chunk, i);
      return i + 1;
    case Mode::ArrayFirst:
      if (c == ']') break;
      if (!beginValue(chunk, i)) return fail("Unexpected character", chunk, i);
      return i + 1;
    case Mode::ArrayNext:
      if (c == ']') break;
      if (c != ',') return fail("Unexpected character", chunk, i);
      // Value mode does not accept a closing bracket, so [1,] is refused while [] passes through
      // ArrayFirst.
      mode_ = Mode::Value;
      return i + 1;
    case Mode::ObjectFirst:
    case Mode::ObjectKey:
      // A closing brace is allowed right after the opening one but not after a comma, so {"a":1,}
      // is refused.
      if (c == '}' && mode_ == Mode::ObjectFirst) break;
      if (c != '"') return fail("Unexpected character", chunk, i);
      stringIsKey_ = true;
      token_.clear();
      mode_ = Mode::String;
      return i + 1;
    case Mode::Colon:
      if (c != ':') return fail("Unexpected character", chunk, i);
      mode_ = Mode::Value;
      return i + 1;
    case Mode::ObjectNext:
      if (c == '}') break;
      if (c != ',') return fail("Unexpected character", chunk, i);
      mode_ = Mode::ObjectKey;
      return i + 1;
    default:
      return fail("Unexpected character", chunk, i);
  }
  // A closing bracket or brace: the container is complete.
  if (keepingText()) {
    // Compared before the pop: equal depth means this bracket closes the kept object itself, not a
    // container inside it.
    const bool whole = stack_.size() == keptDepth_;
    stack_.pop_back();
    if (!whole) {
      completeValue(JsonValue());
      return i + 1;
    }
    keepTextUpTo(chunk, i + 1);
    // Cleared before completeValue, which otherwise would only count the finished text instead of
    // storing it in its parent.
    keptDepth_ = 0;
    // Copied as bytes: from the characters one at a time, the copy took as long as the read.
    JsonValue::binary_t::container_type bytes;
    const auto* first = reinterpret_cast<const uint8_t*>(kept_.data());
    bytes.assign(first, first + kept_.size());
    JsonValue text = JsonValue::binary(std::move(bytes), kKeptTextSubtype);
    // The longest text seen is not held for the rest of the stream.
    if (kept_.capacity() > (size_t{1} << 20))
      std::string().swap(kept_);
    else
      kept_.clear();
    completeValue(std::move(text));
    return i + 1;
  }
  // Moved out first because the pop destroys the frame that owns the container.
  JsonValue done = std::move(stack_.back().container);
  stack_.pop_back();
  completeValue(std::move(done));
  return i + 1;
}

// Appends what was not yet copied from this chunk, so a kept object is taken in one piece per
// slice rather than by character.
void ContinuousJsonDecoder::Conversion::keepTextUpTo(std::string_view chunk, size_t end) {
  kept_.append(chunk.data() + keptFrom_, end - keptFrom_);
  keptFrom_ = end;
}

// Opens the value whose first character, already counted by step, is at `i`. False means that no
// value starts so, and the caller reports it; true also covers the depth error, which is reported
// here.
bool ContinuousJsonDecoder::Conversion::beginValue(std::string_view chunk, size_t i) {
  const char c = chunk[i];
  switch (c) {
    case '{':
    case '[':
      // With a maximum depth of 2, [[1]] is accepted and the third bracket of [[[ fails.
      if (stack_.size() >= limits_.maxDepth) {
        fail("Nesting too deep", chunk, i);
        return true;  // reported; fail() has set the mode
      }
      valueMemory_ += json_memory::kContainer;
      mode_ = c == '{' ? Mode::ObjectFirst : Mode::ArrayFirst;
      if (keepingText()) {
        // Inside a kept object the frames hold no container, yet they are still pushed so that
        // syntax, depth and memory are checked as for a built value.
        stack_.push_back({JsonValue(), {}, c == '['});
        return true;
      }
      // A member of a top-level object, or of an object in a top-level array, may be kept.
      if (c == '{' && sink_.keepText && !stack_.empty() && !stack_.back().isArray &&
          (stack_.size() == 1 || (stack_.size() == 2 && stack_.front().isArray)) &&
          sink_.keepText(stack_.back().key)) {
        // The callback is asked by member name: for tx in {"tx":{}} or [{"tx":{}}], but not for
        // objects deeper down or for arrays.
        stack_.push_back({JsonValue(), {}, false});
        keptDepth_ = stack_.size();
        kept_.clear();
        // Starts at the opening brace, so the kept text is a complete object that can be decoded
        // on its own.
        keptFrom_ = i;
        return true;
      }
      stack_.push_back({c == '{' ? JsonValue::object() : JsonValue::array(), {}, c == '['});
      return true;
    case '"':
      stringIsKey_ = false;
      token_.clear();
      mode_ = Mode::String;
      return true;
    case 't':
      literal_ = "true";
      break;
    case 'f':
      literal_ = "false";
      break;
    case 'n':
      literal_ = "null";
      break;
    default:
      if (c != '-' && !isDigit(c)) return false;
      token_.assign(1, c);
      number_ = c == '-' ? NumberState::Sign : c == '0' ? NumberState::Zero : NumberState::Int;
      mode_ = Mode::Number;
      return true;
  }
  // The first letter has been matched by the switch.
  literalPos_ = 1;
  mode_ = Mode::Literal;
  return true;
}

// Takes each finished value; a container's own frame must already be popped, so that the top frame
// is the parent. With no frame left, the value is a whole top-level one.
void ContinuousJsonDecoder::Conversion::completeValue(JsonValue&& value) {
  if (stack_.empty()) {
    // All state is settled before the sink runs, because the sink may close the conversion or
    // discard the line, and its choice must not be overwritten afterwards.
    mode_ = Mode::Start;
    valueBytes_ = 0;
    lastValueMemory_ = valueMemory_ + json_memory::kSlot;
    valueMemory_ = 0;
    if (sink_.add) sink_.add(std::move(value));
    return;
  }
  Frame& top = stack_.back();
  // Inside an object kept as text, values are counted, not built.
  if (top.isArray) {
    valueMemory_ += json_memory::kSlot;
    if (!keepingText()) top.container.push_back(std::move(value));
    mode_ = Mode::ArrayNext;
  } else {
    valueMemory_ += json_memory::kMember + json_memory::ofText(top.key.size());
    // A repeated key replaces the earlier value, though the memory count includes both.
    if (!keepingText()) top.container[top.key] = std::move(value);
    mode_ = Mode::ObjectNext;
  }
}

// A key goes to the open object's frame to wait for its value; its memory is counted when that
// value completes. The token is cleared after each move because a moved-from string has no
// specified content.
void ContinuousJsonDecoder::Conversion::completeString() {
  if (stringIsKey_) {
    stack_.back().key = std::move(token_);
    token_.clear();
    mode_ = Mode::Colon;
    return;
  }
  valueMemory_ += json_memory::kString + json_memory::ofText(token_.size());
  if (keepingText()) {
    token_.clear();
    completeValue(JsonValue());
    return;
  }
  JsonValue value(std::move(token_));
  token_.clear();
  completeValue(std::move(value));
}

bool ContinuousJsonDecoder::Conversion::appendCodePoint(uint32_t cp, std::string_view chunk,
                                                        size_t offset) {
  if (highSurrogate_ != 0) {
    if (cp < 0xDC00 || cp > 0xDFFF) {
      fail("Invalid unicode escape", chunk, offset);
      return false;
    }
    cp = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (cp - 0xDC00);
    highSurrogate_ = 0;
  } else if (cp >= 0xD800 && cp <= 0xDBFF) {
    highSurrogate_ = cp;
    return true;
  } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
    fail("Invalid unicode escape", chunk, offset);
    return false;
  }
  appendUtf8(token_, cp);
  return true;
}

// Reads string content until the closing quote or the end of the chunk. The partial text, escape
// digits and pending surrogate are members, so even an escape may be split between slices.
size_t ContinuousJsonDecoder::Conversion::stepString(std::string_view chunk, size_t i) {
  while (i < chunk.size()) {
    if (mode_ == Mode::String) {
      // The plain run up to the next quote, backslash or control character.
      size_t j = plainRunEnd(chunk, i);
      if (j > i) {
        if (highSurrogate_ != 0) return fail("Invalid unicode escape", chunk, i);
        if (!countBytes(j - i)) return failTooLarge(chunk, i);
        token_.append(chunk.data() + i, j - i);
        i = j;
        // Without this return the next line would read past the chunk.
        if (i == chunk.size()) return i;
      }
      const char c = chunk[i];
      if (!countBytes(1)) return failTooLarge(chunk, i);
      if (c == '"') {
        if (highSurrogate_ != 0) return fail("Invalid unicode escape", chunk, i);
        completeString();
        return i + 1;
      }
      if (c == '\\') {
        mode_ = Mode::StringEscape;
        ++i;
        continue;
      }
      // plainRunEnd stops only at a quote, a backslash or a control character, and the first two
      // are handled above. A raw line feed ends up here, and reading resumes right after it.
      return fail("Control character in string", chunk, i);
    }
    const char c = chunk[i];
    if (!countBytes(1)) return failTooLarge(chunk, i);
    if (mode_ == Mode::StringEscape) {
      if (highSurrogate_ != 0 && c != 'u') return fail("Invalid unicode escape", chunk, i);
      char plain = 0;
      switch (c) {
        case '"':
          plain = '"';
          break;
        case '\\':
          plain = '\\';
          break;
        case '/':
          plain = '/';
          break;
        case 'b':
          plain = '\b';
          break;
        case 'f':
          plain = '\f';
          break;
        case 'n':
          plain = '\n';
          break;
        case 'r':
          plain = '\r';
          break;
        case 't':
          plain = '\t';
          break;
        case 'u':
          mode_ = Mode::StringUnicode;
          unicode_ = 0;
          unicodeDigits_ = 0;
          ++i;
          continue;
        default:
          return fail("Unrecognized string escape", chunk, i);
      }
      token_.push_back(plain);
      mode_ = Mode::String;
      ++i;
      continue;
    }
    // Mode::StringUnicode
    const int digit = hexValue(c);
    if (digit < 0) return fail("Invalid hex digit", chunk, i);
    unicode_ = unicode_ * 16 + static_cast<uint32_t>(digit);
    if (++unicodeDigits_ == 4) {
      if (!appendCodePoint(unicode_, chunk, i)) return i + 1;
      mode_ = Mode::String;
    }
    ++i;
  }
  return i;
}

// Follows the JSON number grammar one character at a time: -0.5e+3 passes through Sign, Zero, Dot,
// Frac, Exp, ExpSign and ExpDigits. A number has no closing mark, so it ends at the first
// character that cannot extend it.
size_t ContinuousJsonDecoder::Conversion::stepNumber(std::string_view chunk, size_t i) {
  for (; i < chunk.size(); ++i) {
    const char c = chunk[i];
    NumberState next = number_;
    bool accepted = true;
    switch (number_) {
      case NumberState::Sign:
        if (!isDigit(c)) return fail("Missing expected digit", chunk, i);
        next = c == '0' ? NumberState::Zero : NumberState::Int;
        break;
      case NumberState::Zero:
        // No digit may follow a leading zero, so 01 is refused.
        if (isDigit(c)) return fail("Unexpected character", chunk, i);
        [[fallthrough]];
      case NumberState::Int:
        if (c == '.')
          next = NumberState::Dot;
        else if (c == 'e' || c == 'E')
          next = NumberState::Exp;
        else if (isDigit(c))
          next = NumberState::Int;
        else
          accepted = false;
        break;
      case NumberState::Dot:
        if (!isDigit(c)) return fail("Missing expected digit", chunk, i);
        next = NumberState::Frac;
        break;
      case NumberState::Frac:
        if (c == 'e' || c == 'E')
          next = NumberState::Exp;
        else if (!isDigit(c))
          accepted = false;
        break;
      case NumberState::Exp:
        if (c == '+' || c == '-')
          next = NumberState::ExpSign;
        else if (isDigit(c))
          next = NumberState::ExpDigits;
        else
          return fail("Missing expected digit", chunk, i);
        break;
      case NumberState::ExpSign:
        if (!isDigit(c)) return fail("Missing expected digit", chunk, i);
        next = NumberState::ExpDigits;
        break;
      case NumberState::ExpDigits:
        if (!isDigit(c)) accepted = false;
        break;
    }
    if (!accepted) {
      // The character after the number is looked at again in the mode that follows.
      if (!completeNumber(chunk, i)) return i + 1;
      return i;
    }
    // Counted only once accepted, since the character that ends the number is counted by the step
    // that handles it next.
    if (!countBytes(1)) return failTooLarge(chunk, i);
    token_.push_back(c);
    number_ = next;
  }
  return i;
}

// Turns the collected digits into an integer or a double. False means the error has been reported.
bool ContinuousJsonDecoder::Conversion::completeNumber(std::string_view chunk, size_t offset) {
  switch (number_) {
    // These states come here only when the input ends, as in "1." or "-"; within a slice
    // stepNumber reports the bad character itself.
    case NumberState::Sign:
    case NumberState::Dot:
    case NumberState::Exp:
    case NumberState::ExpSign:
      fail("Missing expected digit", chunk, offset);
      return false;
    default:
      break;
  }
  const char* first = token_.data();
  const char* last = token_.data() + token_.size();
  // A number without point or exponent stays an integer while it fits: 9223372036854775807 does,
  // and 9223372036854775808 becomes a double.
  if (number_ == NumberState::Zero || number_ == NumberState::Int) {
    int64_t integer = 0;
    const auto [end, ec] = std::from_chars(first, last, integer);
    if (ec == std::errc() && end == last) {
      token_.clear();
      completeValue(JsonValue(integer));
      return true;
    }
    // Too large for 64 bits: a floating-point number, as below.
  }
  double real = 0;
  const auto [end, ec] = std::from_chars(first, last, real);
  // Too small for a double becomes zero with its sign kept, so -1e-400 gives -0.0, while 1e400
  // fails as "Invalid double". The token must still be intact here.
  if (ec == std::errc::result_out_of_range && !overflows(token_)) {
    real = token_.front() == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc() || end != last) {
    fail("Invalid double", chunk, offset);
    return false;
  }
  token_.clear();
  completeValue(JsonValue(real));
  return true;
}

// Matches the rest of true, false or null, keeping its place between slices. What follows the word
// is left to the next mode, so [truex] fails at the x.
size_t ContinuousJsonDecoder::Conversion::stepLiteral(std::string_view chunk, size_t i) {
  for (; i < chunk.size(); ++i) {
    if (chunk[i] != literal_[literalPos_]) return fail("Unexpected character", chunk, i);
    if (!countBytes(1)) return failTooLarge(chunk, i);
    if (literal_[++literalPos_] == '\0') {
      const char first = literal_[0];
      completeValue(first == 'n' ? JsonValue(nullptr) : JsonValue(first == 't'));
      return i + 1;
    }
  }
  return i;
}

}  // namespace pellar
