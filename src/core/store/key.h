#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <memory>
#include <memory_resource>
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
  // A key's text is drawn from the memory of the container it is made in, where that
  // container gives one (a box's index gives its pool: the keys of a large write then lie
  // together instead of each keeping a page of the writer's freed memory from the system).
  // A copy draws from the default memory again.
  using allocator_type = std::pmr::polymorphic_allocator<char>;

  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) explicit Key(I value)
      : v_(static_cast<int64_t>(value)) {}
  explicit Key(std::string_view value) : v_(std::pmr::string(value)) {}
  explicit Key(const std::string& value) : Key(std::string_view(value)) {}
  explicit Key(const char* value) : Key(std::string_view(value)) {}
  Key(bool) = delete;

  Key(const Key&) = default;
  Key(Key&&) noexcept = default;
  Key& operator=(const Key&) = default;
  Key& operator=(Key&&) = default;
  Key(std::allocator_arg_t, const allocator_type& memory, const Key& other)
      : v_(other.isInt() ? Held(other.integer())
                         : Held(std::in_place_type<std::pmr::string>, other.text(), memory)) {}
  Key(std::allocator_arg_t, const allocator_type& memory, Key&& other)
      : Key(std::allocator_arg, memory, static_cast<const Key&>(other)) {}

  bool isInt() const { return std::holds_alternative<int64_t>(v_); }
  int64_t integer() const { return std::get<int64_t>(v_); }
  std::string_view string() const { return text(); }

  bool operator==(const Key& other) const = default;

  // Throws pellar::Error when the key cannot be written to a frame.
  void checkWritable() const;

  // "42" or the string itself; for messages and display.
  std::string toString() const;

 private:
  using Held = std::variant<int64_t, std::pmr::string>;
  const std::pmr::string& text() const { return std::get<std::pmr::string>(v_); }

  Held v_;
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
