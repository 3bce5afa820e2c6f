#pragma once

// Looking for a secret in the whole memory of the test's own process: every private writable
// mapping (heap, stacks, anonymous memory) is read with process_vm_readv, so a mapping that
// goes away meanwhile gives an error instead of a crash. Freed blocks count: a copy that was
// released without being overwritten is found as well as a live one.
//
// The text looked for is never kept in the clear: a SecretNeedle holds it masked, and unmasks
// it only into a mapping of its own, which the search skips, for the length of one search.

#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/random.h>

namespace pellar::test {

// One private mapping of `size` bytes, wiped and unmapped when it goes.
class PrivatePages {
 public:
  explicit PrivatePages(size_t size) : size_(size) {
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
  }
  ~PrivatePages() {
    if (!data_) return;
    explicit_bzero(data_, size_);
    munmap(data_, size_);
  }
  PrivatePages(const PrivatePages&) = delete;
  PrivatePages& operator=(const PrivatePages&) = delete;
  unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  bool holds(uintptr_t address) const {
    const auto start = reinterpret_cast<uintptr_t>(data_);
    return address >= start && address < start + size_;
  }

 private:
  unsigned char* data_;
  size_t size_;
};

// A secret text kept masked with a random pad.
class SecretNeedle {
 public:
  // Takes the text's bytes and wipes `text`.
  explicit SecretNeedle(std::string& text) : length_(text.size()) {
    pad_.resize(length_);
    masked_.resize(length_);
    while (getrandom(pad_.data(), pad_.size(), 0) != static_cast<ssize_t>(pad_.size())) {
    }
    for (size_t i = 0; i < length_; ++i) masked_[i] = static_cast<unsigned char>(text[i]) ^ pad_[i];
    explicit_bzero(text.data(), text.size());
  }
  size_t size() const { return length_; }
  // The text as UTF-8 (ASCII here) or as UTF-16 (as a QString holds it) into `out`.
  size_t unmask(unsigned char* out, bool utf16) const {
    for (size_t i = 0; i < length_; ++i) {
      const unsigned char c = masked_[i] ^ pad_[i];
      if (utf16) {
        out[2 * i] = c;
        out[2 * i + 1] = 0;
      } else {
        out[i] = c;
      }
    }
    return utf16 ? 2 * length_ : length_;
  }

 private:
  size_t length_;
  std::vector<unsigned char> pad_;
  std::vector<unsigned char> masked_;
};

// Whether the search means anything here: under AddressSanitizer the heap is its own
// allocator's, which keeps freed blocks in quarantine and poisons them.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemorySearchable = false;
#else
inline constexpr bool kMemorySearchable = true;
#endif

struct MemoryHits {
  int utf8 = 0;
  int utf16 = 0;
  int total() const { return utf8 + utf16; }
};

// How often the secret occurs in the process's private writable memory, as UTF-8 and as UTF-16.
inline MemoryHits findInMemory(const SecretNeedle& secret) {
  constexpr size_t kChunk = 1 << 20;
  PrivatePages needle(4096);
  PrivatePages chunk(kChunk + 4096);
  MemoryHits hits;
  if (!needle.data() || !chunk.data()) return {-1, -1};
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
  {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
      std::istringstream fields(line);
      std::string span, perms, offset, device, inode, path;
      fields >> span >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      if (perms.size() < 4 || perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p') continue;
      if (path.rfind("/dev/", 0) == 0 || path == "[vvar]" || path == "[vsyscall]") continue;
      const size_t dash = span.find('-');
      const uintptr_t start = std::stoull(span.substr(0, dash), nullptr, 16);
      const uintptr_t end = std::stoull(span.substr(dash + 1), nullptr, 16);
      // Reserved address space (a sanitizer's shadow) is not memory the program wrote.
      if (end - start > (uintptr_t(4) << 30)) continue;
      ranges.emplace_back(start, end);
    }
  }
  for (const bool utf16 : {false, true}) {
    const size_t length = secret.unmask(needle.data(), utf16);
    int found = 0;
    for (const auto& [start, end] : ranges) {
      if (needle.holds(start) || chunk.holds(start)) continue;
      // Chunks overlap by the needle's length, so that a copy across a boundary is found.
      for (uintptr_t at = start; at < end;) {
        const size_t want = std::min<uintptr_t>(kChunk + length, end - at);
        iovec local{chunk.data(), want};
        iovec remote{reinterpret_cast<void*>(at), want};
        const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (got <= 0) break;
        const auto* p = chunk.data();
        const auto* last = chunk.data() + got;
        while (p + length <= last) {
          const void* hit = memmem(p, static_cast<size_t>(last - p), needle.data(), length);
          if (!hit) break;
          const auto* h = static_cast<const unsigned char*>(hit);
          // A hit in the overlap is counted by the next chunk.
          if (static_cast<size_t>(h - chunk.data()) < kChunk || at + got >= end) ++found;
          p = h + 1;
        }
        explicit_bzero(chunk.data(), static_cast<size_t>(got));
        if (static_cast<size_t>(got) < want) break;
        at += kChunk;
      }
    }
    (utf16 ? hits.utf16 : hits.utf8) = found;
    explicit_bzero(needle.data(), needle.size());
  }
  return hits;
}

}  // namespace pellar::test
