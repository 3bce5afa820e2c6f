// The box's write, load, recovery and compaction rules on real files.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>

#include "core/common/error.h"
#include "core/store/box_store.h"
#include "core/store/codec.h"
#include "core/store/frame.h"
#include "store_fixtures.h"
#include "support/test_data.h"

namespace pellar::store {
namespace {

// A number or a text becomes a Key or a Value only where it is asked to (a bool or a char
// would otherwise slip in as an integer key), while the boxes' calls still take what they are
// made of.
static_assert(!std::is_convertible_v<int, Key> && !std::is_convertible_v<std::string, Key>);
static_assert(!std::is_constructible_v<Key, bool> && !std::is_constructible_v<Key, char>);
static_assert(!std::is_convertible_v<int, Value> && !std::is_convertible_v<const char*, Value>);
static_assert(requires(Box & box) {
  box.put(1, "x");
  box.put(std::string("k"), Value(2.5));
  box.get("k");
  box.containsKey(7u);
  box.deleteKey(std::string_view("k"));
});

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

class BoxTest : public ::testing::Test {
 protected:
  std::filesystem::path dataFile(const std::string& name) const {
    return dir.path() / (name + ".cask");
  }
  uint64_t fileSize(const std::string& name) const {
    return std::filesystem::file_size(dataFile(name));
  }
  // Closes every box and opens `name` again in a fresh store.
  Box& reopen(const std::string& name, Holding holding = Holding::inMemory) {
    store.reset();
    store = std::make_unique<test::LoggedStore>(dir.path());
    test::registerAnyRecords(store->store);
    store->store.setHolding(name, holding);
    return store->store.openBox(name);
  }
  Box& openOnDisk(const std::string& name) {
    store->store.setHolding(name, Holding::recordsOnDisk);
    return open(name);
  }
  Box& open(const std::string& name) { return store->store.openBox(name); }

  pellar::test::TempDir dir;
  std::unique_ptr<test::LoggedStore> store = [this] {
    auto s = std::make_unique<test::LoggedStore>(dir.path());
    test::registerAnyRecords(s->store);
    return s;
  }();
};

TEST_F(BoxTest, AutoIncrementFollowsTheLargestIntegerKeyEverPut) {
  Box& box = open("counter");
  EXPECT_EQ(box.add(Value("a")), 0u);
  EXPECT_EQ(box.add(Value("b")), 1u);
  box.put(Key(10), Value("c"));
  box.put(Key(4), Value("d"));
  box.put(Key("z"), Value("string keys do not count"));
  EXPECT_EQ(box.add(Value("e")), 11u);
  box.deleteKey(Key(11));
  box.deleteKey(Key(10));
  EXPECT_EQ(box.autoIncrement(), 11);  // deletions do not lower it in memory...
  EXPECT_EQ(box.add(Value("f")), 12u);
  box.deleteKey(Key(12));
  // ...but a reload knows only the puts still in the file, deleted ones included.
  EXPECT_EQ(reopen("counter").add(Value("g")), 13u);
}

TEST_F(BoxTest, AddPastTheLastIntegerKeyFailsAndWritesNothing) {
  Box& box = open("full");
  box.put(Key(4294967295LL), Value(1));
  uint64_t size = fileSize("full");
  EXPECT_EQ(errorOf([&] { box.add(Value(2)); }),
            "Cannot write key 4294967296: integer keys must lie in 0 to 4294967295.");
  EXPECT_EQ(fileSize("full"), size);
  EXPECT_EQ(box.length(), 1u);
}

TEST_F(BoxTest, KeysTheFileCannotHoldFailTheWholeCall) {
  Box& box = open("limits");
  box.put(Key("kept"), Value(1));
  const uint64_t size = fileSize("limits");
  struct Case {
    Key key;
    std::string error;
  };
  const Case cases[] = {
      {Key(std::string(256, 'x')),
       "Cannot write a string key of 256 bytes: keys may have at most 255 bytes of UTF-8."},
      {Key(-1), "Cannot write key -1: integer keys must lie in 0 to 4294967295."},
      {Key(4294967296LL), "Cannot write key 4294967296: integer keys must lie in 0 to 4294967295."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { box.put(c.key, Value(2)); }), c.error);
    // One bad key among good ones: nothing of the call is written.
    EXPECT_EQ(errorOf([&] {
                box.putAll({{Key("good"), Value(3)}, {c.key, Value(4)}, {Key(7), Value(5)}});
              }),
              c.error);
    EXPECT_EQ(fileSize("limits"), size);
    EXPECT_EQ(box.length(), 1u);
    EXPECT_FALSE(box.containsKey(Key("good")));
    EXPECT_EQ(box.autoIncrement(), -1);
  }
  // A key of exactly 255 bytes is fine, and a lookup of a too-long key finds nothing.
  box.put(Key(std::string(255, 'y')), Value(6));
  EXPECT_EQ(reopen("limits").length(), 2u);
  EXPECT_FALSE(open("limits").get(Key(std::string(300, 'y'))));
}

TEST_F(BoxTest, DeletingAbsentKeysWritesNothing) {
  Box& box = open("del");
  box.putAll({{Key("a"), Value(1)}, {Key("b"), Value(2)}, {Key(3), Value(3)}});
  const uint64_t size = fileSize("del");
  box.deleteKey(Key("absent"));
  box.deleteAll({Key("x"), Key(99)});
  EXPECT_EQ(fileSize("del"), size);
  EXPECT_EQ(box.deadFrames(), 0u);
  // Present keys, one of them named twice: one deletion frame each.
  box.deleteAll({Key("a"), Key("absent"), Key("a"), Key(3)});
  EXPECT_EQ(fileSize("del"), size + 11 + 13);  // "a" frame: 4+1+1+1+4; key 3: 4+1+4+4
  EXPECT_EQ(box.deadFrames(), 2u);
  Box& again = reopen("del");
  EXPECT_EQ(again.keys(), std::vector<Key>{Key("b")});
  EXPECT_EQ(again.deadFrames(), 2u);
}

TEST_F(BoxTest, OverwritesCompactAfterMoreThanSixtyDeadFrames) {
  Box& box = open("only");
  for (int i = 0; i <= 60; ++i) box.put(Key("only"), Value(i));  // 60 overwrites
  EXPECT_EQ(box.deadFrames(), 60u);
  EXPECT_EQ(fileSize("only"), 61u * 23);
  box.put(Key("only"), Value(61));  // the 61st overwrite compacts
  EXPECT_EQ(box.deadFrames(), 0u);
  EXPECT_EQ(fileSize("only"), 23u);
  EXPECT_EQ(box.endOffset(), 23u);
  EXPECT_EQ(box.entries().at(Key("only")).offset, 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "only.caskc"));
  // The box keeps working on the new file.
  box.put(Key("next"), Value(62));
  Box& again = reopen("only");
  EXPECT_EQ(*again.get(Key("only")), Value(61));
  EXPECT_EQ(*again.get(Key("next")), Value(62));
  EXPECT_EQ(again.deadFrames(), 0u);
}

