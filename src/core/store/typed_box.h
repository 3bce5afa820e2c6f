#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "core/common/error.h"
#include "core/store/box.h"

namespace pellar::store {

// A view of a box that holds only records of type R.
template <class R>
class TypedBox {
 public:
  // Checks, once per box, that every value is an R; a box holding anything else fails with a
  // type error.
  explicit TypedBox(Box& box) : box_(&box) {
    std::type_index type(typeid(R));
    if (box.checkedType()) {
      if (*box.checkedType() != type)
        throw Error("Box " + box.name() + " is open for another type than " +
                    std::string(R::kTypeName) + ".");
      return;
    }
    for (const auto& [key, entry] : box.entries()) {
      if (!box.template holdsRecord<R>(entry))
        throw Error("Box " + box.name() + " holds a value under key " + key.toString() +
                    " that is not a " + std::string(R::kTypeName) + ".");
    }
    box.setCheckedType(type);
  }

  Box& box() const { return *box_; }
  const std::string& name() const { return box_->name(); }

  // The record under `key`, or nullptr.
  std::shared_ptr<R> get(const Key& key) const {
    const std::optional<Value> v = box_->get(key);
    return v ? v->template asRecord<R>() : nullptr;
  }
  bool containsKey(const Key& key) const { return box_->containsKey(key); }
  size_t length() const { return box_->length(); }
  std::vector<Key> keys() const { return box_->keys(); }
  // Every record in key order.
  std::vector<std::shared_ptr<R>> values() const {
    std::vector<std::shared_ptr<R>> out;
    out.reserve(box_->length());
    for (const auto& item : box_->entries())
      out.push_back(box_->valueOf(item).template asRecord<R>());
    return out;
  }
  // The records of one group of the box (see Box::groupBy), in key order; see
  // Box::groupValues for `parallel`.
  std::vector<std::shared_ptr<R>> group(std::string_view name,
                                        const ParallelJobs& parallel = {}) const {
    std::vector<Value> values = box_->groupValues(name, parallel);
    std::vector<std::shared_ptr<R>> out;
    out.reserve(values.size());
    for (const Value& v : values) out.push_back(v.template asRecord<R>());
    return out;
  }

  // The records of a Box::GroupRead of `name` that has run, when the group is as it was when
  // the read began (see Box::finishGroupRead).
  std::optional<std::vector<std::shared_ptr<R>>> finishGroupRead(std::string_view name,
                                                                 Box::GroupRead& read) const {
    std::optional<std::vector<Value>> values = box_->finishGroupRead(name, read);
    if (!values) return std::nullopt;
    std::vector<std::shared_ptr<R>> out;
    out.reserve(values->size());
    for (const Value& v : *values) out.push_back(v.template asRecord<R>());
    return out;
  }

  void put(const Key& key, std::shared_ptr<R> record) {
    box_->put(key, Value(checked(std::move(record))));
  }
  void putAll(std::vector<std::pair<Key, std::shared_ptr<R>>> records,
              Durability durability = Durability::durable) {
    std::vector<std::pair<Key, Value>> entries;
    entries.reserve(records.size());
    for (auto& [k, r] : records) entries.emplace_back(std::move(k), Value(checked(std::move(r))));
    box_->putAll(std::move(entries), durability);
  }
  // The records with their frames made beforehand (see Box::putAllFramed); a record without
  // one is framed by the write.
  struct Framed {
    Key key;
    std::shared_ptr<R> record;
    ByteView frame;
  };
  void putAllFramed(std::vector<Framed> records, Durability durability = Durability::durable) {
    std::vector<Box::Framed> entries;
    entries.reserve(records.size());
    for (auto& [k, r, f] : records)
      entries.push_back({std::move(k), Value(checked(std::move(r))), f});
    box_->putAllFramed(std::move(entries), durability);
  }
  void sync() { box_->sync(); }
  uint32_t add(std::shared_ptr<R> record) { return box_->add(Value(checked(std::move(record)))); }
  void deleteKey(const Key& key) { box_->deleteKey(key); }
  void deleteAll(const std::vector<Key>& keys) { box_->deleteAll(keys); }

  // The same calls with the key given as what it is made from (see KeySource).
  template <KeySource K>
  std::shared_ptr<R> get(K&& key) const {
    return get(Key(std::forward<K>(key)));
  }
  template <KeySource K>
  bool containsKey(K&& key) const {
    return containsKey(Key(std::forward<K>(key)));
  }
  template <KeySource K>
  void put(K&& key, std::shared_ptr<R> record) {
    put(Key(std::forward<K>(key)), std::move(record));
  }
  template <KeySource K>
  void deleteKey(K&& key) {
    deleteKey(Key(std::forward<K>(key)));
  }

 private:
  static std::shared_ptr<R> checked(std::shared_ptr<R> r) {
    if (!r) throw Error("Cannot store an empty " + std::string(R::kTypeName) + ".");
    return r;
  }
  Box* box_;
};

}  // namespace pellar::store
