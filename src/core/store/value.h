#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/common/bytes.h"

namespace pellar::store {

class Record;
class Value;

// A date and time as milliseconds since 1970-01-01T00:00:00Z; `utc` tells a UTC time from a
// local one.
struct DateTime {
  int64_t milliseconds = 0;
  bool utc = false;
  bool operator==(const DateTime&) const = default;
};

// An integer beyond 64 bits, kept as the decimal text it was stored with.
struct BigInt {
  std::string decimal;
  bool operator==(const BigInt&) const = default;
};

// A list of booleans (its own alternative, since std::vector<bool> is not a byte list).
struct BoolList {
  std::vector<bool> items;
  bool operator==(const BoolList&) const = default;
};

using IntList = std::vector<int64_t>;
using DoubleList = std::vector<double>;
using StringList = std::vector<std::string>;
using List = std::vector<Value>;
// Entries in insertion order: the file keeps that order and readers rely on it.
using Map = std::vector<std::pair<Value, Value>>;
using RecordPtr = std::shared_ptr<Record>;

// One stored value. The alternative decides the type id it is written with: null 0,
// integer 1, double 2, boolean 3, string 4, bytes 5, integer/double/boolean/string lists
// 6 to 9, other lists 10, maps 11, date and time 18, big integer 17, records 32 + type id.
class Value {
 public:
  using Storage =
      std::variant<std::monostate, int64_t, double, bool, std::string, Bytes, IntList, DoubleList,
                   BoolList, StringList, List, Map, DateTime, BigInt, RecordPtr>;

  Value() = default;
  explicit Value(std::nullptr_t) {}
  template <std::integral I>
  requires(!std::same_as<I, bool>) explicit Value(I v) : v_(static_cast<int64_t>(v)) {}
  explicit Value(bool v) : v_(v) {}
  explicit Value(double v) : v_(v) {}
  explicit Value(const char* v) : v_(std::string(v)) {}
  explicit Value(std::string v) : v_(std::move(v)) {}
  explicit Value(Bytes v) : v_(std::move(v)) {}
  explicit Value(IntList v) : v_(std::move(v)) {}
  explicit Value(DoubleList v) : v_(std::move(v)) {}
  explicit Value(BoolList v) : v_(std::move(v)) {}
  explicit Value(StringList v) : v_(std::move(v)) {}
  explicit Value(List v) : v_(std::move(v)) {}
  explicit Value(Map v) : v_(std::move(v)) {}
  explicit Value(DateTime v) : v_(v) {}
  explicit Value(BigInt v) : v_(std::move(v)) {}
  template <class R>
  requires std::derived_from<R, Record>
  explicit Value(std::shared_ptr<R> r) : v_(RecordPtr(std::move(r))) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(v_);
  }
  // The alternative, or nullptr when the value holds another one.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&v_);
  }
  template <class T>
  T* as() {
    return std::get_if<T>(&v_);
  }
  // The record of type R, or nullptr.
  template <class R>
  std::shared_ptr<R> asRecord() const {
    auto* p = std::get_if<RecordPtr>(&v_);
    return p ? std::dynamic_pointer_cast<R>(*p) : nullptr;
  }
  const Storage& storage() const { return v_; }

  // Deep equality; records compare by type and fields.
  bool operator==(const Value& other) const;

 private:
  Storage v_;
};

// What a value is made from where a box is called (see KeySource).
template <class T>
concept ValueSource =
    !std::same_as<std::remove_cvref_t<T>, Value> && std::constructible_from<Value, T>;

// The value of the first entry of `map` whose key is the string `key`, or nullptr.
const Value* mapFind(const Map& map, std::string_view key);

}  // namespace pellar::store
