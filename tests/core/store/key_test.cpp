// Where a key's text lives: in the memory of the container it was made in, its copies not.
#include <gtest/gtest.h>

#include <map>
#include <memory_resource>
#include <optional>
#include <string>
#include <vector>

#include "core/store/key.h"

namespace pellar::store {
namespace {

// Memory that counts what is drawn from it, and can be torn down before what was copied out.
class CountedMemory : public std::pmr::memory_resource {
 public:
  size_t drawn = 0;

 private:
  void* do_allocate(size_t bytes, size_t align) override {
    drawn += bytes;
    return std::pmr::new_delete_resource()->allocate(bytes, align);
  }
  void do_deallocate(void* p, size_t bytes, size_t align) override {
    std::pmr::new_delete_resource()->deallocate(p, bytes, align);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

TEST(KeyTest, AnIndexDrawsALongKeysTextFromItsOwnMemoryAndItsCopiesDoNot) {
  const std::string txid(64, 'a');
  struct Case {
    const char* what;
    Key key;
    bool textDrawn;  // beyond the node
  };
  const std::vector<Case> cases = {
      {"integer key", Key(42), false},
      {"short text, held within the key", Key("k"), false},
      {"a txid", Key(txid), true},
      {"txid and address", Key(txid + "/DLYHeZLhKUrtotyJK8FKazkEWoiMuLTtnA"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Key> copied;
    size_t nodeOnly = 0;
    {
      CountedMemory memory;
      {
        std::pmr::map<Key, int, KeyLess> index(&memory);
        index.emplace(Key(7), 0);  // a node without text of its own
        nodeOnly = memory.drawn;
        Key moved = c.key;
        index.emplace(std::move(moved), 1);
        const size_t beyondNodes = memory.drawn - 2 * nodeOnly;
        EXPECT_EQ(beyondNodes > c.key.toString().size(), c.textDrawn) << beyondNodes;
        const auto found = index.find(c.key);
        ASSERT_NE(found, index.end());
        EXPECT_EQ(found->second, 1);
        copied = found->first;
      }
      // The index and the memory it drew from are gone; the copy is the caller's own.
    }
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, c.key);
    EXPECT_EQ(copied->toString(), c.key.toString());
  }
}

TEST(KeyTest, KeysMovedAndAssignedKeepTheirTextWhereverItWasDrawn) {
  CountedMemory memory;
  const std::string text(80, 'b');
  std::pmr::map<Key, int, KeyLess> index(&memory);
  index.emplace(Key(text), 1);
  Key assigned(1);
  assigned = index.begin()->first;  // copy-assigned into a key of the default memory
  Key moved(std::move(assigned));
  Key target("short");
  target = std::move(moved);
  index.clear();
  EXPECT_EQ(target, Key(text));
  EXPECT_EQ(target.string(), text);
}

}  // namespace
}  // namespace pellar::store
