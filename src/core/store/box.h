#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "core/common/error.h"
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

// How a box holds its values between reads.
enum class Holding {
  inMemory,       // every value decoded in memory
  recordsOnDisk,  // records are read from the file when asked for; other values in memory
};

// Groups of a box's entries kept beside them (see Box::groupBy): the group a value belongs
// to, a text and a number read from it.
struct GroupOf {
  std::string group;
  std::string tag;
  int64_t mark = 0;
};
using Grouping = std::function<std::optional<GroupOf>(const Value& value)>;

// Runs job(0) .. job(count - 1), each once and possibly several at a time on other threads,
// and returns when all have returned. The jobs do not throw.
using ParallelJobs = std::function<void(size_t count, const std::function<void(size_t)>& job)>;

// One open box: every live entry's key in memory in key order, backed by its append-only file.
// Values are held decoded in memory, or for records read from the file when asked for (see
// Holding). All writes are synchronous and durable when they return: the frames of one call
// are appended in one write followed by one flush to the disk. A bulk writer may leave the
// flush out (Durability::deferred) and make all its writes durable at once with sync().
class Box {
 public:
  struct Group;
  struct Entry {
    Value value;          // null for a record held on disk
    uint64_t offset = 0;  // of the entry's frame in the data file
    uint32_t length = 0;  // of that frame
    int16_t typeId = -1;  // the record type of a record held on disk; -1: the value is held
    // The record last read or stored here, while anyone holds it: a box hands out one record
    // object per entry, as when the records are held in memory.
    mutable std::weak_ptr<Record> live;
    Group* group = nullptr;  // of groupBy
  };
  // The index's nodes come from the box's own pool (see index_).
  using Entries = std::pmr::map<Key, Entry, KeyLess>;

  // One entry of a group: its key, and the tag and mark the grouping read from its value.
  struct Member {
    const Key* key;
    std::string_view tag;
    int64_t mark;
  };

  // Opens the box (taking its lock first), loads it and recovers a damaged tail: the damaged
  // file is first kept whole beside the box (see damage()), then cut at the damage. Throws
  // the load's failure, and when a copy of a damaged file cannot be kept; the box is then not
  // open and its lock is released.
  Box(std::filesystem::path home, std::string name, const TypeRegistry& registry, LogSink log,
      Access access = Access::readWrite, RecoverySink recovered = {},
      Holding holding = Holding::inMemory);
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

  // Reads: from memory, or for a record held on disk from the file. Reading a record from the
  // file throws when its frame can no longer be read or decoded.
  std::optional<Value> get(const Key& key) const;
  bool containsKey(const Key& key) const;
  size_t length() const { return entries_.size(); }
  bool isEmpty() const { return entries_.empty(); }
  const Entries& entries() const { return entries_; }  // in key order
  // The value of one of entries().
  Value valueOf(const Entries::value_type& entry) const;
  // Whether the entry's value is a record of `type` (or of a type derived from it).
  template <class R>
  bool holdsRecord(const Entry& entry) const {
    if (entry.typeId < 0) return entry.value.template asRecord<R>() != nullptr;
    const RecordAdapter* adapter = registry_.byId(entry.typeId);
    return adapter && adapter->type == std::type_index(typeid(R));
  }
  std::vector<Key> keys() const;
  std::vector<Value> values() const;
  Holding holding() const { return holding_; }

  // Keeps the entries grouped by `of` from here on: every value is read once now, and each
  // write files its entries under their groups. A value `of` gives none for is in no group.
  void groupBy(Grouping of);
  bool isGrouped() const { return static_cast<bool>(grouping_); }
  // The entries of `group` in key order. The keys and tags are valid until the next write.
  std::vector<Member> members(std::string_view group) const;
  // The values of the group's entries in key order, as get() gives them. The records held on
  // disk among them are read with one read for each run of neighbouring frames, and decoded
  // by the jobs of `parallel` when it is given (the record adapters' reads then run on other
  // threads). Throws what get() throws for the first entry, in key order, that cannot be read.
  std::vector<Value> groupValues(std::string_view group, const ParallelJobs& parallel = {}) const;

  // groupValues() in three steps, so that the file is read and decoded on another thread while
  // this one goes on: startGroupRead() notes what is to be read (here), run() reads and decodes
  // it (on any thread, once; it keeps nothing of the box's but a handle on its file), and
  // finishGroupRead() gives what groupValues() would have given then, or none when the group
  // was written to meanwhile (its version changed), the box was closed, or run() did not end
  // (it threw: then nothing it read is taken).
  class GroupRead {
   public:
    void run(const ParallelJobs& parallel = {});

