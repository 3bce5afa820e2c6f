#include "core/store/box.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <limits>
#include <set>
#include <unordered_map>

#include "core/common/error.h"
#include "core/store/frame.h"

namespace pellar::store {

namespace {

// Frames copied per read during a compaction.
constexpr size_t kCompactBuffer = 1 << 20;

// The largest write buffer a box keeps between writes.
constexpr size_t kKeptWriteBuffer = 64u << 10;

// Group versions are drawn from one counter, so that no two states of any group share one.
uint64_t nextVersion() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

Error readFailureOf(const std::string& boxName, const Key& key, const std::string& why) {
  return Error("Box " + boxName + ": the entry under key " + key.toString() +
               " cannot be read from its file: " + why);
}

// The value of a record's frame as read from the file: checked to be whole, of the length the
// index gives and of the entry's own key.
Value decodeFrameOf(const TypeRegistry& registry, const std::string& boxName, const Key& key,
                    uint32_t expectedLength, ByteView frame) {
  uint32_t length = 0;
  if (checkFrame(frame, length) != FrameCheck::ok || length != expectedLength)
    throw readFailureOf(boxName, key, "its frame is damaged.");
  Frame f = decodeFrame(frame, registry);
  if (!(f.key == key) || !f.value)
    throw readFailureOf(boxName, key, "another frame is in its place.");
  return std::move(*f.value);
}

}  // namespace

std::string boxId(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

BoxFiles BoxFiles::of(const std::filesystem::path& home, std::string_view name) {
  std::string n = boxId(name);
  return BoxFiles{home / (n + ".cask"), home / (n + ".lock"), home / (n + ".caskc")};
}

void checkBoxName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0:", 4)) != std::string_view::npos)
    throw Error("Invalid box name: a box name must not be empty or hold a path separator.");
}

Box::Box(std::filesystem::path home, std::string name, const TypeRegistry& registry, LogSink log,
         Access access, RecoverySink recovered, Holding holding)
    : home_(std::move(home)),
      name_(std::move(name)),
      files_(BoxFiles::of(home_, name_)),
      registry_(registry),
      log_(std::move(log)),
      access_(access),
      recovered_(std::move(recovered)),
      holding_(holding) {
  checkBoxName(name_);
  const bool writable = access_ == Access::readWrite;
  if (writable) {
    std::error_code ec;
    std::filesystem::create_directories(home_, ec);
    if (ec) throw Error("Could not create the folder of the boxes: " + ec.message());
  } else if (!std::filesystem::exists(home_)) {
    open_ = true;  // nothing to read: an empty box, and no file made for it
    return;
  }
  // The lock comes first, so that another process's box is never touched.
  if (!lock_.tryLock(files_.lock))
    throw Error("Cannot open box " + name_ + ": it is open in another process.");
  try {
    if (writable) {
      if (std::filesystem::exists(files_.data)) {
        std::filesystem::remove(files_.compacting);
      } else if (std::filesystem::exists(files_.compacting)) {
        if (log_) log_("Restoring compacted file.");
        io::replaceFile(files_.compacting, files_.data);
      }
      const bool created = !std::filesystem::exists(files_.data);
      file_ = io::File::open(files_.data, true, false);
      // A new file's name must be on disk before the puts that its flushes make durable.
      if (created) io::syncFolder(home_);
    } else if (std::filesystem::exists(files_.data)) {
      file_ = io::File::openReadOnly(files_.data);
    } else if (std::filesystem::exists(files_.compacting)) {
      // What an opening would put in place of the missing data file.
      file_ = io::File::openReadOnly(files_.compacting);
    }
    load();
  } catch (...) {
    for (auto& [k, e] : entries_) detachEntry(e);
    file_ = io::File();
    lock_.unlockAndRemove();
    throw;
  }
  open_ = true;
  if (damage_ && writable && recovered_) {
    try {
      recovered_(*damage_);
    } catch (...) {
      // Telling of the repair must not undo it.
    }
  }
}

Box::~Box() {
  try {
    close();
  } catch (...) {
  }
}

void Box::load() {
  if (!file_.isOpen()) return;  // read-only, and the box has no file
  const uint64_t size = file_.size();
  io::FileContent content = file_.content(size);
  ByteView all = content.bytes();

  // Frames in file order; the index is built once from them sorted by key, which costs far
  // less than inserting each frame into the ordered index as it comes.
  struct Loaded {
    Key key;
    std::optional<Value> value;  // none: a deletion; null for a record held on disk
    uint64_t offset;
    uint32_t length;
    int16_t typeId;  // of a record held on disk, else -1
  };
  std::vector<Loaded> frames;
  {
    size_t count = 0;  // a first walk over the lengths alone, to size the list once
    for (size_t p = 0; all.size() - p >= 4; ++count) {
      uint32_t l = static_cast<uint32_t>(all[p]) | static_cast<uint32_t>(all[p + 1]) << 8 |
                   static_cast<uint32_t>(all[p + 2]) << 16 |
                   static_cast<uint32_t>(all[p + 3]) << 24;
      if (l < kMinFrameLength || l > all.size() - p) break;
      p += l;
    }
    frames.reserve(count);
  }
  size_t pos = 0;
  while (pos < all.size()) {
    uint32_t length = 0;
    if (checkFrame(all.subspan(pos), length) != FrameCheck::ok) break;
    // Every frame is decoded, whatever the holding: a value that cannot be read fails the
    // opening, as it always did, rather than a later read.
    Frame f = decodeFrame(all.subspan(pos, length), registry_);
    if (f.key.isInt() && f.value && f.key.integer() > counter_) counter_ = f.key.integer();
    int16_t typeId = -1;
    if (holding_ == Holding::recordsOnDisk && f.value) {
      if (const auto* r = f.value->as<RecordPtr>(); r && *r) {
        typeId = static_cast<int16_t>(registry_.idOf(**r).value_or(-1));
        if (typeId >= 0) f.value = Value();
      }
    }
    frames.push_back(Loaded{std::move(f.key), std::move(f.value), pos, length, typeId});
    pos += length;
  }
  const size_t valid = pos;
  if (valid != all.size()) {
    Damage found{name_, valid, all.size(), {}};
    // Nothing is cut before the whole file is kept: the frames after the damage may still be
    // read by hand. A copy that cannot be made leaves the file, and the box, unopened.
    if (access_ == Access::readWrite) found.keptCopy = keepDamagedCopy(all, valid);
    damage_ = std::move(found);
  }
  content = io::FileContent();

  // Sorted by key, then file order, through small handles: most comparisons end on the
  // integer or the 8-byte prefix without touching the key's text.
  struct Handle {
    uint64_t order;  // the integer key, or the string key's prefix
    uint32_t index;  // into frames
    bool isString;
  };
  std::vector<Handle> sorted;
  sorted.reserve(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const Key& k = frames[i].key;
    sorted.push_back(
        Handle{k.isInt() ? static_cast<uint64_t>(k.integer()) : utf16OrderPrefix(k.string()),
               static_cast<uint32_t>(i), !k.isInt()});
  }
  std::sort(sorted.begin(), sorted.end(), [&](const Handle& a, const Handle& b) {
    if (a.isString != b.isString) return b.isString;
    if (a.order != b.order) return a.order < b.order;
    if (a.isString) {
      auto c = compareUtf16(frames[a.index].key.string(), frames[b.index].key.string());
      if (c != 0) return c < 0;
    }
    return a.index < b.index;
  });
  for (size_t i = 0; i < sorted.size();) {
    const Key& key = frames[sorted[i].index].key;
    size_t j = i;
    bool live = false;
    // One key's frames in file order: each put replaces the one before, a deletion ends it.
    for (; j < sorted.size() && sorted[j].order == sorted[i].order &&
           sorted[j].isString == sorted[i].isString && frames[sorted[j].index].key == key;
         ++j) {
      if (live) ++dead_;
      live = frames[sorted[j].index].value.has_value();
    }
    if (live) {
      Loaded& l = frames[sorted[j - 1].index];
      Entry entry;
      entry.value = std::move(*l.value);
      entry.offset = l.offset;
      entry.length = l.length;
      entry.typeId = l.typeId;
      auto it = entries_.emplace_hint(entries_.end(), std::move(l.key), std::move(entry));
      attach(it->second.value, it->first);
    }
    i = j;
  }

  end_ = valid;
  if (!damage_) return;
  if (access_ == Access::readOnly) {
    if (log_)
      log_("Box " + name_ + " is damaged from byte " + std::to_string(damage_->offset) + " of " +
           std::to_string(damage_->fileSize) +
           ": the frames from there on are not read. The file is left as it is.");
    return;
  }
  if (log_) {
    log_("Recovering corrupted box.");
    log_("The damaged file was kept whole as " + damage_->keptCopy.string() + ".");
  }
  file_.truncate(valid);
  file_.sync();
}

namespace {

// The time of day in UTC as YYYYMMDD-HHMMSS, for the names of kept files.
std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &now);
#else
  gmtime_r(&now, &parts);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return text;
}

}  // namespace

