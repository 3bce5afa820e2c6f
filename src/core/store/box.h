#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "core/store/file_io.h"
#include "core/store/key.h"
#include "core/store/record.h"
#include "core/store/value.h"

namespace pellar::store {

// Where the store's console lines go ("Recovering corrupted box." and the like).
using LogSink = std::function<void(std::string_view line)>;

// A damaged frame found when a box was opened.
struct Damage {
  std::string box;                 // the box's name
  uint64_t offset = 0;             // where the first damaged frame starts
  uint64_t fileSize = 0;           // the data file's size as found
  std::filesystem::path keptCopy;  // the whole damaged file, kept before it was repaired
                                   // (empty for a box opened read-only: nothing was repaired)
};
// Told of every box that was repaired on opening, after its damaged file was kept.
using RecoverySink = std::function<void(const Damage& damage)>;

// How a box is opened. A read-only box changes no file: a damaged tail is reported but
// stays, a finished compaction is read but not put in place, and every write is refused.
enum class Access { readWrite, readOnly };

// Whether a write returns once durable, or once written with the flush left to sync().
enum class Durability { durable, deferred };

// The name that identifies a box: box names are case-insensitive, so the lower-cased name.
std::string boxId(std::string_view name);

// The three files of a box named `name` in `home`: the lower-cased name with ".cask",
// ".lock" and ".caskc".
struct BoxFiles {
  std::filesystem::path data;
  std::filesystem::path lock;
  std::filesystem::path compacting;
  static BoxFiles of(const std::filesystem::path& home, std::string_view name);
};

// Throws when `name` cannot name a box file inside the home folder (empty, or holding a path
// separator or NUL).
void checkBoxName(std::string_view name);

// One open box: every live entry in memory in key order, backed by its append-only file.
// All writes are synchronous and durable when they return: the frames of one call are
// appended in one write followed by one flush to the disk. A bulk writer may leave the flush
// out (Durability::deferred) and make all its writes durable at once with sync().
class Box {
 public:
  struct Entry {
    Value value;
    uint64_t offset = 0;  // of the entry's frame in the data file
    uint32_t length = 0;  // of that frame
  };
  using Entries = std::map<Key, Entry, KeyLess>;

  // Opens the box (taking its lock first), loads it and recovers a damaged tail: the damaged
  // file is first kept whole beside the box (see damage()), then cut at the damage. Throws
  // the load's failure, and when a copy of a damaged file cannot be kept; the box is then not
  // open and its lock is released.
  Box(std::filesystem::path home, std::string name, const TypeRegistry& registry, LogSink log,
      Access access = Access::readWrite, RecoverySink recovered = {});
  ~Box();
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  const std::string& name() const { return name_; }
  bool isOpen() const;
  bool isReadOnly() const { return access_ == Access::readOnly; }
  // The damage found when the box was opened, if any.
  const std::optional<Damage>& damage() const { return damage_; }

  // For a box whose records hold secrets: every write that deletes an entry is followed by a
  // compaction, so that the deleted values do not stay in dead frames of the file. Turning it
  // on compacts a box that has dead frames left from before.
  void setCompactOnDelete(bool on);

  // Reads, served from memory.
  const Value* get(const Key& key) const;
  bool containsKey(const Key& key) const;
  size_t length() const { return entries_.size(); }
  bool isEmpty() const { return entries_.empty(); }
  const Entries& entries() const { return entries_; }  // in key order
  std::vector<Key> keys() const;
  std::vector<Value> values() const;

  // Writes. Each throws, leaving the file and memory as they were, when a key cannot be
  // written, a value has no type id, a record is already stored elsewhere, or the file
  // cannot be written.
  void put(const Key& key, Value value);
  void putAll(std::vector<std::pair<Key, Value>> entries,
              Durability durability = Durability::durable);
  // Stores under the auto-increment counter plus one and returns that key.
  uint32_t add(Value value);
  void deleteKey(const Key& key);
  void deleteAll(const std::vector<Key>& keys);
  // Makes every write so far durable (one flush to the disk). Throws when it cannot.
  void sync();

  // The same calls with the key, the value or both given as what they are made from.
  template <KeySource K>
  const Value* get(K&& key) const {
    return get(Key(std::forward<K>(key)));
  }
  template <KeySource K>
  bool containsKey(K&& key) const {
    return containsKey(Key(std::forward<K>(key)));
  }
  template <KeySource K, class V>
  requires std::constructible_from<Value, V>
  void put(K&& key, V&& value) { put(Key(std::forward<K>(key)), Value(std::forward<V>(value))); }
  template <ValueSource V>
  void put(const Key& key, V&& value) {
    put(key, Value(std::forward<V>(value)));
  }
  template <ValueSource V>
  uint32_t add(V&& value) {
    return add(Value(std::forward<V>(value)));
  }
  template <KeySource K>
  void deleteKey(K&& key) {
    deleteKey(Key(std::forward<K>(key)));
  }

  // Rewrites the data file with the live frames only. Throws when it cannot; the box then
  // goes on with the data file as it was.
  void compact();
  // Releases the files and the lock; records stored here forget the box.
  void close();

  // State of the file, for tests and tools.
  int64_t autoIncrement() const { return counter_; }
  uint64_t deadFrames() const { return dead_; }
  uint64_t endOffset() const { return end_; }
  const BoxFiles& files() const { return files_; }

  // The value type a typed view has checked this box for (see TypedBox).
  const std::optional<std::type_index>& checkedType() const { return checkedType_; }
  void setCheckedType(std::type_index type) { checkedType_ = type; }

 private:
  struct Op {
    Key key;
    std::optional<Value> value;  // none: deletion
  };
  void load();
  void write(std::vector<Op>& ops, Durability durability = Durability::durable);
  void applyPut(Key key, Value value, uint64_t offset, uint32_t length);
  void applyDelete(const Key& key);
  void attach(const Value& value, const Key& key);
  void detach(const Value& value);
  void compactIfNeeded(bool deleted);
  void requireOpen() const;
  void requireWritable() const;
  std::filesystem::path keepDamagedCopy(ByteView whole, uint64_t damagedAt) const;

  std::filesystem::path home_;
  std::string name_;
  BoxFiles files_;
  const TypeRegistry& registry_;
  LogSink log_;
  Access access_;
  RecoverySink recovered_;
  bool open_ = false;
  bool compactOnDelete_ = false;
  std::optional<Damage> damage_;
  io::LockFile lock_;
  io::File file_;
  Entries entries_;
  uint64_t dead_ = 0;
  int64_t counter_ = -1;
  uint64_t end_ = 0;
  Bytes buffer_;  // reused frame buffer of the write path
  std::optional<std::type_index> checkedType_;
};

}  // namespace pellar::store
