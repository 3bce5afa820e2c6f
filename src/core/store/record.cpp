#include "core/store/record.h"

#include <algorithm>

#include "core/common/error.h"
#include "core/store/box.h"

namespace pellar::store {

// recordGone must not let an exception out, since one leaving a destructor ends the program.
Record::~Record() {
  // A box that holds its records on disk follows the record it handed out while it lives; once
  // it is gone the box lets go of it, and of the memory it took.
  if (box_ && key_) box_->recordGone(*key_);
}

void Record::save() {
  if (!box_ || !key_)
    throw Error("Cannot save " + std::string(typeName()) + ": it is not stored in a box.");
  // shared_from_this() needs the record to be owned by a shared_ptr already; otherwise it throws
  // std::bad_weak_ptr.
  box_->put(*key_, Value(shared_from_this()));
}

void Record::deleteFromBox() {
  if (!box_ || !key_)
    throw Error("Cannot delete " + std::string(typeName()) + ": it is not stored in a box.");
  // A copy, so that the argument stays valid even if key_ is reset during the call.
  Key key = *key_;
  box_->deleteKey(key);
}

StoredFields::StoredFields(std::string_view typeName, FieldList fields,
                           std::vector<std::pair<uint8_t, ByteView>> encoded)
    : typeName_(typeName), fields_(std::move(fields)), encoded_(std::move(encoded)) {}

std::optional<ByteView> StoredFields::encoded(uint8_t index) const {
  for (auto it = encoded_.rbegin(); it != encoded_.rend(); ++it)
    if (it->first == index) return it->second;
  return std::nullopt;
}

// Searches from the back, so the last of several fields with one index wins: with 1:a, 2:b, 1:c,
// index 1 finds c.
Value* StoredFields::find(uint8_t index) {
  for (auto it = fields_.rbegin(); it != fields_.rend(); ++it)
    if (it->first == index) return &it->second;
  return nullptr;
}

// Moves the value out and leaves null behind, so a second take of the same index gives null, as an
// absent field does.
Value StoredFields::take(uint8_t index) {
  Value* v = find(index);
  if (!v) return Value();
  Value out = std::move(*v);
  *v = Value();
  return out;
}

// Absent fields share one static null, so the result can be a reference either way. It otherwise
// points into fields_ and lasts no longer than they do.
const Value& StoredFields::peek(uint8_t index) const {
  static const Value kNull;
  for (auto it = fields_.rbegin(); it != fields_.rend(); ++it)
    if (it->first == index) return it->second;
  return kNull;
}

void StoredFields::fail(uint8_t index, std::string_view expected) const {
  throw Error("Cannot read " + typeName_ + ": field " + std::to_string(index) + " is not " +
              std::string(expected) + ".");
}

// Absent and null both fail here. The text is moved out, so a field should be read once.
std::string StoredFields::string(uint8_t index) {
  Value* v = find(index);
  auto* s = v ? v->as<std::string>() : nullptr;
  if (!s) fail(index, "a string");
  return std::move(*s);
}

std::optional<std::string> StoredFields::optionalString(uint8_t index) {
  Value* v = find(index);
  if (!v || v->isNull()) return std::nullopt;
  auto* s = v->as<std::string>();
  if (!s) fail(index, "a string or null");
  return std::move(*s);
}

namespace {

// A field of a plain type T; with `nullable`, null (or absent) reads as none.
template <class T>
std::optional<T> scalarField(const StoredFields& f, uint8_t index, bool nullable,
                             std::string_view expected) {
  const Value& v = f.peek(index);
  if (nullable && v.isNull()) return std::nullopt;
  auto* x = v.as<T>();
  if (!x) f.fail(index, expected);
  return *x;
}

}  // namespace

int64_t StoredFields::integer(uint8_t index) {
  // The dereference relies on nullable being false: scalarField then returns a value or throws.
  return *scalarField<int64_t>(*this, index, false, "an integer");
}

std::optional<int64_t> StoredFields::optionalInteger(uint8_t index) {
  return scalarField<int64_t>(*this, index, true, "an integer or null");
}

bool StoredFields::boolean(uint8_t index) {
  return *scalarField<bool>(*this, index, false, "a boolean");
}

std::optional<bool> StoredFields::optionalBoolean(uint8_t index) {
  return scalarField<bool>(*this, index, true, "a boolean or null");
}

Map StoredFields::map(uint8_t index) {
  Value* v = find(index);
  auto* m = v ? v->as<Map>() : nullptr;
  if (!m) fail(index, "a map");
  return std::move(*m);
}

Bytes StoredFields::bytes(uint8_t index) {
  Value* v = find(index);
  if (!v) fail(index, "a byte list");
  if (auto* b = v->as<Bytes>()) return std::move(*b);
  // A list of integers is accepted as well, if each lies in 0 to 255: 1, 255 becomes the bytes 01
  // FF, while 256 throws.
  if (auto* l = v->as<IntList>()) {
    Bytes out;
    out.reserve(l->size());
    for (int64_t i : *l) {
      if (i < 0 || i > 255) fail(index, "a byte list");
      out.push_back(static_cast<uint8_t>(i));
    }
    return out;
  }
  fail(index, "a byte list");
}

// The checks come before both insertions, so a refused adapter leaves the two maps unchanged and
// in step.
void TypeRegistry::add(int typeId, RecordAdapter adapter) {
  if (typeId < 0 || typeId > kMaxTypeId)
    throw Error("TypeId " + std::to_string(typeId) + " not allowed.");
  if (byId_.count(typeId))
    throw Error("TypeId " + std::to_string(typeId) + " is already registered.");
  if (byType_.count(adapter.type))
    throw Error("Type " + adapter.typeName + " is already registered.");
  // Must come before the next line, which moves the adapter away.
  byType_.emplace(adapter.type, typeId);
  byId_.emplace(typeId, std::move(adapter));
}

const RecordAdapter* TypeRegistry::byId(int typeId) const {
  auto it = byId_.find(typeId);
  return it == byId_.end() ? nullptr : &it->second;
}

// Looks up the record's exact class; one derived from a registered class is not found unless
// registered itself.
std::optional<int> TypeRegistry::idOf(const Record& record) const {
  auto it = byType_.find(std::type_index(typeid(record)));
  if (it == byType_.end()) return std::nullopt;
  return it->second;
}

}  // namespace pellar::store