std::filesystem::path Box::keepDamagedCopy(ByteView whole, uint64_t damagedAt) const {
  const std::string stem = files_.data.filename().string() + ".damaged-" + utcStamp();
  std::filesystem::path copy = home_ / stem;
  for (int n = 2; std::filesystem::exists(copy); ++n)
    copy = home_ / (stem + "-" + std::to_string(n));
  try {
    io::File out = io::File::open(copy, true, true);
    out.writeAt(0, whole.data(), whole.size());
    out.sync();
    out.close();
    io::syncFolder(home_);
  } catch (const std::exception& e) {
    std::error_code ec;
    std::filesystem::remove(copy, ec);
    throw Error("Box " + name_ + " is damaged from byte " + std::to_string(damagedAt) +
                " and was left as it is: a copy of the damaged file could not be kept (" +
                e.what() + ")");
  }
  return copy;
}

bool Box::isOpen() const {
  return open_ && (access_ == Access::readOnly || file_.isOpen());
}

void Box::requireOpen() const {
  if (!isOpen()) throw Error("Box " + name_ + " is closed.");
}

void Box::requireWritable() const {
  requireOpen();
  if (access_ == Access::readOnly) throw Error("Box " + name_ + " is open read-only.");
}

void Box::setCompactOnDelete(bool on) {
  const bool turnedOn = on && !compactOnDelete_;
  compactOnDelete_ = on;
  if (!turnedOn || dead_ == 0 || access_ == Access::readOnly || !isOpen()) return;
  try {
    compact();
  } catch (const std::exception& e) {
    if (log_) log_(e.what());
  }
}