   private:
    friend class Box;
    struct Wanted {
      size_t at;  // in the group's key order
      uint64_t offset;
      uint32_t length;
    };
    uint64_t version = 0;
    std::vector<Key> keys;  // of the wanted entries, in their order
    std::vector<Wanted> wanted;
    std::shared_ptr<const TypeRegistry> registry;
    std::string boxName;
    std::shared_ptr<const io::File> file;
    std::vector<Value> values;  // by Wanted::at
    std::vector<std::exception_ptr> failed;
    bool ran = false;
  };
  std::shared_ptr<GroupRead> startGroupRead(std::string_view group) const;
  std::optional<std::vector<Value>> finishGroupRead(std::string_view group, GroupRead& read) const;
  // A number that every write to the group changes, never the same for two states of any
  // group of any box of the process (0 for a group never seen).
  uint64_t version(std::string_view group) const;

  // Writes. Each throws, leaving the file and memory as they were, when a key cannot be
  // written, a value has no type id, a record is already stored elsewhere, or the file
  // cannot be written.
  void put(const Key& key, Value value);
  void putAll(std::vector<std::pair<Key, Value>> entries,
              Durability durability = Durability::durable);
  // A value to put with its frame made beforehand (on any thread) by appendFrame for the same
  // key and value, so that the write only appends it: frames that lie one after another in
  // memory, in the entries' order, are written from where they are. A frame is checked for
  // its length and its key, and otherwise taken as given; it stays where it is until the
  // call returns.
  struct Framed {
    Key key;
    Value value;
    ByteView frame;
  };
  void putAllFramed(std::vector<Framed> entries, Durability durability = Durability::durable);
  // Stores under the auto-increment counter plus one and returns that key.
  uint32_t add(Value value);
  void deleteKey(const Key& key);
  void deleteAll(const std::vector<Key>& keys);
  // Makes every write so far durable (one flush to the disk). Throws when it cannot.
  void sync();
  // A handle that makes the writes made before each of its sync() calls durable, from any
  // thread, while the box goes on writing. It flushes the file it was taken from: after a
  // compaction, sync() of the box is what counts. Throws for a box that cannot be written.
  std::shared_ptr<io::File> syncHandle() const;

  // The same calls with the key, the value or both given as what they are made from.
  template <KeySource K>
  std::optional<Value> get(K&& key) const {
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
    ByteView frame{};            // the put's frame, when made beforehand
  };
  void load();
  void write(std::vector<Op>& ops, Durability durability = Durability::durable);
  void applyPut(Key key, Value value, uint64_t offset, uint32_t length);
  void applyDelete(const Key& key);
  void attach(const Value& value, const Key& key) const;
  void detach(const Value& value);
  void detachEntry(const Entry& entry);
  // Makes a put's entry hold its value as the box's holding says.
  void hold(Entry& entry, Value value);
  Value readRecord(const Key& key, const Entry& entry) const;
  // The record in `frame`, the bytes read for the entry under `key`; touches nothing of the
  // box, so that frames can be decoded on any thread.
  Value decodeRecordFrame(const Key& key, const Entry& entry, ByteView frame) const;
  std::vector<const Entries::value_type*> groupItems(const Group& group) const;
  std::shared_ptr<GroupRead> planGroupRead(std::string_view group, bool own) const;
  Error readFailure(const Key& key, const std::string& why) const;
  void place(const Key& key, Entry& entry, std::optional<GroupOf> found);
  std::optional<GroupOf> groupOf(const Value& value) const;
  void leaveGroup(const Key& key, Entry& entry);
  friend class Record;
  void recordGone(const Key& key) noexcept;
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
  Holding holding_;
  bool open_ = false;
  bool compactOnDelete_ = false;
  std::optional<Damage> damage_;
  io::LockFile lock_;
  io::File file_;
  // The index and its groups are made of small nodes that live as long as their entries. A
  // large write makes them between the writer's short-lived allocations, and those nodes
  // would each keep a page of freed memory from going back to the system; from a pool they
  // lie together. Declared before the maps that draw on it. Its chunks stay small: a pool
  // that doubled them would hold up to twice what the index takes, and the part never used
  // lies among used memory, where it cannot go back to the system either.
  static constexpr size_t kIndexBlocksPerChunk = 64;
  std::pmr::unsynchronized_pool_resource index_{std::pmr::pool_options{
      .max_blocks_per_chunk = kIndexBlocksPerChunk, .largest_required_pool_block = 0}};
  Entries entries_{&index_};
  uint64_t dead_ = 0;
  int64_t counter_ = -1;
  uint64_t end_ = 0;
  Bytes buffer_;  // reused frame buffer of the write path
  std::optional<std::type_index> checkedType_;
  Grouping grouping_;
  std::map<std::string, std::unique_ptr<Group>, std::less<>> groups_;
};

struct Box::Group {
  struct Held {
    // None when the tag is the key's own text, as most are: no copy is kept, and the index's
    // node for a member takes 64 bytes of its pool instead of 96.
    std::unique_ptr<const std::string> tag;
    int64_t mark = 0;
  };
  struct ByKey {
    bool operator()(const Key* a, const Key* b) const { return KeyLess()(*a, *b); }
  };
  explicit Group(std::pmr::memory_resource* pool) : members(pool) {}
  std::pmr::map<const Key*, Held, ByKey> members;
  uint64_t version = 0;
};

}  // namespace pellar::store