TEST_F(BoxTest, CompactionNeedsTheDeadToLiveRatioAbove15Percent) {
  struct Case {
    int live;
    int dead;
    bool compacts;
  };
  // 61/406 = 0.1502 compacts; 61/407 = 0.1499 does not; an empty box always passes the ratio.
  const Case cases[] = {{406, 61, true}, {407, 61, false}, {100, 60, false}, {0, 61, true}};
  for (const auto& c : cases) {
    std::string name = "ratio" + std::to_string(c.live) + "_" + std::to_string(c.dead);
    Box& box = open(name);
    std::vector<std::pair<Key, Value>> all;
    for (int i = 0; i < c.live; ++i) all.emplace_back(Key(i), Value(i));
    if (!all.empty()) box.putAll(all);
    for (int i = 0; i < c.dead; ++i) {
      if (c.live > 0) {
        box.put(Key(i % c.live), Value(-i));  // overwrite: one dead frame
      } else {
        box.put(Key("t"), Value(i));
        box.deleteKey(Key("t"));  // put and delete: the put's frame is dead
        if (i + 1 == c.dead) break;
      }
    }
    EXPECT_EQ(box.deadFrames() == 0, c.compacts) << name << " dead " << box.deadFrames();
    EXPECT_EQ(box.length(), static_cast<size_t>(c.live)) << name;
  }
}

TEST_F(BoxTest, CompactionKeepsFramesByteForByteInFileOrder) {
  Box& box = open("keep");
  box.put(Key("b"), Value("first b"));
  box.put(Key(5), Value(List{Value(1), Value("x")}));
  box.put(Key("a"), Value(Map{{Value("k"), Value(2.5)}}));
  std::vector<uint8_t> before = test::readFile(dataFile("keep"));
  for (int i = 0; i < 70; ++i) {
    box.put(Key("tmp"), Value(i));
    box.deleteKey(Key("tmp"));
    if (box.deadFrames() == 0) break;
  }
  EXPECT_EQ(box.deadFrames(), 0u);
  EXPECT_EQ(test::readFile(dataFile("keep")), before);  // live frames in their old order
  Box& again = reopen("keep");
  EXPECT_EQ(again.length(), 3u);
  EXPECT_EQ(*again.get(Key("a")), Value(Map{{Value("k"), Value(2.5)}}));
}

TEST_F(BoxTest, CompactionFailsCleanlyWhenTheFileIsShorterThanItsFrames) {
  Box& box = open("short");
  box.putAll({{Key("a"), Value(1)}, {Key("b"), Value(2)}});
  std::filesystem::resize_file(dataFile("short"), 30);  // cut inside the second frame
  EXPECT_EQ(errorOf([&] { box.compact(); }), "Could not compact box: Unexpected EOF.");
  EXPECT_EQ(fileSize("short"), 30u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "short.caskc"));
}

TEST_F(BoxTest, AFailedCompactionDoesNotFailTheWriteThatCalledForIt) {
  Box& box = open("stuck");
  for (int i = 0; i <= 60; ++i) box.put(Key("only"), Value(i));
  const uint64_t size = fileSize("stuck");
  // A folder in the way of the ".caskc" file: the compaction cannot start.
  std::filesystem::create_directory(dir.path() / "stuck.caskc");
  EXPECT_NO_THROW(box.put(Key("only"), Value(61)));
  EXPECT_EQ(*box.get(Key("only")), Value(61));
  EXPECT_EQ(box.deadFrames(), 61u);
  EXPECT_EQ(fileSize("stuck"), size + 23);
  ASSERT_EQ(store->lines.size(), 1u);
  EXPECT_NE(store->lines[0].find("stuck.caskc"), std::string::npos) << store->lines[0];
  // Once the way is free, the next write compacts.
  std::filesystem::remove(dir.path() / "stuck.caskc");
  box.put(Key("only"), Value(62));
  EXPECT_EQ(box.deadFrames(), 0u);
  EXPECT_EQ(fileSize("stuck"), 23u);
  EXPECT_EQ(*reopen("stuck").get(Key("only")), Value(62));
}

TEST_F(BoxTest, TruncationAtEveryOffsetKeepsEveryWholeFrame) {
  std::vector<std::pair<Key, Value>> puts = {{Key("one"), Value("1")},
                                             {Key(7), Value(List{Value(true), Value()})},
                                             {Key("three"), Value(3.5)}};
  std::vector<uint64_t> ends;
  {
    Box& box = open("cut");
    for (auto& [k, v] : puts) {
      box.put(k, v);
      ends.push_back(box.endOffset());
    }
  }
  store.reset();
  const std::vector<uint8_t> full = test::readFile(dataFile("cut"));
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    test::writeFile(dataFile("cut"),
                    std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(cut)));
    Box& box = reopen("cut");
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= cut) ++whole;
    uint64_t kept = whole ? ends[whole - 1] : 0;
    EXPECT_EQ(box.length(), whole) << cut;
    EXPECT_EQ(fileSize("cut"), kept) << cut;
    bool recovered = kept != cut;
    ASSERT_EQ(box.damage().has_value(), recovered) << cut;
    if (recovered) {
      // The cut file was kept whole before it was repaired.
      const auto copy = box.damage()->keptCopy;
      EXPECT_EQ(test::readFile(copy),
                std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(cut)))
          << cut;
      EXPECT_EQ(store->lines, (std::vector<std::string>{
                                  "Recovering corrupted box.",
                                  "The damaged file was kept whole as " + copy.string() + "."}))
          << cut;
      std::filesystem::remove(copy);
    } else {
      EXPECT_TRUE(store->lines.empty()) << cut;
    }
  }
}

TEST_F(BoxTest, AFlippedByteIsReportedReadOnlyAndRepairedOnlyAfterTheFileIsKept) {
  // Frames of 20 bytes: "a", "b", "c" with four-letter values.
  const struct {
    const char* where;
    size_t flipAt;  // a byte inside a frame's value
    uint64_t damagedFrom;
    std::vector<Key> kept;
  } cases[] = {
      {"first frame", 14, 0, {}},
      {"middle frame", 20 + 14, 20, {Key("a")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    store.reset();
    std::filesystem::remove_all(dir.path());
    {
      test::LoggedStore writer(dir.path());
      Box& box = writer.store.openBox("flip");
      box.put(Key("a"), Value("aaaa"));
      box.put(Key("b"), Value("bbbb"));
      box.put(Key("c"), Value("cccc"));
    }
    auto bytes = test::readFile(dataFile("flip"));
    ASSERT_EQ(bytes.size(), 60u);
    bytes[c.flipAt] ^= 0x20;
    test::writeFile(dataFile("flip"), bytes);

    // Read-only: what loads, where the damage starts, and the file untouched.
    {
      test::LoggedStore look(dir.path(), Access::readOnly);
      Box& seen = look.store.openBox("flip");
      EXPECT_EQ(seen.keys(), c.kept);
      ASSERT_TRUE(seen.damage());
      EXPECT_EQ(seen.damage()->offset, c.damagedFrom);
      EXPECT_EQ(seen.damage()->fileSize, 60u);
      ASSERT_EQ(look.lines.size(), 1u);
      EXPECT_EQ(look.lines[0], "Box flip is damaged from byte " + std::to_string(c.damagedFrom) +
                                   " of 60: the frames from there on are not read. The file is "
                                   "left as it is.");
    }
    EXPECT_EQ(test::readFile(dataFile("flip")), bytes);
    EXPECT_EQ(test::fileNames(dir.path()), std::vector<std::string>{"flip.cask"});

    // Opened for use: the damaged file is kept whole, then the box is cut at the damage, and
    // the listener hears of it.
    std::vector<Damage> told;
    store = std::make_unique<test::LoggedStore>(dir.path());
    store->store.setRecoverySink([&](const Damage& d) { told.push_back(d); });
    Box& box = open("flip");
    EXPECT_EQ(box.keys(), c.kept);
    EXPECT_EQ(fileSize("flip"), c.damagedFrom);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].box, "flip");
    EXPECT_EQ(told[0].offset, c.damagedFrom);
    EXPECT_EQ(test::readFile(told[0].keptCopy), bytes);
    EXPECT_EQ(told[0].keptCopy, box.damage()->keptCopy);
    EXPECT_EQ(store->lines.at(1),
              "The damaged file was kept whole as " + told[0].keptCopy.string() + ".");
    // The repaired box opens again silently, and a second repair keeps a second copy.
    EXPECT_EQ(reopen("flip").keys(), c.kept);
    EXPECT_TRUE(store->lines.empty());
  }
}