void Box::attach(const Value& value, const Key& key) const {
  if (auto* r = value.as<RecordPtr>(); r && *r && (*r)->remembersBoxAndKey()) {
    // A record stored here can be saved or deleted through it: the box it names is open for
    // writes, even when it was read through a const view.
    (*r)->box_ = const_cast<Box*>(this);
    (*r)->key_ = key;
  }
}

void Box::detach(const Value& value) {
  if (auto* r = value.as<RecordPtr>(); r && *r && (*r)->box_ == this) {
    (*r)->box_ = nullptr;
    (*r)->key_.reset();
  }
}

void Box::detachEntry(const Entry& entry) {
  detach(entry.value);
  if (RecordPtr live = entry.live.lock()) detach(Value(std::move(live)));
}

void Box::hold(Entry& entry, Value value) {
  entry.typeId = -1;
  entry.live.reset();
  if (holding_ == Holding::recordsOnDisk) {
    if (const auto* r = value.as<RecordPtr>(); r && *r) {
      if (const auto id = registry_.idOf(**r)) {
        entry.typeId = static_cast<int16_t>(*id);
        entry.live = *r;
        entry.value = Value();
        return;
      }
    }
  }
  entry.value = std::move(value);
}

void Box::applyPut(Key key, Value value, uint64_t offset, uint32_t length) {
  if (key.isInt() && key.integer() > counter_) counter_ = key.integer();
  auto it = entries_.lower_bound(key);
  if (it != entries_.end() && !entries_.key_comp()(key, it->first)) {
    ++dead_;
    Entry& entry = it->second;
    const auto* newRecord = value.as<RecordPtr>();
    RecordPtr oldRecord =
        entry.typeId >= 0 ? entry.live.lock()
                          : (entry.value.as<RecordPtr>() ? *entry.value.as<RecordPtr>() : nullptr);
    if (oldRecord && !(newRecord && *newRecord == oldRecord)) detach(Value(oldRecord));
    attach(value, it->first);
    if (grouping_) place(it->first, entry, groupOf(value));
    hold(entry, std::move(value));
    entry.offset = offset;
    entry.length = length;
  } else {
    const auto pos = entries_.emplace_hint(it, std::move(key), Entry{});
    Entry& entry = pos->second;
    attach(value, pos->first);
    if (grouping_) place(pos->first, entry, groupOf(value));
    hold(entry, std::move(value));
    entry.offset = offset;
    entry.length = length;
  }
}

