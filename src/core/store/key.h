#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace pellar::store {

// The key of a box entry: an unsigned 32-bit integer or a UTF-8 string of at most 255 bytes.
// A Key holds any integer or string so that a lookup of a key the file cannot hold simply
// finds nothing; only a write checks the limits (checkWritable).
class Key {
 public:
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) explicit Key(I value)
      : v_(static_cast<int64_t>(value)) {}
  explicit Key(std::string value) : v_(std::move(value)) {}
  explicit Key(std::string_view value) : v_(std::string(value)) {}
  explicit Key(const char* value) : v_(std::string(value)) {}
  Key(bool) = delete;

  bool isInt() const { return std::holds_alternative<int64_t>(v_); }
  int64_t integer() const { return std::get<int64_t>(v_); }
  const std::string& string() const { return std::get<std::string>(v_); }

  bool operator==(const Key& other) const = default;

  // Throws pellar::Error when the key cannot be written to a frame.
  void checkWritable() const;

  // "42" or the string itself; for messages and display.
  std::string toString() const;

 private:
  std::variant<int64_t, std::string> v_;
};

// What a key is made from where a box is called: an integer or a string, not a Key already.
// The boxes' calls take these and make the Key explicitly, so that `box.put(1, value)` reads
// as before while nothing else turns a number or a text into a Key unasked.
template <class T>
concept KeySource = !std::same_as<std::remove_cvref_t<T>, Key> && std::constructible_from<Key, T>;

constexpr int64_t kMaxIntKey = 4294967295;
constexpr size_t kMaxStringKeyBytes = 255;

// Order of strings by their UTF-16 code units, computed on the UTF-8 bytes: the same as byte
// order except that U+E000..U+FFFF sort after the supplementary planes (whose UTF-16 form
// starts with a surrogate, 0xD800..0xDBFF).
std::strong_ordering compareUtf16(std::string_view a, std::string_view b);

// The first 8 bytes of a string as a number whose order agrees with compareUtf16: a smaller
// prefix means a smaller string; equal prefixes need the full comparison.
uint64_t utf16OrderPrefix(std::string_view s);

// Box order: all integer keys ascending, then all string keys by UTF-16 code units.
struct KeyLess {
  bool operator()(const Key& a, const Key& b) const;
};

}  // namespace pellar::store