TEST_F(BoxTest, ADamagedFileThatCannotBeKeptIsLeftAsItIsAndTheBoxStaysClosed) {
  {
    Box& box = open("full");
    box.put(Key("a"), Value("aaaa"));
    box.put(Key("b"), Value("bbbb"));
  }
  store.reset();
  auto bytes = test::readFile(dataFile("full"));
  bytes.back() ^= 1;
  test::writeFile(dataFile("full"), bytes);
  std::string error;
  {
    // Room for no copy at all: writing the kept file fails.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = old;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
    store = std::make_unique<test::LoggedStore>(dir.path());
    error = errorOf([&] { open("full"); });
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
  }
  EXPECT_EQ(error.rfind("Box full is damaged from byte 20 and was left as it is: a copy of the "
                        "damaged file could not be kept (",
                        0),
            0u)
      << error;
  EXPECT_FALSE(store->store.isOpen("full"));
  EXPECT_EQ(test::readFile(dataFile("full")), bytes);
  EXPECT_EQ(test::fileNames(dir.path()), std::vector<std::string>{"full.cask"});
}

TEST_F(BoxTest, FilesArePrivateToTheirOwner) {
  const mode_t before = umask(0);  // the laxest umask: the store sets the mode itself
  {
    Box& box = open("private");
    for (int i = 0; i < 70; ++i) box.put(Key("k"), Value(i));  // compacts through ".caskc"
    EXPECT_LT(box.deadFrames(), 60u);                          // it did compact
  }
  umask(before);
  auto modeOf = [](const std::filesystem::path& p) {
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(modeOf(dataFile("private")), 0600u);
  EXPECT_EQ(modeOf(dir.path() / "private.lock"), 0600u);
  // Files made by earlier versions, readable by everyone, are tightened when opened.
  store.reset();
  std::filesystem::permissions(dataFile("private"), std::filesystem::perms(0644));
  test::writeFile(dir.path() / "private.lock", {});
  std::filesystem::permissions(dir.path() / "private.lock", std::filesystem::perms(0666));
  EXPECT_EQ(*reopen("private").get(Key("k")), Value(69));
  EXPECT_EQ(modeOf(dataFile("private")), 0600u);
  EXPECT_EQ(modeOf(dir.path() / "private.lock"), 0600u);
  // A read-only look changes no mode.
  store.reset();
  std::filesystem::permissions(dataFile("private"), std::filesystem::perms(0640));
  test::LoggedStore look(dir.path(), Access::readOnly);
  look.store.openBox("private");
  EXPECT_EQ(modeOf(dataFile("private")), 0640u);
}

TEST_F(BoxTest, ABoxThatCompactsOnDeleteKeepsNoDeletedValueInItsFile) {
  const std::string secret = "sealed-key-bytes-0123456789";
  auto fileHolds = [&](const std::string& text) {
    const auto bytes = test::readFile(dataFile("queue"));
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  };
  {
    Box& box = open("queue");
    box.put(Key("gone"), Value(secret));
    box.put(Key("gone"), Value(secret + "!"));  // an overwrite leaves a dead copy
    box.put(Key("stays"), Value("other"));
  }
  // Dead frames left by a program that did not compact are dropped when the policy is set.
  Box& box = reopen("queue");
  EXPECT_EQ(box.deadFrames(), 1u);
  box.setCompactOnDelete(true);
  EXPECT_EQ(box.deadFrames(), 0u);
  box.put(Key("gone"), Value(secret));
  EXPECT_TRUE(fileHolds(secret));
  box.deleteKey(Key("gone"));
  EXPECT_FALSE(fileHolds(secret));
  EXPECT_EQ(box.deadFrames(), 0u);
  EXPECT_EQ(reopen("queue").keys(), std::vector<Key>{Key("stays")});

  // Without the policy a deletion leaves the value in the file until a later compaction.
  Box& plain = open("plain");
  plain.put(Key("gone"), Value(secret));
  plain.deleteKey(Key("gone"));
  const auto bytes = test::readFile(dataFile("plain"));
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), secret.begin(), secret.end()), bytes.end());
}

// A file-size limit makes appends past it fail with EFBIG, part-way through a write.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, handler_);
  }

 private:
  struct rlimit old_;
  void (*handler_)(int);
};

TEST_F(BoxTest, WriteThatFailsLeavesFileAndMemoryAsTheyWere) {
  Box& box = open("fail");
  box.put(Key("a"), Value("kept"));
  const uint64_t size = fileSize("fail");
  std::string error;
  {
    FileSizeLimit limit(size + 11);  // room for one deletion frame of "a", not for these puts
    error = errorOf([&] {
      box.putAll({{Key("a"), Value("replaced")}, {Key("b"), Value(std::string(100, 'b'))}});
    });
  }
  EXPECT_NE(error.find("Could not write fail.cask"), std::string::npos) << error;
  EXPECT_EQ(*box.get(Key("a")), Value("kept"));
  EXPECT_FALSE(box.containsKey(Key("b")));
  EXPECT_EQ(box.deadFrames(), 0u);
  EXPECT_EQ(fileSize("fail"), size);
  EXPECT_EQ(box.endOffset(), size);
  {
    FileSizeLimit limit(size + 11);
    box.deleteKey(Key("a"));  // fits
    error = errorOf([&] { box.put(Key("c"), Value(std::string(50, 'c'))); });
  }
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(box.containsKey(Key("a")));
  EXPECT_FALSE(box.containsKey(Key("c")));
  EXPECT_EQ(box.autoIncrement(), -1);
  EXPECT_EQ(fileSize("fail"), size + 11);
  box.put(Key("d"), Value("after"));
  Box& again = reopen("fail");
  EXPECT_TRUE(store->lines.empty());  // no stray bytes were left to recover from
  EXPECT_EQ(again.keys(), (std::vector<Key>{Key("d")}));
}