void Box::applyDelete(const Key& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  ++dead_;
  detachEntry(it->second);
  leaveGroup(it->first, it->second);
  entries_.erase(it);
}

std::optional<GroupOf> Box::groupOf(const Value& value) const {
  // Called once the write is on disk: a value the grouping cannot read is in no group.
  try {
    return grouping_(value);
  } catch (...) {
    return std::nullopt;
  }
}

Error Box::readFailure(const Key& key, const std::string& why) const {
  return readFailureOf(name_, key, why);
}

Value Box::decodeRecordFrame(const Key& key, const Entry& entry, ByteView frame) const {
  return decodeFrameOf(registry_, name_, key, entry.length, frame);
}

Value Box::readRecord(const Key& key, const Entry& entry) const {
  if (!file_.isOpen()) throw Error("Box " + name_ + " is closed.");
  Bytes frame(entry.length);
  if (file_.readAt(entry.offset, frame.data(), frame.size()) != frame.size())
    throw readFailure(key, "Unexpected EOF.");
  return decodeRecordFrame(key, entry, frame);
}

std::vector<const Box::Entries::value_type*> Box::groupItems(const Group& group) const {
  const auto& members = group.members;
  // The group's entries in key order. Its keys are the entries' own, so when the group is a
  // good part of the box a walk over the entries finds them by address, without comparing keys.
  std::vector<const Entries::value_type*> items;
  items.reserve(members.size());
  if (entries_.size() <= 8 * members.size()) {
    auto it = entries_.begin();
    for (const auto& member : members) {
      while (it != entries_.end() && &it->first != member.first) ++it;
      if (it == entries_.end()) break;
      items.push_back(&*it++);
    }
  }
  if (items.size() != members.size()) {
    items.clear();
    for (const auto& member : members) items.push_back(&*entries_.find(*member.first));
  }
  return items;
}

std::shared_ptr<Box::GroupRead> Box::planGroupRead(std::string_view group, bool own) const {
  auto read = std::make_shared<GroupRead>();
  auto g = groups_.find(group);
  if (g == groups_.end()) return read;
  read->version = g->second->version;
  const auto items = groupItems(*g->second);
  read->values.resize(items.size());
  read->failed.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const Entry& entry = items[i]->second;
    if (entry.typeId >= 0 && entry.live.expired()) {
      read->wanted.push_back({i, entry.offset, entry.length});
      read->keys.push_back(items[i]->first);
    }
  }
  if (read->wanted.empty()) return read;
  if (!file_.isOpen()) throw Error("Box " + name_ + " is closed.");
  read->boxName = name_;
  if (own) {
    read->registry = std::make_shared<const TypeRegistry>(registry_);
    read->file = std::make_shared<const io::File>(file_.duplicate());
  } else {
    // Read at once, while the box and its file are there: borrowed.
    read->registry = std::shared_ptr<const TypeRegistry>(std::shared_ptr<void>(), &registry_);
    read->file = std::shared_ptr<const io::File>(std::shared_ptr<void>(), &file_);
  }
  return read;
}

