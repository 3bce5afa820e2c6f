#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "core/common/bytes.h"
#include "core/store/key.h"
#include "core/store/value.h"

namespace pellar::store {

class Box;
class TypeRegistry;

// A record's fields as stored: (field index, value) pairs in index order.
using FieldList = std::vector<std::pair<uint8_t, Value>>;

// Base of every stored record type. A record read from a box or stored in one remembers that
// box and key, so that it can be saved again or deleted in place; the box refuses to hold one
// record object under a second key or in a second box.
class Record : public std::enable_shared_from_this<Record> {
 public:
  virtual ~Record();

  // The type's name, for messages ("Cannot write, unknown type: ...").
  virtual std::string_view typeName() const = 0;
  // Every field in index order, nullable ones as null when empty.
  virtual FieldList toFields() const = 0;
  // Writes the field count and each field's index and value as the codec writes toFields()'s,
  // for a type that can do so without building the values (see encoding in codec.h); false
  // when it leaves that to toFields(). `depth` is the record's own nesting.
  virtual bool encodeFields(Bytes& /*out*/, const TypeRegistry& /*registry*/, int /*depth*/) const {
    return false;
  }
  // A type whose records are plain values (saved anew by their callers) answers false.
  virtual bool remembersBoxAndKey() const { return true; }
  // Fields that hold a secret (a ciphertext, a key): tools that show records leave them out.
  virtual bool isSecretField(uint8_t /*index*/) const { return false; }

  // The box and key the record is stored under; nullptr / none when it is not stored.
  Box* box() const { return box_; }
  const std::optional<Key>& key() const { return key_; }
  bool isInBox() const { return box_ != nullptr; }

  // Writes the record again under its key. Throws when it is not stored in a box.
  void save();
  // Deletes the record's entry from its box. Throws when it is not stored in a box.
  void deleteFromBox();

 private:
  friend class Box;
  Box* box_ = nullptr;
  std::optional<Key> key_;
};

// The fields of a stored record as read from a file, with typed getters that fail the load
// with a type error when a field is missing or of another type. Absent fields read as null;
// of two pairs with one index the later counts. The getters move the field's value out, so
// each field is read once.
class StoredFields {
 public:
  // `encoded`: the fields of the type's RecordAdapter::keptEncoded, as their bytes in the file
  // read (valid while the record is read), in the order read.
  StoredFields(std::string_view typeName, FieldList fields,
               std::vector<std::pair<uint8_t, ByteView>> encoded = {});

  // The field's value (null when absent); taking it leaves the field empty.
  Value take(uint8_t index);
  const Value& peek(uint8_t index) const;
  // Every pair as read, for types that keep them as they are.
  FieldList release() { return std::move(fields_); }

  std::string string(uint8_t index);
  std::optional<std::string> optionalString(uint8_t index);
  int64_t integer(uint8_t index);
  std::optional<int64_t> optionalInteger(uint8_t index);
  bool boolean(uint8_t index);
  std::optional<bool> optionalBoolean(uint8_t index);
  Map map(uint8_t index);
  // A byte list; an integer list of byte values is accepted too.
  Bytes bytes(uint8_t index);
  template <class R>
  std::shared_ptr<R> record(uint8_t index) {
    auto r = peek(index).asRecord<R>();
    if (!r) fail(index, "a " + std::string(R::kTypeName) + " record");
    return r;
  }

  // The bytes of a field kept encoded (type id and payload, as store::decodeValue reads them;
  // already checked to be one whole value); none when the record has no such field.
  std::optional<ByteView> encoded(uint8_t index) const;

  // Throws the type error for `index`, which should have held `expected`.
  [[noreturn]] void fail(uint8_t index, std::string_view expected) const;

 private:
  Value* find(uint8_t index);
  std::string typeName_;
  FieldList fields_;
  std::vector<std::pair<uint8_t, ByteView>> encoded_;
};

// How the store reads and writes one record type.
struct RecordAdapter {
  std::string typeName;
  std::type_index type;
  std::function<RecordPtr(StoredFields&)> read;
  // Bit i set: field i (below 64) is handed to `read` as its bytes (StoredFields::encoded),
  // checked but not decoded, for a type that decodes it only when it is needed.
  uint64_t keptEncoded = 0;
};

// An adapter for a record type R with `static constexpr std::string_view kTypeName` and
// `static std::shared_ptr<R> fromFields(StoredFields&)`, and optionally
// `static constexpr uint64_t kKeptEncoded` (RecordAdapter::keptEncoded).
template <class R>
RecordAdapter adapterFor() {
  RecordAdapter adapter{std::string(R::kTypeName), std::type_index(typeid(R)),
                        [](StoredFields& f) -> RecordPtr { return R::fromFields(f); }};
  if constexpr (requires { R::kKeptEncoded; }) adapter.keptEncoded = R::kKeptEncoded;
  return adapter;
}

// Record types by type id (0 to 223; on disk 32 + type id).
class TypeRegistry {
 public:
  static constexpr int kMaxTypeId = 223;

  // Throws "TypeId N not allowed." outside 0..223, and refuses an id or a type twice.
  void add(int typeId, RecordAdapter adapter);
  template <class R>
  void add(int typeId) {
    add(typeId, adapterFor<R>());
  }

  const RecordAdapter* byId(int typeId) const;
  std::optional<int> idOf(const Record& record) const;

 private:
  std::map<int, RecordAdapter> byId_;
  std::map<std::type_index, int> byType_;
};

}  // namespace pellar::store