TEST_F(BoxTest, DeferredWritesOutliveAWriterKilledBeforeItsSyncAndSyncNeedsAWritableBox) {
  // The frames are in the file as soon as the call returns; only the flush waits for sync().
  pid_t pid = fork();
  if (pid == 0) {
    test::LoggedStore child(dir.path());
    Box& box = child.store.openBox("later");
    box.putAll({{Key("a"), Value(1)}, {Key("b"), Value("two")}}, Durability::deferred);
    box.put(Key("c"), Value(3.5));
    box.putAll({{Key("a"), Value("replaced")}}, Durability::deferred);
    kill(getpid(), SIGKILL);
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  Box& box = reopen("later");
  EXPECT_TRUE(store->lines.empty());  // nothing to recover
  EXPECT_EQ(box.keys(), (std::vector<Key>{Key("a"), Key("b"), Key("c")}));
  EXPECT_EQ(*box.get(Key("a")), Value("replaced"));
  EXPECT_EQ(box.deadFrames(), 1u);
  EXPECT_EQ(box.endOffset(), fileSize("later"));
  box.putAll({{Key("d"), Value(4)}}, Durability::deferred);
  box.sync();
  EXPECT_EQ(box.endOffset(), fileSize("later"));

  store.reset();
  test::LoggedStore look(dir.path(), Access::readOnly);
  Box& readOnly = look.store.openBox("later");
  EXPECT_EQ(readOnly.length(), 4u);
  EXPECT_EQ(errorOf([&] { readOnly.sync(); }), "Box later is open read-only.");
  readOnly.close();
  EXPECT_EQ(errorOf([&] { readOnly.sync(); }), "Box later is closed.");
}

TEST_F(BoxTest, ASyncHandleFlushesFromAnotherThreadAndOutlivesTheBoxItCameFrom) {
  Box& box = open("behind");
  box.putAll({{Key("a"), Value(1)}}, Durability::deferred);
  const std::shared_ptr<io::File> handle = box.syncHandle();
  std::string failed;
  std::thread flusher([&] {
    try {
      for (int i = 0; i < 20; ++i) handle->sync();
    } catch (const std::exception& e) {
      failed = e.what();
    }
  });
  for (int i = 0; i < 20; ++i) box.putAll({{Key(i), Value("more")}}, Durability::deferred);
  flusher.join();
  EXPECT_EQ(failed, "");
  EXPECT_EQ(box.endOffset(), fileSize("behind"));
  box.close();
  EXPECT_NO_THROW(handle->sync());  // its own handle on the file
  EXPECT_EQ(errorOf([&] { box.syncHandle(); }), "Box behind is closed.");
  test::LoggedStore look(dir.path(), Access::readOnly);
  Box& readOnly = look.store.openBox("behind");
  EXPECT_EQ(readOnly.length(), 21u);
  EXPECT_EQ(errorOf([&] { readOnly.syncHandle(); }), "Box behind is open read-only.");
}

TEST_F(BoxTest, SecondOpenerOfALockedBoxFails) {
  open("locked").put(Key("k"), Value(1));
  const std::string message = "Cannot open box locked: it is open in another process.";
  test::LoggedStore other(dir.path());
  EXPECT_EQ(errorOf([&] { other.store.openBox("locked"); }), message);
  EXPECT_EQ(errorOf([&] { other.store.openBox("LOCKED"); }),
            "Cannot open box LOCKED: it is open in another process.");
  // Another process fails the same way.
  pid_t pid = fork();
  if (pid == 0) {
    test::LoggedStore child(dir.path());
    std::string e = errorOf([&] { child.store.openBox("locked"); });
    _exit(e == message ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Once the holder closes it, the box opens elsewhere.
  store->store.closeBox("locked");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "locked.lock"));
  EXPECT_EQ(*other.store.openBox("locked").get(Key("k")), Value(1));
}

TEST_F(BoxTest, LeftOverCompactionFiles) {
  // Beside a data file, a ".caskc" file is a compaction that never finished: deleted.
  {
    Box& box = open("left");
    box.put(Key("k"), Value("data file"));
  }
  store.reset();
  test::writeFile(dir.path() / "left.caskc", {1, 2, 3});
  EXPECT_EQ(*reopen("left").get(Key("k")), Value("data file"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "left.caskc"));
  EXPECT_TRUE(store->lines.empty());
  // Without a data file, the ".caskc" file is the finished compaction: it becomes the data file.
  store.reset();
  std::filesystem::rename(dataFile("left"), dir.path() / "left.caskc");
  EXPECT_EQ(*reopen("left").get(Key("k")), Value("data file"));
  EXPECT_EQ(store->lines, std::vector<std::string>{"Restoring compacted file."});
  EXPECT_TRUE(std::filesystem::exists(dataFile("left")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "left.caskc"));
}

TEST_F(BoxTest, NamesHomeFolderAndSharing) {
  pellar::test::TempDir root;
  std::filesystem::path home = root.path() / "a" / "b";
  BoxStore s(home.string() + "/");
  Box& one = s.openBox("PrivateKey");
  EXPECT_EQ(&s.openBox("privatekey"), &one);
  EXPECT_EQ(&s.openBox("PRIVATEKEY"), &one);
  EXPECT_TRUE(std::filesystem::exists(home / "privatekey.cask"));
  EXPECT_TRUE(std::filesystem::exists(home / "privatekey.lock"));
  EXPECT_EQ(std::filesystem::file_size(home / "privatekey.cask"), 0u);
  for (const char* bad : {"", "..", "a/b", "a\\b", "c:x"})
    EXPECT_EQ(errorOf([&] { s.openBox(bad); }),
              "Invalid box name: a box name must not be empty or hold a path separator.")
        << bad;
}

TEST_F(BoxTest, ListsInKeyOrder) {
  Box& box = open("order");
  box.put(Key("b"), Value("vb"));
  box.put(Key("a"), Value("va"));
  box.put(Key(3), Value("v3"));
  box.put(Key(1), Value("v1"));
  std::vector<Value> expected = {Value("v1"), Value("v3"), Value("va"), Value("vb")};
  EXPECT_EQ(box.values(), expected);
  EXPECT_EQ(reopen("order").values(), expected);
}

// Random puts, overwrites and deletions over keys that share long prefixes: reopening gives
// what a plain ordered map says, in the same order, with the same counts.
TEST_F(BoxTest, ReloadAgreesWithAModelOfTheWrites) {
  std::mt19937 random(7);
  const std::vector<std::string> stems = {
      "prefix00", "prefix00\xf0\x9f\x98\x80", "prefix00\xef\xbf\xbf", "prefix0", "",
      "Prefix00", "prefix00\xee\x80\x80z"};
  auto randomKey = [&]() -> Key {
    if (random() % 3 == 0) return Key(static_cast<int64_t>(random() % 40));
    return Key(stems[random() % stems.size()] + std::string(random() % 3, 'a' + random() % 3));
  };
  std::map<Key, Value, KeyLess> model;
  uint64_t dead = 0;
  int64_t counter = -1;  // the largest integer key of a put still in the file
  int compactions = 0;
  Box& box = open("model");
  for (int i = 0; i < 600; ++i) {
    Key k = randomKey();
    if (random() % 4 == 0) {
      if (model.erase(k)) ++dead;
      box.deleteKey(k);
    } else {
      Value v(i);
      if (model.count(k)) ++dead;
      model[k] = v;
      if (k.isInt()) counter = std::max(counter, k.integer());
      box.put(k, v);
    }
    if (box.deadFrames() < dead) {  // a compaction ran: the file keeps the live frames only
      dead = box.deadFrames();
      counter = -1;
      for (const auto& [mk, mv] : model)
        if (mk.isInt()) counter = std::max(counter, mk.integer());
      ++compactions;
    }
  }
  EXPECT_GT(compactions, 0);
  Box& again = reopen("model");
  std::vector<Key> keys;
  for (const auto& [k, v] : model) keys.push_back(k);
  EXPECT_EQ(again.keys(), keys);
  for (const auto& [k, v] : model) EXPECT_EQ(*again.get(k), v);
  EXPECT_EQ(again.deadFrames(), dead);
  EXPECT_EQ(again.autoIncrement(), counter);
}

// Records remember where they are stored.
using Rec = test::AnyRecord<0>;

class PlainRecord : public Record {
 public:
  static constexpr std::string_view kTypeName = "PlainRecord";
  std::string_view typeName() const override { return kTypeName; }
  FieldList toFields() const override { return {{0, Value("p")}}; }
  bool remembersBoxAndKey() const override { return false; }
  static std::shared_ptr<PlainRecord> fromFields(StoredFields&) {
    return std::make_shared<PlainRecord>();
  }
};

TEST_F(BoxTest, RecordsRememberTheirBoxAndKey) {
  Box& box = open("records");
  auto r = std::make_shared<Rec>(FieldList{{0, Value("x")}});
  EXPECT_EQ(errorOf([&] { r->save(); }), "Cannot save AnyRecord: it is not stored in a box.");
  box.put(Key("k"), Value(r));
  EXPECT_EQ(r->box(), &box);
  EXPECT_EQ(*r->key(), Key("k"));
  box.put(Key("k"), Value(r));  // the same key again is a save
  EXPECT_EQ(box.deadFrames(), 1u);
  r->save();
  EXPECT_EQ(box.deadFrames(), 2u);
  const std::string refused =
      "Cannot store AnyRecord: the record is already stored under another key or in another box.";
  EXPECT_EQ(errorOf([&] { box.put(Key("other"), Value(r)); }), refused);
  EXPECT_EQ(errorOf([&] { open("elsewhere").put(Key("k"), Value(r)); }), refused);
  auto twin = std::make_shared<Rec>(FieldList{});
  EXPECT_EQ(errorOf([&] {
              box.putAll({{Key("t1"), Value(twin)}, {Key("t2"), Value(twin)}});
            }),
            refused);
  EXPECT_FALSE(box.containsKey(Key("t1")));
  EXPECT_EQ(twin->box(), nullptr);

  // Overwriting or deleting an entry sets its record free.
  auto replacement = std::make_shared<Rec>(FieldList{{0, Value("y")}});
  box.put(Key("k"), Value(replacement));
  EXPECT_EQ(r->box(), nullptr);
  box.put(Key("other"), Value(r));
  replacement->deleteFromBox();
  EXPECT_FALSE(box.containsKey(Key("k")));
  EXPECT_EQ(replacement->box(), nullptr);
  EXPECT_EQ(errorOf([&] { replacement->deleteFromBox(); }),
            "Cannot delete AnyRecord: it is not stored in a box.");

  // A record read from the file knows its key too.
  Box& again = reopen("records");
  auto loaded = again.get(Key("other"))->asRecord<Rec>();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded->key(), Key("other"));
  loaded->deleteFromBox();
  EXPECT_EQ(reopen("records").length(), 0u);
}