std::shared_ptr<Box::GroupRead> Box::startGroupRead(std::string_view group) const {
  return planGroupRead(group, true);
}

void Box::GroupRead::run(const ParallelJobs& parallel) {
  if (ran) return;
  if (wanted.empty()) {
    ran = true;
    return;
  }
  // In file order. Neighbouring frames are read at once, a few dead or foreign frames between
  // them too, up to a bounded run; a frame larger than that is read alone. Runs are read into
  // one buffer of bounded size, whose frames are then decoded together.
  std::vector<size_t> order(wanted.size());
  for (size_t w = 0; w < order.size(); ++w) order[w] = w;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return wanted[a].offset < wanted[b].offset; });
  constexpr uint64_t kRun = 1 << 20;
  constexpr uint64_t kBatch = 2 << 20;
  constexpr uint64_t kGap = 16 << 10;
  struct Run {
    size_t from, to;  // in order
    uint64_t start, end;
  };
  std::vector<Run> runs;
  for (size_t from = 0; from < order.size();) {
    const Wanted& one = wanted[order[from]];
    Run run{from, from + 1, one.offset, one.offset + one.length};
    for (; run.to < order.size(); ++run.to) {
      const Wanted& next = wanted[order[run.to]];
      if (next.offset < run.end || next.offset - run.end > kGap ||
          next.offset + next.length - run.start > kRun)
        break;
      run.end = next.offset + next.length;
    }
    runs.push_back(run);
    from = run.to;
  }
  Bytes buffer;
  std::vector<size_t> at(order.size());  // where each frame's bytes are in the buffer
  constexpr size_t kUnread = std::numeric_limits<size_t>::max();
  for (size_t first = 0; first < runs.size();) {
    size_t last = first + 1;
    uint64_t size = runs[first].end - runs[first].start;
    for (; last < runs.size() && size + (runs[last].end - runs[last].start) <= kBatch; ++last)
      size += runs[last].end - runs[last].start;
    buffer.resize(static_cast<size_t>(size));
    size_t base = 0;
    for (size_t r = first; r < last; ++r) {
      const Run& run = runs[r];
      const size_t length = static_cast<size_t>(run.end - run.start);
      const size_t got = file->readAt(run.start, buffer.data() + base, length);
      for (size_t o = run.from; o < run.to; ++o) {
        const Wanted& one = wanted[order[o]];
        const size_t within = static_cast<size_t>(one.offset - run.start);
        at[o] = within + one.length <= got ? base + within : kUnread;
      }
      base += length;
    }
    auto decode = [&](size_t o) {
      const size_t w = order[o];
      const Wanted& one = wanted[w];
      try {
        if (at[o] == kUnread) throw readFailureOf(boxName, keys[w], "Unexpected EOF.");
        values[one.at] = decodeFrameOf(*registry, boxName, keys[w], one.length,
                                       ByteView(buffer.data() + at[o], one.length));
      } catch (...) {
        failed[one.at] = std::current_exception();
      }
    };
    // A few frames a job: enough to be worth handing to another thread, few enough for the
    // threads to finish together.
    constexpr size_t kPerJob = 8;
    const size_t from = runs[first].from, to = runs[last - 1].to, count = to - from;
    if (parallel && count > kPerJob) {
      parallel((count + kPerJob - 1) / kPerJob, [&](size_t job) {
        for (size_t o = from + job * kPerJob; o < std::min(to, from + (job + 1) * kPerJob); ++o)
          decode(o);
      });
    } else {
      for (size_t o = from; o < to; ++o) decode(o);
    }
    first = last;
  }
  ran = true;  // a read that failed part of the way is not taken
}

