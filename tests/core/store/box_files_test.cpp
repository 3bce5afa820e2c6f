// Every known-answer box file opens with exactly the state its description lists, and the
// operations listed beside a file write exactly its bytes.
#include <gtest/gtest.h>

#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "core/store/box_store.h"
#include "core/store/frame.h"
#include "store_fixtures.h"
#include "support/test_data.h"

namespace pellar::store {
namespace {

using test::keyFromJson;
using test::valueFromJson;

const nlohmann::ordered_json& fileCases() {
  // Read once, on the first call, and kept for the whole run, so the references and indices handed
  // to the tests stay valid.
  static const nlohmann::ordered_json files =
      pellar::test::readJson("vectors/box.json").at("files");
  return files;
}

// Drops the folder and the last extension, so "dir/name.ext" gives "name". The result serves both
// as the box name and as the test's name suffix.
std::string boxNameOf(const nlohmann::ordered_json& c) {
  return std::filesystem::path(c.at("file").get<std::string>()).stem().string();
}

// Upper-cases the first letter: box names are case-insensitive.
std::string mixedCase(std::string name) {
  // In ASCII a capital lies 32 below its small letter: 'a' is 97 and 'A' is 65. A name that starts
  // with anything else comes back unchanged.
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 32);
  return name;
}

// Indices of the files that list the operations writing them.
std::vector<size_t> writtenFiles() {
  // These are positions in the full list, not in a filtered one, so the inherited GetCase finds
  // the right file with them.
  std::vector<size_t> out;
  for (size_t i = 0; i < fileCases().size(); ++i)
    if (!fileCases()[i].at("operations").is_null()) out.push_back(i);
  return out;
}

class BoxFile : public ::testing::TestWithParam<size_t> {
 protected:
  const nlohmann::ordered_json& GetCase() const { return fileCases().at(GetParam()); }
};

TEST_P(BoxFile, OpensAsDescribed) {
  const auto& c = GetCase();
  const auto& expected = c.at("expected");
  pellar::test::TempDir dir;
  std::string name = boxNameOf(c);
  Bytes original =
      test::readFile(pellar::test::dataDir() / "vectors" / c.at("file").get<std::string>());
  // The file on disk and the hex in the description must agree first, because the later
  // comparisons use these bytes as the reference.
  ASSERT_EQ(hex::encode(original), c.at("hex").get<std::string>());
  test::writeFile(dir.path() / (name + ".cask"), original);

  test::LoggedStore s(dir.path());
  test::registerAnyRecords(s.store);
  if (!expected.at("opens").get<bool>()) {
    try {
      s.store.openBox(mixedCase(name));
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), expected.at("error").get<std::string>());
    }
    EXPECT_FALSE(s.store.isOpen(name));
    // A box that failed to open leaves its file alone and its lock free.
    EXPECT_EQ(test::readFile(dir.path() / (name + ".cask")), original);
    // The first store is still alive here, so a lock it had kept would make this second store fail
    // with a different message.
    test::LoggedStore other(dir.path());
    test::registerAnyRecords(other.store);
    try {
      other.store.openBox(name);
      ADD_FAILURE() << "opened on the second try";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), expected.at("error").get<std::string>());  // not the lock
    }
    return;
  }

  const auto& entries = expected.at("entries");
  // For a damaged file this is also the offset where the damage starts, since repair cuts the file
  // exactly there.
  const uint64_t length = expected.at("fileLengthAfterOpen");
  const bool damaged = !expected.at("consoleLine").is_null();

  // Looking at the box read-only shows the same entries, says where damage starts and
  // changes no file.
  {
    test::LoggedStore look(dir.path(), Access::readOnly);
    test::registerAnyRecords(look.store);
    Box& seen = look.store.openBox(mixedCase(name));
    EXPECT_EQ(seen.length(), entries.size());
    // Asserted rather than expected, because the branch below dereferences the damage.
    ASSERT_EQ(seen.damage().has_value(), damaged);
    if (damaged) {
      EXPECT_EQ(seen.damage()->offset, length);
      EXPECT_EQ(seen.damage()->fileSize, original.size());
      EXPECT_TRUE(seen.damage()->keptCopy.empty());
      EXPECT_EQ(look.lines, std::vector<std::string>{
                                "Box " + mixedCase(name) + " is damaged from byte " +
                                std::to_string(length) + " of " + std::to_string(original.size()) +
                                ": the frames from there on are not read. The file is left as it "
                                "is."});
    } else {
      EXPECT_TRUE(look.lines.empty());
    }
    try {
      seen.put(Key("x"), Value("y"));
      ADD_FAILURE() << "a read-only box took a write";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "Box " + mixedCase(name) + " is open read-only.");
    }
  }
  EXPECT_EQ(test::readFile(dir.path() / (name + ".cask")), original);
  // Checked once the read-only store is gone: the data file alone remains, with no lock and no
  // kept copy beside it.
  EXPECT_EQ(test::fileNames(dir.path()), std::vector<std::string>{name + ".cask"});

  Box& box = s.store.openBox(mixedCase(name));
  std::vector<std::string> lines;
  if (damaged) {
    // Repaired on opening, once the damaged file is kept whole beside the box.
    ASSERT_TRUE(box.damage());
    const std::filesystem::path kept = box.damage()->keptCopy;
    EXPECT_EQ(kept.parent_path(), dir.path());
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. What follows the prefix is left open.
    EXPECT_EQ(kept.filename().string().rfind(name + ".cask.damaged-", 0), 0u) << kept;
    EXPECT_EQ(test::readFile(kept), original);
    lines = {expected.at("consoleLine"),
             "The damaged file was kept whole as " + kept.string() + "."};
  } else {
    EXPECT_FALSE(box.damage());
  }
  // For an undamaged file the list is still empty, so this also demands that opening logged
  // nothing.
  EXPECT_EQ(s.lines, lines);
  ASSERT_EQ(box.length(), entries.size());
  size_t i = 0;
  // The description lists its entries in the box's own iteration order. The length assertion above
  // keeps the index within that list.
  for (const auto& [key, entry] : box.entries()) {
    EXPECT_EQ(key, keyFromJson(entries[i].at("key"))) << i;
    EXPECT_EQ(entry.value, valueFromJson(entries[i].at("value"))) << entries[i].at("key").dump();
    ++i;
  }
  EXPECT_EQ(box.deadFrames(), expected.at("deadFrames").get<uint64_t>());
  EXPECT_EQ(box.autoIncrement(), expected.at("autoIncrement").get<int64_t>());
  EXPECT_EQ(box.endOffset(), length);
  Bytes now = test::readFile(dir.path() / (name + ".cask"));
  // Repair may only shorten the file: what remains must be the original's first bytes, unchanged.
  EXPECT_EQ(now, Bytes(original.begin(), original.begin() + static_cast<long>(length)));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / (name + ".lock")));

  // Frame offsets and lengths point at the entries' frames in the file.
  for (const auto& [key, entry] : box.entries()) {
    // Must stop the test on failure, since the view built next would otherwise reach past the end
    // of the buffer.
    ASSERT_LE(entry.offset + entry.length, now.size());
    Frame f = decodeFrame(ByteView(now.data() + entry.offset, entry.length), s.store.registry());
    EXPECT_EQ(f.key, key);
  }

  // Comes after the checks on bytes and offsets because it appends a frame to the file.
  uint32_t next = box.add(Value("added"));
  EXPECT_EQ(next, expected.at("nextAddKey").get<uint32_t>());

  // Reopening (recovery already done) gives the same entries plus the added one, silently.
  s.store.closeAll();
  // Needs the closeAll before it: while the first store holds the box's lock, a second store
  // cannot open it.
  test::LoggedStore again(dir.path());
  test::registerAnyRecords(again.store);
  Box& reopened = again.store.openBox(name);
  EXPECT_TRUE(again.lines.empty());
  EXPECT_EQ(reopened.length(), entries.size() + 1);
  EXPECT_EQ(*reopened.get(Key(next)), Value("added"));
}