TEST_F(BoxTest, AValueWithoutTypeIdWritesNothing) {
  Box& box = open("unknown");
  box.put(Key("kept"), Value(1));
  const uint64_t size = fileSize("unknown");
  auto stray = std::make_shared<PlainRecord>();  // PlainRecord is not registered here
  EXPECT_EQ(errorOf([&] {
              box.putAll({{Key("a"), Value(2)}, {Key("b"), Value(List{Value(stray)})}});
            }),
            "Cannot write, unknown type: PlainRecord. Did you forget to register an adapter?");
  EXPECT_EQ(errorOf([&] { box.put(Key("c"), Value(stray)); }),
            "Cannot write, unknown type: PlainRecord. Did you forget to register an adapter?");
  EXPECT_EQ(fileSize("unknown"), size);
  EXPECT_EQ(box.keys(), std::vector<Key>{Key("kept")});
}

TEST_F(BoxTest, FramesMadeBeforehandAreWrittenAsAnyPut) {
  // The same writes through putAll and through putAllFramed give the same file, the same
  // entries and groups, and records that know their box and key: with every frame made
  // beforehand and lying one after another, with frames in another order in memory, and with
  // some entries left for the write to frame.
  auto record = [](const std::string& who, int64_t mark) {
    return std::make_shared<Rec>(FieldList{{0, Value(who)}, {1, Value(mark)}, {2, Value()}});
  };
  Grouping byOwner = [](const Value& v) -> std::optional<GroupOf> {
    auto r = v.asRecord<Rec>();
    if (!r) return std::nullopt;
    const auto fields = r->toFields();
    return GroupOf{*fields[0].second.as<std::string>(), "", *fields[1].second.as<int64_t>()};
  };
  const TypeRegistry& registry = store->store.registry();
  auto batches = [&] {
    return std::vector<std::vector<std::pair<Key, Value>>>{
        {{Key("a"), Value(record("alice", 1))}, {Key(3), Value("plain")}},
        {{Key("b"), Value(record("bob", 2))},
         {Key("a"), Value(record("alice", 5))},  // a record replaced in place
         {Key(7), Value(List{Value(1.5), Value(Map{{Value("k"), Value(true)}})})}}};
  };
  enum class Made { inOrder, reversed, some };
  int round = 0;
  std::vector<std::pair<std::string, std::string>> onDisk;  // reopened at the end
  for (const Holding holding : {Holding::inMemory, Holding::recordsOnDisk}) {
    for (const Made made : {Made::inOrder, Made::reversed, Made::some}) {
      SCOPED_TRACE(std::string(holding == Holding::inMemory ? "in memory" : "on disk") +
                   (made == Made::inOrder    ? ", in order"
                    : made == Made::reversed ? ", reversed"
                                             : ", some"));
      const std::string plain = "plain" + std::to_string(round);
      const std::string ahead = "ahead" + std::to_string(round++);
      store->store.setHolding(plain, holding);
      store->store.setHolding(ahead, holding);
      Box& one = open(plain);
      Box& two = open(ahead);
      one.groupBy(byOwner);
      two.groupBy(byOwner);
      std::vector<RecordPtr> written;
      for (auto& batch : batches()) one.putAll(batch, Durability::deferred);
      for (auto& batch : batches()) {
        // Framed in memory in the batch's order, or from its last entry to its first.
        Bytes frames;
        std::vector<ByteView> at(batch.size());
        std::vector<std::pair<size_t, uint32_t>> placed(batch.size());
        for (size_t n = 0; n < batch.size(); ++n) {
          const size_t i = made == Made::reversed ? batch.size() - 1 - n : n;
          const size_t from = frames.size();
          placed[i] = {from, appendFrame(frames, batch[i].first, &batch[i].second, registry)};
        }
        for (size_t i = 0; i < batch.size(); ++i)
          if (made != Made::some || i % 2 == 0)
            at[i] = ByteView(frames).subspan(placed[i].first, placed[i].second);
        std::vector<Box::Framed> framed;
        for (size_t i = 0; i < batch.size(); ++i) {
          if (auto r = batch[i].second.as<RecordPtr>()) written.push_back(*r);
          framed.push_back({batch[i].first, batch[i].second, at[i]});
        }
        two.putAllFramed(std::move(framed), Durability::deferred);
      }
      two.sync();
      EXPECT_EQ(test::readFile(dataFile(ahead)), test::readFile(dataFile(plain)));
      EXPECT_EQ(two.endOffset(), fileSize(ahead));
      EXPECT_EQ(two.keys(), one.keys());
      EXPECT_EQ(two.values(), one.values());
      EXPECT_EQ(two.deadFrames(), 1u);
      for (const char* group : {"alice", "bob"}) {
        ASSERT_EQ(two.members(group).size(), 1u);
        EXPECT_EQ(*two.members(group)[0].key, *one.members(group)[0].key);
        EXPECT_EQ(two.members(group)[0].mark, one.members(group)[0].mark);
      }
      EXPECT_EQ(written[0]->box(), nullptr);  // replaced by the later "a"
      EXPECT_EQ(written[1]->box(), &two);
      EXPECT_EQ(*written[2]->key(), Key("a"));

      // A record stored under another key is refused as by putAll, and a frame made for
      // another key or cut short is refused too; nothing is written.
      const uint64_t end = two.endOffset();
      Bytes frame;
      appendFrame(frame, Key("c"), &batches()[0][1].second, registry);
      EXPECT_EQ(errorOf([&] {
                  two.putAllFramed({{Key("c"), Value(written[1]), {}}});
                }),
                "Cannot store AnyRecord: the record is already stored under another key or in "
                "another box.");
      EXPECT_EQ(errorOf([&] {
                  two.putAllFramed({{Key("d"), Value("plain"), frame}});
                }),
                "Cannot write, a frame made beforehand is not one of its key.");
      EXPECT_EQ(errorOf([&] {
                  two.putAllFramed({{Key("c"), Value("plain"), ByteView(frame).first(9)}});
                }),
                "Cannot write, a frame made beforehand is not one of its key.");
      EXPECT_EQ(two.endOffset(), end);
      EXPECT_FALSE(two.containsKey(Key("c")));
      EXPECT_FALSE(two.containsKey(Key("d")));
      if (holding == Holding::recordsOnDisk) onDisk.emplace_back(ahead, plain);
    }
  }
  for (const auto& [ahead, plain] : onDisk) {
    SCOPED_TRACE(ahead);
    const std::vector<Value> read = reopen(ahead, Holding::recordsOnDisk).values();
    EXPECT_EQ(read, reopen(plain, Holding::recordsOnDisk).values());
    EXPECT_EQ(read.size(), 4u);
  }
}