std::optional<std::vector<Value>> Box::finishGroupRead(std::string_view group,
                                                       GroupRead& read) const {
  auto g = groups_.find(group);
  const uint64_t now = g == groups_.end() ? 0 : g->second->version;
  if (!read.ran || now != read.version || (!read.wanted.empty() && !file_.isOpen()))
    return std::nullopt;
  std::vector<Value> out;
  if (g == groups_.end()) return out;
  const auto items = groupItems(*g->second);
  if (items.size() != read.values.size()) return std::nullopt;
  out.resize(items.size());
  // In key order, as one get() after another: the records read so far stay the box's, and the
  // first that could not be read is the error. A record read meanwhile by another call is the
  // one taken, so that an entry has one record object at a time.
  for (size_t i = 0; i < items.size(); ++i) {
    const Entry& entry = items[i]->second;
    if (entry.typeId < 0) {
      out[i] = entry.value;
      continue;
    }
    if (RecordPtr live = entry.live.lock()) {
      out[i] = Value(std::move(live));
      continue;
    }
    if (read.failed[i]) std::rethrow_exception(read.failed[i]);
    // A record that another call held when the read began, and has let go of since.
    out[i] =
        read.values[i].isNull() ? readRecord(items[i]->first, entry) : std::move(read.values[i]);
    attach(out[i], items[i]->first);
    if (const auto* r = out[i].as<RecordPtr>()) entry.live = *r;
  }
  return out;
}

std::vector<Value> Box::groupValues(std::string_view group, const ParallelJobs& parallel) const {
  const std::shared_ptr<GroupRead> read = planGroupRead(group, false);
  read->run(parallel);
  std::optional<std::vector<Value>> values = finishGroupRead(group, *read);
  // Nothing can write to the box in between.
  if (!values)
    throw Error("Box " + name_ + ": the group " + std::string(group) +
                " changed while it was read.");
  return std::move(*values);
}

void Box::recordGone(const Key& key) noexcept {
  auto it = entries_.find(key);
  // The record is being destroyed: its entry's reference to it has expired. Dropping that
  // reference frees the record's memory, which lives with it while any reference does.
  if (it != entries_.end() && it->second.typeId >= 0 && it->second.live.expired())
    it->second.live.reset();
}

Value Box::valueOf(const Entries::value_type& item) const {
  const Entry& entry = item.second;
  if (entry.typeId < 0) return entry.value;
  if (RecordPtr live = entry.live.lock()) return Value(std::move(live));
  Value value = readRecord(item.first, entry);
  attach(value, item.first);
  if (const auto* r = value.as<RecordPtr>()) entry.live = *r;
  return value;
}

std::optional<Value> Box::get(const Key& key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return valueOf(*it);
}

void Box::groupBy(Grouping of) {
  requireOpen();
  // Read first, so that a value that cannot be read leaves the box as it was.
  std::vector<std::optional<GroupOf>> found;
  found.reserve(entries_.size());
  for (const auto& item : entries_) found.push_back(of(valueOf(item)));
  for (auto& [k, e] : entries_) e.group = nullptr;
  groups_.clear();
  grouping_ = std::move(of);
  size_t i = 0;
  for (auto& [k, e] : entries_) place(k, e, std::move(found[i++]));
}

void Box::leaveGroup(const Key& key, Entry& entry) {
  if (!entry.group) return;
  entry.group->members.erase(&key);
  entry.group->version = nextVersion();
  entry.group = nullptr;
}

void Box::place(const Key& key, Entry& entry, std::optional<GroupOf> found) {
  leaveGroup(key, entry);
  if (!found) return;
  auto g = groups_.find(found->group);
  if (g == groups_.end()) g = groups_.emplace(found->group, std::make_unique<Group>(&index_)).first;
  Group& group = *g->second;
  const bool ownText = !key.isInt() && key.string() == found->tag;
  group.members.insert_or_assign(
      &key,
      Group::Held{ownText ? nullptr : std::make_unique<const std::string>(std::move(found->tag)),
                  found->mark});
  group.version = nextVersion();
  entry.group = &group;
}

std::vector<Box::Member> Box::members(std::string_view group) const {
  std::vector<Member> out;
  auto g = groups_.find(group);
  if (g == groups_.end()) return out;
  out.reserve(g->second->members.size());
  for (const auto& [key, held] : g->second->members)
    out.push_back(Member{key, held.tag ? std::string_view(*held.tag) : key->string(), held.mark});
  return out;
}

