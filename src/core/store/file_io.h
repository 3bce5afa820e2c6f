#pragma once

#include <cstdint>
#include <filesystem>

#include "core/common/bytes.h"

namespace pellar::store::io {

// What the platform hands out for an open file.
#ifdef _WIN32
using NativeHandle = void*;
inline constexpr NativeHandle kNoHandle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;
#endif

// The whole content of a file as read at one moment: mapped where the platform allows it,
// read into memory otherwise.
class FileContent {
 public:
  FileContent() = default;
  ~FileContent();
  FileContent(FileContent&& other) noexcept;
  FileContent& operator=(FileContent&& other) noexcept;
  FileContent(const FileContent&) = delete;
  FileContent& operator=(const FileContent&) = delete;

  ByteView bytes() const { return ByteView(data_, size_); }

 private:
  friend class File;
  void release();
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

// A file opened for reading and writing at explicit offsets. Every failure throws
// pellar::Error naming the file and the system's reason.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file, or creates it when `create` is set; `truncate` empties it. The
  // file is made private to its owner (mode 0600) if it was not.
  static File open(const std::filesystem::path& path, bool create, bool truncate);
  // Opens an existing file for reading only; its mode and content stay as they are.
  static File openReadOnly(const std::filesystem::path& path);

  bool isOpen() const;
  uint64_t size() const;
  // Reads up to n bytes at offset; returns how many were read (fewer only at the end).
  size_t readAt(uint64_t offset, uint8_t* data, size_t n) const;
  void writeAt(uint64_t offset, const uint8_t* data, size_t n);
  // The file's first `size` bytes (fewer when it is shorter).
  FileContent content(uint64_t size) const;
  void truncate(uint64_t size);
  // Makes the written data durable (fdatasync / FlushFileBuffers).
  void sync();
  // A second handle on the same open file, closed on its own (for a flush on another thread
  // while this one goes on writing).
  File duplicate() const;
  void close();
  const std::filesystem::path& path() const { return path_; }

 private:
  NativeHandle handle_ = kNoHandle;
  std::filesystem::path path_;
};

// An exclusive lock held on a lock file for the life of the object.
class LockFile {
 public:
  LockFile() = default;
  ~LockFile();
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Creates or empties the file and locks it without waiting; false when another holder has it.
  bool tryLock(const std::filesystem::path& path);
  void unlock();
  // Deletes the lock file, then releases the lock.
  void unlockAndRemove();
  bool isLocked() const;

 private:
  NativeHandle handle_ = kNoHandle;
  std::filesystem::path path_;
};

// Makes the folder's entries (files created, renamed or deleted in it) durable.
void syncFolder(const std::filesystem::path& folder);

// Replaces `to` by `from` in one step. The change is durable once the folder is synced.
void renameOver(const std::filesystem::path& from, const std::filesystem::path& to);

// renameOver, then syncFolder of the folder of `to`.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace pellar::store::io