TEST_F(BoxTest, PlainRecordsMayBeStoredUnderSeveralKeys) {
  store->store.registerAdapter<PlainRecord>(9);
  Box& box = open("plain");
  auto p = std::make_shared<PlainRecord>();
  box.put(Key("a"), Value(p));
  box.put(Key("b"), Value(p));
  EXPECT_EQ(p->box(), nullptr);
  EXPECT_EQ(box.length(), 2u);
}

TEST_F(BoxTest, TypedBoxesHoldOnlyTheirType) {
  Box& box = open("typed");
  box.put(Key("r"), Value(std::make_shared<Rec>(FieldList{})));
  TypedBox<Rec> typed(box);
  EXPECT_EQ(typed.values().size(), 1u);
  EXPECT_EQ(errorOf([&] { TypedBox<test::AnyRecord<1>> wrong(box); }),
            "Box typed is open for another type than AnyRecord.");
  Box& mixed = open("mixed");
  mixed.put(Key("r"), Value(std::make_shared<Rec>(FieldList{})));
  mixed.put(Key("n"), Value(5));
  EXPECT_EQ(errorOf([&] { TypedBox<Rec> t(mixed); }),
            "Box mixed holds a value under key n that is not a AnyRecord.");
  EXPECT_EQ(errorOf([&] { typed.put(Key("e"), nullptr); }), "Cannot store an empty AnyRecord.");
}

// A box that holds its records on disk answers every read as a box that holds them in memory,
// through overwrites, deletions, compactions and reopening, and keeps no record nobody holds.
TEST_F(BoxTest, RecordsHeldOnDiskReadAsRecordsHeldInMemory) {
  std::mt19937 random(11);
  Box& disk = openOnDisk("disk");
  Box& memory = open("memory");
  auto valueFor = [&](int i) {
    if (i % 5 == 0) return Value(i);  // plain values stay in memory in both
    return Value(std::make_shared<Rec>(
        FieldList{{0, Value("payment " + std::to_string(i))},
                  {1, Value(i)},
                  {2, Value(List{Value(std::make_shared<test::AnyRecord<1>>(FieldList{}))})}}));
  };
  int compactions = 0;
  for (int i = 0; i < 400; ++i) {
    const Key k("k" + std::to_string(random() % 30));
    const uint64_t dead = disk.deadFrames();
    if (random() % 5 == 0) {
      disk.deleteKey(k);
      memory.deleteKey(k);
    } else {
      disk.put(k, valueFor(i));
      memory.put(k, valueFor(i));
    }
    compactions += disk.deadFrames() < dead;
    const Key probe("k" + std::to_string(random() % 30));
    ASSERT_EQ(disk.get(probe), memory.get(probe)) << "after write " << i;
  }
  EXPECT_GT(compactions, 0);
  EXPECT_EQ(disk.values(), memory.values());
  const std::vector<Value> written = memory.values();
  EXPECT_EQ(reopen("disk", Holding::recordsOnDisk).values(), written);

  // One object per entry while anyone holds it, and nothing kept once nobody does.
  Box& again = store->store.openBox("disk");
  const Key first = again.keys().front();
  std::weak_ptr<Record> seen;
  {
    const RecordPtr held = *again.get(first)->as<RecordPtr>();
    ASSERT_TRUE(held);
    EXPECT_EQ(*again.get(first)->as<RecordPtr>(), held);
    EXPECT_EQ(again.values().front(), Value(held));
    seen = held;
  }
  EXPECT_TRUE(seen.expired());
}

// The rules of records that remember their box and key hold for records read from the file.
TEST_F(BoxTest, RecordsHeldOnDiskRememberTheirBoxAndKey) {
  Box& box = openOnDisk("records");
  box.put(Key("a"), Value(std::make_shared<Rec>(FieldList{{0, Value("x")}})));
  box.put(Key("b"), Value(std::make_shared<Rec>(FieldList{{0, Value("y")}})));
  EXPECT_EQ(errorOf([&] { TypedBox<test::AnyRecord<2>> wrong(box); }),
            "Box records holds a value under key a that is not a AnyRecord.");
  auto a = TypedBox<Rec>(box).get(Key("a"));
  ASSERT_TRUE(a);
  EXPECT_EQ(box.get(Key("a"))->asRecord<Rec>(), a);
  EXPECT_EQ(a->box(), &box);
  EXPECT_EQ(*a->key(), Key("a"));
  a->save();
  EXPECT_EQ(box.deadFrames(), 1u);
  EXPECT_EQ(errorOf([&] { box.put(Key("c"), Value(a)); }),
            "Cannot store AnyRecord: the record is already stored under another key or in another "
            "box.");
  // Overwriting the entry sets the record read from it free; deleting through a record works.
  box.put(Key("a"), Value(std::make_shared<Rec>(FieldList{{0, Value("z")}})));
  EXPECT_EQ(a->box(), nullptr);
  box.get(Key("b"))->asRecord<Rec>()->deleteFromBox();
  EXPECT_FALSE(box.containsKey(Key("b")));
  auto kept = box.get(Key("a"))->asRecord<Rec>();
  store->store.closeBox("records");
  EXPECT_EQ(kept->box(), nullptr) << "a closed box's records forget it";
  EXPECT_EQ(reopen("records", Holding::recordsOnDisk).values(),
            std::vector<Value>{Value(std::make_shared<Rec>(FieldList{{0, Value("z")}}))});
}