uint64_t Box::version(std::string_view group) const {
  auto g = groups_.find(group);
  return g == groups_.end() ? 0 : g->second->version;
}

bool Box::containsKey(const Key& key) const {
  return entries_.count(key) != 0;
}

std::vector<Key> Box::keys() const {
  std::vector<Key> out;
  out.reserve(entries_.size());
  for (const auto& [k, e] : entries_) out.push_back(k);
  return out;
}

std::vector<Value> Box::values() const {
  std::vector<Value> out;
  out.reserve(entries_.size());
  for (const auto& item : entries_) out.push_back(valueOf(item));
  return out;
}

void Box::write(std::vector<Op>& ops, Durability durability) {
  requireWritable();
  // One record object lives under one key of one box: each is looked at here, and those given
  // twice in one write side by side once sorted.
  const auto refused = [](const Record& rec) {
    return Error("Cannot store " + std::string(rec.typeName()) +
                 ": the record is already stored under another key or in another box.");
  };
  std::vector<std::pair<const Record*, const Key*>> claimed;
  for (const Op& op : ops) {
    if (!op.value) continue;
    auto* r = op.value->as<RecordPtr>();
    if (!r || !*r || !(*r)->remembersBoxAndKey()) continue;
    const Record* rec = r->get();
    if (rec->box_ && (rec->box_ != this || !(*rec->key_ == op.key))) throw refused(*rec);
    claimed.emplace_back(rec, &op.key);
  }
  std::sort(claimed.begin(), claimed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 1; i < claimed.size(); ++i)
    if (claimed[i].first == claimed[i - 1].first && !(*claimed[i].second == *claimed[i - 1].second))
      throw refused(*claimed[i].first);

  // Frames made beforehand are written from where they lie when every op has one and they
  // follow one another in the ops' order; otherwise every frame is put together in the buffer.
  bool asGiven = !ops.empty();
  const uint8_t* givenEnd = nullptr;
  for (const Op& op : ops) {
    if (op.frame.empty()) {
      asGiven = false;
      continue;
    }
    if (!op.value || !isFrameOf(op.frame, op.key))
      throw Error("Cannot write, a frame made beforehand is not one of its key.");
    if (givenEnd && givenEnd != op.frame.data()) asGiven = false;
    givenEnd = op.frame.data() + op.frame.size();
  }
  std::vector<uint32_t> lengths;
  lengths.reserve(ops.size());
  if (!asGiven) buffer_.clear();
  for (const Op& op : ops) {
    if (op.frame.empty()) {
      lengths.push_back(appendFrame(buffer_, op.key, op.value ? &*op.value : nullptr, registry_));
      continue;
    }
    if (!asGiven) buffer_.insert(buffer_.end(), op.frame.begin(), op.frame.end());
    lengths.push_back(static_cast<uint32_t>(op.frame.size()));
  }
  const ByteView bytes = asGiven ? ByteView(ops.front().frame.data(), givenEnd) : ByteView(buffer_);

  const uint64_t start = end_;
  try {
    file_.writeAt(start, bytes.data(), bytes.size());
    if (durability == Durability::durable) file_.sync();
  } catch (...) {
    try {
      file_.truncate(start);
    } catch (...) {
      // The file's end is unknown now: stop writing to it rather than risk frames that the
      // caller was told had failed.
      file_.close();
    }
    throw;
  }

  uint64_t offset = start;
  bool deleted = false;
  for (size_t i = 0; i < ops.size(); ++i) {
    deleted = deleted || !ops[i].value;
    if (ops[i].value) {
      applyPut(std::move(ops[i].key), std::move(*ops[i].value), offset, lengths[i]);
    } else {
      applyDelete(ops[i].key);
    }
    offset += lengths[i];
  }
  end_ = offset;
  // The buffer is kept for the small writes that come one by one, not a bulk write's.
  if (buffer_.capacity() > kKeptWriteBuffer) Bytes().swap(buffer_);
  compactIfNeeded(deleted);
}

void Box::put(const Key& key, Value value) {
  std::vector<Op> ops;
  ops.push_back(Op{key, std::move(value)});
  write(ops);
}

