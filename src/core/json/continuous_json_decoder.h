#pragma once

// An incremental decoder for a stream of JSON texts (RFC 8259) that follow each other with
// optional white space between them, as an Electrum server sends them. Text arrives in
// chunks of any size; every top-level value is delivered as soon as its last character has
// been read, so one chunk may deliver several values and one value may span many chunks.
//
// A malformed text is reported as a format error with one of the fixed messages below,
// after which the decoder drops the rest of the current line and starts afresh after the
// next line feed: the server ends every text with one, so the next well-formed value is
// read again. A value longer than the configured bound is reported as a limit error and
// dropped the same way, without ever holding more than the bound in memory.
//
// Input is UTF-8; the bytes of strings are taken as they are (validate them before, see
// utf8_validator.h). Numbers without fraction or exponent that fit a signed 64-bit integer
// become integers, all other numbers floating-point; "1.0" stays floating-point.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pellar {

// The values the decoder builds. Objects keep the last of duplicate keys.
using JsonValue = nlohmann::json;

struct JsonFormatError {
  enum class Kind {
    Format,  // malformed text; one of the messages below
    Limit,   // a single value longer than the bound ("Value too large")
  };
  Kind kind = Kind::Format;
  // "Unexpected character", "Unexpected end of input", "Unterminated string",
  // "Control character in string", "Invalid hex digit", "Invalid unicode escape",
  // "Unrecognized string escape", "Missing expected digit", "Invalid double",
  // "Nesting too deep", "Value too large", "Value too large in memory".
  std::string message;
  size_t offset = 0;    // in the chunk where the error was found
  std::string excerpt;  // up to 32 bytes of that chunk around the offset

  std::string toString() const;  // "Unexpected character (at offset 4): ..."
};

// Where the decoder delivers what it reads. `add` receives each top-level value in order,
// `addError` each error, `close` is called once, after the last value, by close().
//
// `keepText`, when set, is asked as an object begins that is the value of a member of a
// top-level object, or of an object in a top-level array, with the member's key: true keeps
// that object as its text instead of building it (see keptTextOf). The text is checked, and
// counted against the limits, as if it were built; a value made of it by decodeJsonText is
// the value that would have been built.
struct JsonSink {
  std::function<void(JsonValue&&)> add;
  std::function<void(const JsonFormatError&)> addError;
  std::function<void()> close;
  std::function<bool(std::string_view key)> keepText;
};

struct JsonDecoderLimits {
  size_t maxValueBytes = size_t{64} << 20;  // bytes of text of one top-level value
  size_t maxDepth = 512;                    // nesting of arrays and objects
  // Memory the values of one top-level value take once decoded, as estimated by the
  // decoder: text as short as "[]," takes some twenty times its size.
  size_t maxValueMemory = size_t{96} << 20;
};

// The memory a decoded value takes, estimated from the layout of JsonValue: the slot that
// holds it, the heap object of a string, array or object, a string's characters, an
// object member's tree node and key.
namespace json_memory {
inline constexpr size_t kSlot = 32;       // 16-byte value, arrays grow by doubling
inline constexpr size_t kContainer = 64;  // the heap vector or map and its allocation
inline constexpr size_t kString = 48;     // the heap std::string and its allocation
inline constexpr size_t kMember = 96;     // a map node: links, key object, value
inline size_t ofText(size_t length) {
  return length > 15 ? length + 17 : 0;
}
}  // namespace json_memory

// An object kept as text is a binary value of this subtype: JSON text never makes one.
inline constexpr uint8_t kKeptTextSubtype = 0x74;

// The text of an object kept as text, or null when `value` is not one.
const JsonValue::binary_t* keptTextOf(const JsonValue& value);

// The one value of `text` (white space around it allowed). Throws pellar::Error with the
// decoder's message (see JsonFormatError) when the text is not one well-formed value within
// the limits.
JsonValue decodeJsonText(std::string_view text, JsonDecoderLimits limits = {});
// The value of a kept text: decodeJsonText without limits, which the text was held to as it
// was kept.
JsonValue decodeKeptText(const JsonValue::binary_t& text);

class ContinuousJsonDecoder {
 public:
  class Conversion;

  explicit ContinuousJsonDecoder(JsonDecoderLimits limits = {}) : limits_(limits) {}

  // Starts decoding one stream into `sink`; the returned text sink takes the chunks.
  std::unique_ptr<Conversion> startChunkedConversion(JsonSink sink) const;