TEST_F(BoxTest, ARecordWhoseFrameWasChangedBehindTheBoxFailsToReadAndSaysWhy) {
  Box& box = openOnDisk("changed");
  box.put(Key("a"), Value(std::make_shared<Rec>(FieldList{{0, Value("first")}})));
  box.put(Key("b"), Value(std::make_shared<Rec>(FieldList{{0, Value("second")}})));
  const Box::Entry& entry = box.entries().at(Key("b"));
  auto bytes = test::readFile(dataFile("changed"));
  bytes[entry.offset + entry.length - 6] ^= 0x20;  // inside the value
  test::writeFile(dataFile("changed"), bytes);
  EXPECT_EQ(errorOf([&] { box.get(Key("b")); }),
            "Box changed: the entry under key b cannot be read from its file: its frame is "
            "damaged.");
  EXPECT_EQ(*box.get(Key("a")), Value(std::make_shared<Rec>(FieldList{{0, Value("first")}})));
  bytes.resize(entry.offset + 3);
  test::writeFile(dataFile("changed"), bytes);
  EXPECT_EQ(errorOf([&] { box.values(); }),
            "Box changed: the entry under key b cannot be read from its file: Unexpected EOF.");
}

// Groups list their entries in key order with what the grouping read, and change version with
// every write to them only.
TEST_F(BoxTest, GroupsFollowEveryWriteToTheirEntries) {
  auto payment = [](const std::string& who, int64_t mark) {
    return Value(std::make_shared<Rec>(FieldList{{0, Value(who)}, {1, Value(mark)}}));
  };
  Grouping byOwner = [](const Value& v) -> std::optional<GroupOf> {
    auto r = v.asRecord<Rec>();
    if (!r) return std::nullopt;
    const auto fields = r->toFields();
    const std::string who = *fields[0].second.as<std::string>();
    return GroupOf{who, "tag of " + who, *fields[1].second.as<int64_t>()};
  };
  auto listed = [](const Box& box, const std::string& group) {
    std::vector<std::tuple<std::string, std::string, int64_t>> out;
    for (const auto& m : box.members(group))
      out.emplace_back(m.key->toString(), std::string(m.tag), m.mark);
    return out;
  };
  using Listed = std::vector<std::tuple<std::string, std::string, int64_t>>;
  for (const Holding holding : {Holding::inMemory, Holding::recordsOnDisk}) {
    SCOPED_TRACE(holding == Holding::inMemory ? "in memory" : "on disk");
    const std::string name = holding == Holding::inMemory ? "groupsm" : "groupsd";
    store->store.setHolding(name, holding);
    Box& box = open(name);
    box.put(Key("c"), payment("carol", 1));
    box.put(Key("a"), payment("alice", 2));
    box.put(Key("plain"), Value(7));
    box.groupBy(byOwner);
    EXPECT_EQ(listed(box, "alice"), (Listed{{"a", "tag of alice", 2}}));
    EXPECT_EQ(box.version(""), 0u);
    EXPECT_TRUE(box.members("plain").empty());

    const uint64_t alice = box.version("alice"), carol = box.version("carol");
    box.put(Key("b"), payment("alice", 3));
    box.put(Key(5), payment("alice", 0));
    EXPECT_EQ(
        listed(box, "alice"),
        (Listed{{"5", "tag of alice", 0}, {"a", "tag of alice", 2}, {"b", "tag of alice", 3}}));
    EXPECT_NE(box.version("alice"), alice);
    EXPECT_EQ(box.version("carol"), carol);

    // An entry that moves to another group leaves its first one; a deleted one leaves too.
    box.put(Key("a"), payment("carol", 9));
    box.deleteKey(Key("b"));
    box.put(Key("tag of carol"), payment("carol", 4));  // a tag equal to its key
    EXPECT_EQ(listed(box, "alice"), (Listed{{"5", "tag of alice", 0}}));
    EXPECT_EQ(listed(box, "carol"), (Listed{{"a", "tag of carol", 9},
                                            {"c", "tag of carol", 1},
                                            {"tag of carol", "tag of carol", 4}}));
    EXPECT_NE(box.version("carol"), carol);
    const uint64_t before = box.version("carol");
    box.put(Key("plain"), Value(8));
    EXPECT_EQ(box.version("carol"), before);

    // Read again from the file, the same groups.
    Box& again = reopen(name, holding);
    again.groupBy(byOwner);
    EXPECT_EQ(listed(again, "carol"), (Listed{{"a", "tag of carol", 9},
                                              {"c", "tag of carol", 1},
                                              {"tag of carol", "tag of carol", 4}}));
    EXPECT_NE(again.version("carol"), before) << "no two states share a version";
  }
}

// A group read at once gives what reading its entries one by one gives, in key order: through
// overwrites, appends, deletions and moves between groups, with other groups' frames between
// its own, frames larger than one read, records somebody still holds, and its records decoded
// by parallel jobs in any order.
TEST_F(BoxTest, AGroupReadAtOnceGivesWhatReadingItsEntriesOneByOneGives) {
  Grouping byOwner = [](const Value& v) -> std::optional<GroupOf> {
    auto r = v.asRecord<Rec>();
    if (!r) return std::nullopt;
    return GroupOf{*r->toFields()[0].second.as<std::string>(), "", 0};
  };
  auto payment = [](const std::string& who, int i, size_t size = 40) {
    return Value(std::make_shared<Rec>(
        FieldList{{0, Value(who)}, {1, Value(i)}, {2, Value(std::string(size, 'a' + i % 26))}}));
  };
  const ParallelJobs inline_ = {};
  const ParallelJobs backwards = [](size_t count, const std::function<void(size_t)>& job) {
    for (size_t i = count; i-- > 0;) job(i);
  };
  const ParallelJobs threads = [](size_t count, const std::function<void(size_t)>& job) {
    std::vector<std::thread> running;
    for (size_t i = 0; i < count; ++i) running.emplace_back(job, i);
    for (auto& t : running) t.join();
  };
  std::mt19937 random(5);
  Box& disk = openOnDisk("together");
  Box& memory = open("oneby");
  disk.groupBy(byOwner);
  memory.groupBy(byOwner);
  auto both = [&](auto&& write) {
    write(disk);
    write(memory);
  };
  for (int i = 0; i < 300; ++i)
    both([&](Box& b) { b.put(Key("k" + std::to_string(i)), payment(i % 7 ? "alice" : "bob", i)); });
  // Frames larger than one read, more of them than one buffer takes.
  for (int i = 0; i < 9; ++i)
    both([&](Box& b) {
      b.put(Key("large" + std::to_string(i)), payment("alice", i, (1 << 20) + 100));
    });
  for (int i = 0; i < 80; ++i) {
    const Key k("k" + std::to_string(random() % 320));
    switch (random() % 4) {
      case 0:
        both([&](Box& b) { b.deleteKey(k); });
        break;
      case 1:
        both([&](Box& b) { b.put(k, payment("bob", 1000 + i)); });
        break;
      default:
        both([&](Box& b) { b.put(k, payment("alice", 1000 + i)); });
    }
  }
  auto oneByOne = [](const Box& box, const std::string& group) {
    std::vector<Value> out;
    for (const auto& m : box.members(group)) out.push_back(*box.get(*m.key));
    return out;
  };
  for (const char* group : {"alice", "bob"}) {
    SCOPED_TRACE(group);
    const std::vector<Value> expected = oneByOne(memory, group);
    ASSERT_GT(expected.size(), 30u);
    for (const ParallelJobs* parallel : {&inline_, &backwards, &threads}) {
      const std::vector<Value> read = disk.groupValues(group, *parallel);
      EXPECT_EQ(read, expected);
      EXPECT_EQ(read, oneByOne(disk, group));
    }
  }
  // What somebody holds is handed out again, and what is read is the box's.
  const Key held = *disk.members("alice")[3].key;
  const RecordPtr kept = *disk.get(held)->as<RecordPtr>();
  const std::vector<Value> read = disk.groupValues("alice", threads);
  EXPECT_EQ(*read[3].as<RecordPtr>(), kept);
  const RecordPtr other = *read[4].as<RecordPtr>();
  EXPECT_EQ(other->box(), &disk);
  EXPECT_EQ(*other->key(), *disk.members("alice")[4].key);
  EXPECT_EQ(*disk.get(*other->key())->as<RecordPtr>(), other);
  EXPECT_TRUE(disk.groupValues("nobody").empty());

  const std::vector<Value> before = memory.groupValues("alice");
  EXPECT_EQ(before, oneByOne(memory, "alice")) << "a box holding its values reads them the same";
  Box& again = reopen("together", Holding::recordsOnDisk);
  again.groupBy(byOwner);
  EXPECT_EQ(again.groupValues("alice", threads), before);
}