// A suite of its own, so it can take a shorter parameter list. The tests of BoxFile are not run
// again for it.
class WrittenBoxFile : public BoxFile {};

TEST_P(WrittenBoxFile, OperationsWriteTheFileBytes) {
  const auto& c = GetCase();
  pellar::test::TempDir dir;
  std::string name = boxNameOf(c);
  Bytes raw;  // frames the write path cannot make, appended after the others
  {
    test::LoggedStore s(dir.path());
    test::registerAnyRecords(s.store);
    Box& box = s.store.openBox(name);
    for (const auto& op : c.at("operations")) {
      const std::string kind = op.at("op");
      if (kind == "put") {
        box.put(keyFromJson(op.at("key")), valueFromJson(op.at("value")));
      } else if (kind == "add") {
        EXPECT_EQ(box.add(valueFromJson(op.at("value"))), op.at("returnsKey").get<uint32_t>());
      } else if (kind == "delete") {
        // Only the presence of "writes" counts here, not its value: it marks a deletion that must
        // leave the end of the file where it was.
        uint64_t before = box.endOffset();
        box.deleteKey(keyFromJson(op.at("key")));
        if (op.contains("writes")) {
          EXPECT_EQ(box.endOffset(), before);
        }
      } else if (kind == "rawframe") {
        // The first four bytes hold the place of the length, which is known only once key and
        // value are in. The key's size goes into a single byte, so a raw key can have at most 255
        // bytes.
        Bytes body = concat({Bytes{0, 0, 0, 0, 1},
                             Bytes{static_cast<uint8_t>(op.at("key").get<std::string>().size())}});
        std::string k = op.at("key");
        body.insert(body.end(), k.begin(), k.end());
        Bytes v = hex::decode(op.at("valueBytes").get<std::string>());
        body.insert(body.end(), v.begin(), v.end());
        // The length counts itself and the four checksum bytes still to come. A one-byte key with
        // three value bytes makes a body of 4+1+1+1+3 = 10, so 14 is stored, lowest byte first.
        uint32_t l = static_cast<uint32_t>(body.size() + 4);
        for (int i = 0; i < 4; ++i) body[i] = static_cast<uint8_t>(l >> (8 * i));
        // Taken after the length is filled in, because the checksum covers it, and before its own
        // bytes are appended.
        uint32_t crc = crc32(body);
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(crc >> (8 * i)));
        raw.insert(raw.end(), body.begin(), body.end());
      } else {
        FAIL() << "unknown operation " << kind;
      }
    }
    EXPECT_TRUE(s.lines.empty());
  }
  // Read after the store's scope has ended, with the box closed. Raw frames are joined on here, so
  // they match the expected bytes only if they are listed after the box's own writes.
  Bytes written = test::readFile(dir.path() / (name + ".cask"));
  written.insert(written.end(), raw.begin(), raw.end());
  EXPECT_EQ(hex::encode(written), c.at("hex").get<std::string>());
  // Closing the box removed its lock file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / (name + ".lock")));
}

// The range leaves out its upper end, so the indices run from 0 to size - 1. GoogleTest requires
// the generated names to be unique and made of letters, digits and underscores, which limits how
// the files may be named.
INSTANTIATE_TEST_SUITE_P(Vectors, BoxFile, ::testing::Range<size_t>(0, fileCases().size()),
                         [](const auto& info) { return boxNameOf(fileCases().at(info.param)); });
INSTANTIATE_TEST_SUITE_P(Vectors, WrittenBoxFile, ::testing::ValuesIn(writtenFiles()),
                         [](const auto& info) { return boxNameOf(fileCases().at(info.param)); });

}  // namespace
}  // namespace pellar::store