 private:
  JsonDecoderLimits limits_;
};

class ContinuousJsonDecoder::Conversion {
 public:
  Conversion(JsonSink sink, JsonDecoderLimits limits);
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  void add(std::string_view chunk) { addSlice(chunk, 0, chunk.size(), false); }
  // Parses chunk[start, end); with isLast the stream ends after it (as close()).
  void addSlice(std::string_view chunk, size_t start, size_t end, bool isLast);
  // Ends the input: completes a pending top-level number, reports an unfinished value
  // ("Unterminated string" inside a string, otherwise "Unexpected end of input") and closes
  // the sink. Later chunks are ignored.
  void close();

  // Drops the value being read and everything up to the next line feed, as after a format
  // error; for callers that learn of a fault in the stream below the text.
  void discardLine();
  // True while the rest of a line is being dropped.
  bool discarding() const { return mode_ == Mode::Skip; }
  // The estimated memory of the last top-level value delivered (see json_memory).
  size_t lastValueMemory() const { return lastValueMemory_; }

 private:
  enum class Mode : uint8_t {
    Start,        // before a top-level value
    Value,        // a value must follow (after ':' or after ',' in an array)
    ArrayFirst,   // after '[': a value or ']'
    ArrayNext,    // after an element: ',' or ']'
    ObjectFirst,  // after '{': a key or '}'
    ObjectKey,    // after ',' in an object: a key
    Colon,        // after a key
    ObjectNext,   // after a member: ',' or '}'
    String,
    StringEscape,
    StringUnicode,
    Number,
    Literal,
    Skip,  // dropping input up to the next line feed
  };
  enum class NumberState : uint8_t { Sign, Zero, Int, Dot, Frac, Exp, ExpSign, ExpDigits };

  struct Frame {
    JsonValue container;  // null inside an object kept as text
    std::string key;      // the member being read, for objects
    bool isArray = false;
  };

  // Each returns the index of the next character to look at.
  size_t step(std::string_view chunk, size_t i);
  size_t stepString(std::string_view chunk, size_t i);
  size_t stepNumber(std::string_view chunk, size_t i);
  size_t stepLiteral(std::string_view chunk, size_t i);
  // Starts the value whose first character is chunk[i]; false when none starts there.
  bool beginValue(std::string_view chunk, size_t i);
  void completeValue(JsonValue&& value);
  void completeString();
  // Finishes the pending number; false (after reporting) when it is malformed.
  bool completeNumber(std::string_view chunk, size_t offset);
  bool appendCodePoint(uint32_t codePoint, std::string_view chunk, size_t offset);
  // Reports an error at chunk[offset] and resynchronises; returns the index to go on at.
  size_t fail(const char* message, std::string_view chunk, size_t offset,
              JsonFormatError::Kind kind = JsonFormatError::Kind::Format);
  // False once the value's text or its estimated memory is over the bound.
  bool countBytes(size_t n);
  size_t failTooLarge(std::string_view chunk, size_t offset);
  void reset();
  // Whether values are only checked, not built: inside an object kept as text.
  bool keepingText() const { return keptDepth_ != 0; }
  // Adds what the current chunk holds of the kept text up to `end`.
  void keepTextUpTo(std::string_view chunk, size_t end);

  JsonSink sink_;
  JsonDecoderLimits limits_;
  Mode mode_ = Mode::Start;
  std::vector<Frame> stack_;
  bool closed_ = false;

  // The token cut by a chunk boundary, if any.
  std::string token_;
  bool stringIsKey_ = false;
  uint32_t unicode_ = 0;  // \u escape being read
  int unicodeDigits_ = 0;
  uint32_t highSurrogate_ = 0;  // a \uD800..\uDBFF waiting for its low half
  NumberState number_ = NumberState::Sign;
  const char* literal_ = nullptr;  // "true", "false" or "null" being matched
  size_t literalPos_ = 0;

  size_t valueBytes_ = 0;   // text bytes of the current top-level value so far
  size_t valueMemory_ = 0;  // its estimated memory so far
  size_t lastValueMemory_ = 0;

  // The object kept as text: its frame's depth (0 when none), its text so far, and where its
  // text not yet added starts in the chunk being read.
  size_t keptDepth_ = 0;
  std::string kept_;
  size_t keptFrom_ = 0;
};

}  // namespace pellar