// The steps of a group read, its file read on another thread: taken while the group is as it
// was, with the box's own records, and refused once the group was written to.
TEST_F(BoxTest, AGroupReadOnAnotherThreadIsTakenOnlyWhileItsGroupIsUnchanged) {
  Box& box = openOnDisk("early");
  box.groupBy([](const Value& v) -> std::optional<GroupOf> {
    return GroupOf{*v.asRecord<Rec>()->toFields()[0].second.as<std::string>(), "", 0};
  });
  auto payment = [](const std::string& who, int i) {
    return Value(std::make_shared<Rec>(FieldList{{0, Value(who)}, {1, Value(i)}}));
  };
  for (int i = 10; i < 60; ++i)
    box.put(Key("k" + std::to_string(i)), payment(i % 3 ? "a" : "b", i));
  auto oneByOne = [&box] {
    std::vector<Value> out;
    for (const auto& m : box.members("a")) out.push_back(*box.get(*m.key));
    return out;
  };
  // The records as fields: nothing here keeps a record alive, so that the reads below read the
  // file and do not hand out records somebody holds.
  auto fieldsOf = [](const std::vector<Value>& values) {
    std::vector<FieldList> out;
    for (const Value& v : values) out.push_back(v.asRecord<Rec>()->toFields());
    return out;
  };
  const std::vector<FieldList> expected = fieldsOf(oneByOne());
  const Key second = *box.members("a")[1].key, fifth = *box.members("a")[4].key;

  // A read that failed part of the way is not taken.
  auto failing = box.startGroupRead("a");
  const ParallelJobs broken = [](size_t, const std::function<void(size_t)>&) {
    throw Error("no helper thread");
  };
  EXPECT_THROW(failing->run(broken), Error);
  EXPECT_FALSE(box.finishGroupRead("a", *failing));

  {
    RecordPtr letGo = *box.get(second)->as<RecordPtr>();  // held when the read begins
    auto read = box.startGroupRead("a");
    letGo.reset();
    EXPECT_FALSE(box.finishGroupRead("a", *read)) << "a read that has not run";
    std::thread([&] { read->run(); }).join();
    const RecordPtr meanwhile = *box.get(fifth)->as<RecordPtr>();
    box.put(Key("k99"), payment("b", 99));  // another group
    const std::optional<std::vector<Value>> values = box.finishGroupRead("a", *read);
    ASSERT_TRUE(values);
    EXPECT_EQ(fieldsOf(*values), expected);
    EXPECT_EQ(*(*values)[4].as<RecordPtr>(), meanwhile);
    for (size_t i = 0; i < values->size(); ++i) {
      const RecordPtr r = *(*values)[i].as<RecordPtr>();
      EXPECT_EQ(r->box(), &box);
      EXPECT_EQ(*r->key(), *box.members("a")[i].key);
      EXPECT_EQ(*box.get(*r->key())->as<RecordPtr>(), r);
    }
  }

  auto stale = box.startGroupRead("a");
  stale->run();
  box.put(Key("k98"), payment("a", 98));
  EXPECT_FALSE(box.finishGroupRead("a", *stale));
  EXPECT_EQ(box.groupValues("a"), oneByOne());
  EXPECT_EQ(box.groupValues("a").size(), expected.size() + 1);
}

// A group read at once fails as reading its entries one by one in key order would fail first,
// whichever of its damaged frames comes first in the file.
TEST_F(BoxTest, AGroupReadAtOnceFailsAsItsFirstUnreadableEntryWould) {
  Grouping all = [](const Value&) -> std::optional<GroupOf> { return GroupOf{"g", "", 0}; };
  auto fill = [&](Box& box) {
    for (int i = 10; i < 60; ++i)
      box.put(Key("k" + std::to_string(i)),
              Value(std::make_shared<Rec>(FieldList{{0, Value(std::string(100, 'x'))}})));
    // Rewritten: its frame is now the last in the file, its key among the first.
    box.put(Key("k12"), Value(std::make_shared<Rec>(FieldList{{0, Value("again")}})));
  };
  struct Case {
    const char* name;
    std::vector<std::string> flipped;  // keys whose frames get a changed byte
    double cutAt;                      // the file cut to this part of its size, 1: not cut
  };
  const Case cases[] = {
      {"one damaged frame", {"k30"}, 1},
      {"damaged frames, the later in the file first in key order", {"k40", "k12"}, 1},
      {"a cut file", {}, 0.5},
      {"a cut file and a damaged frame before the cut", {"k50"}, 0.3},
  };
  const ParallelJobs threads = [](size_t count, const std::function<void(size_t)>& job) {
    std::vector<std::thread> running;
    for (size_t i = 0; i < count; ++i) running.emplace_back(job, i);
    for (auto& t : running) t.join();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "damaged" + std::to_string(&c - cases);
    Box& box = openOnDisk(name);
    fill(box);
    box.groupBy(all);
    auto bytes = test::readFile(dataFile(name));
    for (const auto& key : c.flipped) {
      const Box::Entry& entry = box.entries().at(Key(key));
      bytes[entry.offset + entry.length - 6] ^= 0x20;
    }
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * c.cutAt));
    test::writeFile(dataFile(name), bytes);
    std::string first;
    for (const auto& m : box.members("g")) {
      first = errorOf([&] { box.get(*m.key); });
      if (!first.empty()) break;
    }
    ASSERT_NE(first, "");
    EXPECT_EQ(errorOf([&] { box.groupValues("g"); }), first);
    EXPECT_EQ(errorOf([&] { box.groupValues("g", threads); }), first);
  }
}

}  // namespace
}  // namespace pellar::store