void Box::putAll(std::vector<std::pair<Key, Value>> entries, Durability durability) {
  if (entries.empty()) return;
  std::vector<Op> ops;
  ops.reserve(entries.size());
  for (auto& [k, v] : entries) ops.push_back(Op{std::move(k), std::move(v)});
  write(ops, durability);
}

void Box::putAllFramed(std::vector<Framed> entries, Durability durability) {
  if (entries.empty()) return;
  std::vector<Op> ops;
  ops.reserve(entries.size());
  for (auto& e : entries) ops.push_back(Op{std::move(e.key), std::move(e.value), e.frame});
  write(ops, durability);
}

void Box::sync() {
  requireWritable();
  file_.sync();
}

std::shared_ptr<io::File> Box::syncHandle() const {
  requireWritable();
  return std::make_shared<io::File>(file_.duplicate());
}

uint32_t Box::add(Value value) {
  Key key(counter_ + 1);
  key.checkWritable();
  put(key, std::move(value));
  return static_cast<uint32_t>(key.integer());
}

void Box::deleteKey(const Key& key) {
  deleteAll({key});
}

void Box::deleteAll(const std::vector<Key>& keys) {
  requireWritable();
  std::vector<Op> ops;
  std::set<Key, KeyLess> seen;
  for (const Key& k : keys) {
    if (!entries_.count(k) || !seen.insert(k).second) continue;  // absent: no frame
    ops.push_back(Op{k, std::nullopt});
  }
  if (ops.empty()) return;
  write(ops);
}

void Box::compactIfNeeded(bool deleted) {
  const bool scrub = deleted && compactOnDelete_;
  if (!scrub) {
    if (dead_ <= 60) return;
    if (!entries_.empty() &&
        static_cast<double>(dead_) / static_cast<double>(entries_.size()) <= 0.15)
      return;
  }
  // The write that got here is on disk already: a compaction that fails must not make its
  // caller believe otherwise. The box carries on with its file and tries again next time.
  try {
    compact();
  } catch (const std::exception& e) {
    if (log_) log_(e.what());
  }
}

void Box::compact() {
  requireWritable();
  std::vector<Entry*> frames;
  frames.reserve(entries_.size());
  for (auto& [k, e] : entries_) frames.push_back(&e);
  std::sort(frames.begin(), frames.end(),
            [](const Entry* a, const Entry* b) { return a->offset < b->offset; });

  io::File out = io::File::open(files_.compacting, true, true);
  try {
    std::vector<uint8_t> buf(kCompactBuffer);
    uint64_t written = 0;
    size_t filled = 0;
    auto flush = [&] {
      out.writeAt(written, buf.data(), filled);
      written += filled;
      filled = 0;
    };
    for (const Entry* e : frames) {
      uint64_t from = e->offset;
      uint64_t left = e->length;
      while (left > 0) {
        if (filled == buf.size()) flush();
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, buf.size() - filled));
        if (file_.readAt(from, buf.data() + filled, n) != n)
          throw Error("Could not compact box: Unexpected EOF.");
        filled += n;
        from += n;
        left -= n;
      }
    }
    flush();
    // The new file is whole on disk before it takes the old one's place.
    out.sync();
    out.close();
  } catch (...) {
    out = io::File();
    std::error_code ec;
    std::filesystem::remove(files_.compacting, ec);
    throw;
  }

  file_.close();
  try {
    io::renameOver(files_.compacting, files_.data);
  } catch (...) {
    file_ = io::File::open(files_.data, false, false);
    throw;
  }
  // The new file has taken the old one's place: from here on the entries point into it,
  // whatever fails next.
  uint64_t offset = 0;
  for (Entry* e : frames) {
    e->offset = offset;
    offset += e->length;
  }
  dead_ = 0;
  end_ = offset;
  file_ = io::File::open(files_.data, false, false);
  end_ = file_.size();
  io::syncFolder(home_);
}

void Box::close() {
  for (auto& [k, e] : entries_) detachEntry(e);
  open_ = false;
  file_.close();
  lock_.unlockAndRemove();
}

}  // namespace pellar::store
