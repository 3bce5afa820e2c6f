/*
 * Compares stored values deeply and finds map entries by string key; records are compared through
 * the fields they report, which leads back into Value's own comparison.
 */
#include "core/store/value.h"

#include <cstring>

#include "core/store/record.h"

namespace pellar::store {

namespace {

bool recordsEqual(const RecordPtr& a, const RecordPtr& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  const Record& ra = *a;
  const Record& rb = *b;
  // typeid of the dereferenced objects gives the dynamic type, so two record types with equal
  // fields still differ.
  if (typeid(ra) != typeid(rb)) return false;
  return a->toFields() == b->toFields();
}

}  // namespace

bool Value::operator==(const Value& other) const {
  if (v_.index() != other.v_.index()) return false;
  if (auto* r = std::get_if<RecordPtr>(&v_)) return recordsEqual(*r, std::get<RecordPtr>(other.v_));
  if (auto* d = std::get_if<double>(&v_)) {
    // Bitwise, so that -0.0 and 0.0 differ and NaN equals itself: stored values round-trip.
    double o = std::get<double>(other.v_);
    return std::memcmp(d, &o, sizeof o) == 0;
  }
  return v_ == other.v_;
}

const Value* mapFind(const Map& map, std::string_view key) {
  // A linear scan, since a Map is kept in insertion order; entries with non-string keys are passed
  // over.
  for (const auto& [k, v] : map) {
    if (auto* s = k.as<std::string>(); s && *s == key) return &v;
  }
  return nullptr;
}

}  // namespace pellar::store
