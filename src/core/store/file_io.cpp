/*
 * Wraps the system's file calls, one half per platform: reads and writes at explicit offsets,
 * loading of whole content, exclusive lock files and file replacement. File and LockFile each own
 * one handle, with kNoHandle meaning none; a move hands it over and empties the source, so a
 * handle is closed by one object. fail() turns the system's last error into an Error naming the
 * file. For a durable replacement, a caller writes and syncs the new file, then calls replaceFile,
 * which renames it and flushes the folder.
 */
#include "core/store/file_io.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/common/error.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pellar::store::io {

namespace {

#ifdef _WIN32
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  // Read before the calls below can overwrite the thread's last error.
  DWORD code = GetLastError();
  char buf[256] = {0};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                 sizeof buf - 1, nullptr);
  std::string reason(buf);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  throw Error("Could not " + what + " " + path.filename().string() + ": " + reason);
}
#else
// The default argument takes errno at the call, so a caller that closes a descriptor first must
// save errno and pass it.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path,
                       int err = errno) {
  throw Error("Could not " + what + " " + path.filename().string() + ": " + std::strerror(err));
}
#endif

#ifndef _WIN32
// Box files hold account names, addresses, queued payments with their encrypted keys, and
// the payments: readable and writable by their owner only.
constexpr mode_t kPrivateMode = 0600;

// A file made before files were private, or under a lax umask, is tightened when opened.
void keepPrivate(int fd, const std::filesystem::path& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) fail("read the mode of", path);
  // The mask takes in the setuid, setgid and sticky bits, so 0644, 0400 and 04600 all differ from
  // 0600 and go on to fchmod.
  if ((st.st_mode & 07777) == kPrivateMode) return;
  if (::fchmod(fd, kPrivateMode) != 0) {
    // Saved because close() may change errno. The descriptor is closed here since no object owns
    // it yet.
    const int err = errno;
    ::close(fd);
    fail("make private", path, err);
  }
}
#endif

}  // namespace

FileContent::~FileContent() {
  release();
}
FileContent::FileContent(FileContent&& other) noexcept {
  *this = std::move(other);
}
FileContent& FileContent::operator=(FileContent&& other) noexcept {
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    // The source must let go of the pointer, or both objects would free it. Its mapped_ may stay
    // set, since release() frees nothing when data_ is null.
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

// Frees the bytes the way they were obtained: munmap with the mapped length, or delete[] for a
// heap buffer. Resetting the fields makes a second call do nothing.
void FileContent::release() {
#ifndef _WIN32
  if (mapped_ && data_) ::munmap(const_cast<uint8_t*>(data_), size_);
#endif
  if (!mapped_) delete[] data_;
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

FileContent File::content(uint64_t size) const {
  FileContent c;
  // mmap rejects a length of zero, so empty content stays a null pointer with size 0.
  if (size == 0) return c;
#ifndef _WIN32
  // A box is read whole once at opening: mapping it saves a copy of every page.
  int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;
#endif
  void* p = ::mmap(nullptr, size, PROT_READ, flags, handle_, 0);
  // A mapping outlives its descriptor, so the content can be used after the File is closed. If
  // mapping fails, the plain read below takes over.
  if (p != MAP_FAILED) {
    c.data_ = static_cast<const uint8_t*>(p);
    c.size_ = size;
    c.mapped_ = true;
    return c;
  }
#endif
  // The unique_ptr frees the buffer if readAt throws; c takes ownership only after the read.
  // mapped_ stays false, so release() uses delete[].
  std::unique_ptr<uint8_t[]> buf(new uint8_t[size]);
  c.size_ = readAt(0, buf.get(), size);
  c.data_ = buf.release();
  return c;
}

// An exception leaving a destructor would end the program, so a failed close is dropped; a caller
// that must know of it calls close() itself.
File::~File() {
  try {
    close();
  } catch (...) {
  }
}

File::File(File&& other) noexcept {
  *this = std::move(other);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    try {
      close();
    } catch (...) {
    }
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
    path_ = std::move(other.path_);
  }
  return *this;
}

bool File::isOpen() const {
  return handle_ != kNoHandle;
}

LockFile::~LockFile() {
  unlock();
}
LockFile::LockFile(LockFile&& other) noexcept {
  *this = std::move(other);
}
LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    // Overwriting handle_ without this would leave the old file locked with no owner.
    unlock();
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
    path_ = std::move(other.path_);
  }
  return *this;
}

bool LockFile::isLocked() const {
  return handle_ != kNoHandle;
}

#ifdef _WIN32

File File::open(const std::filesystem::path& path, bool create, bool truncate) {
  File f;
  f.path_ = path;
  // `create` decides whether a missing file is an error, `truncate` whether old content survives:
  // create alone gives OPEN_ALWAYS, which keeps the content, and truncate alone gives
  // TRUNCATE_EXISTING, which fails on a missing file.
  DWORD disposition = create ? (truncate ? CREATE_ALWAYS : OPEN_ALWAYS)
                             : (truncate ? TRUNCATE_EXISTING : OPEN_EXISTING);
  HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so it must be caught before it
  // reaches handle_, where null means closed.
  if (h == INVALID_HANDLE_VALUE) fail("open", path);
  f.handle_ = h;
  return f;
}

File File::openReadOnly(const std::filesystem::path& path) {
  File f;
  f.path_ = path;
  HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("open", path);
  f.handle_ = h;
  return f;
}

uint64_t File::size() const {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &s)) fail("read the size of", path_);
  return static_cast<uint64_t>(s.QuadPart);
}

// Reads in rounds until n bytes are in or the file ends. The offset travels in the OVERLAPPED in
// two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
size_t File::readAt(uint64_t offset, uint8_t* data, size_t n) const {
  size_t done = 0;
  while (done < n) {
    OVERLAPPED ov = {};
    uint64_t at = offset + done;
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    // ReadFile counts in 32 bits, so a round is capped at 1 GiB; 2.5 GiB takes at least three
    // rounds.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), data + done, chunk, &got, &ov)) {
      // A read that starts at or past the end fails with this code; it counts as a short read, not
      // an error.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      fail("read", path_);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void File::writeAt(uint64_t offset, const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    OVERLAPPED ov = {};
    uint64_t at = offset + done;
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), data + done, chunk, &put, &ov))
      fail("write", path_);
    done += put;
  }
}

// Sets the end through the handle without moving its file pointer; a size above the current one
// grows the file.
void File::truncate(uint64_t size) {
  FILE_END_OF_FILE_INFO info;
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(static_cast<HANDLE>(handle_), FileEndOfFileInfo, &info,
                                  sizeof info))
    fail("truncate", path_);
}

void File::sync() {
  if (!FlushFileBuffers(static_cast<HANDLE>(handle_))) fail("flush", path_);
}

File File::duplicate() const {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), static_cast<HANDLE>(handle_), GetCurrentProcess(),
                       &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    fail("duplicate the handle of", path_);
  File f;
  f.path_ = path_;
  f.handle_ = copy;
  return f;
}

void File::close() {
  if (handle_) {
    HANDLE h = static_cast<HANDLE>(handle_);
    // Cleared first, so that the destructor does not close the handle again after fail() throws.
    handle_ = nullptr;
    if (!CloseHandle(h)) fail("close", path_);
  }
}

bool LockFile::tryLock(const std::filesystem::path& path) {
  unlock();
  HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("open", path);
  // The zeroed OVERLAPPED starts the lock at byte 0 and the MAXDWORD halves give it the largest
  // length, so it works on an empty file too.
  OVERLAPPED ov = {};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &ov)) {
    CloseHandle(h);
    return false;
  }
  // A newly opened handle points at byte 0, so the end of the file lands there. Doing it after
  // locking keeps a refused caller from touching a holder's file.
  SetEndOfFile(h);  // empties the file, as at every opening
  handle_ = h;
  path_ = path;
  return true;
}

void LockFile::unlockAndRemove() {
  if (!handle_) return;
  unlock();
  DeleteFileW(path_.wstring().c_str());  // fails harmlessly when another opener holds it
}

// Leaves path_ in place, because unlockAndRemove reads it afterwards for the deletion.
void LockFile::unlock() {
  if (handle_) {
    HANDLE h = static_cast<HANDLE>(handle_);
    OVERLAPPED ov = {};
    UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &ov);
    CloseHandle(h);
    handle_ = nullptr;
  }
}

void syncFolder(const std::filesystem::path&) {
  // NTFS makes the entries of a file durable with the file's own flush.
}

// Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail; MOVEFILE_WRITE_THROUGH
// delays the return until the move is on disk.
void renameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.wstring().c_str(), to.wstring().c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    fail("replace", to);
}

#else  // POSIX

File File::open(const std::filesystem::path& path, bool create, bool truncate) {
  File f;
  f.path_ = path;
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0) | (truncate ? O_TRUNC : 0);
  int fd;
  do {
    // The mode counts only when this call creates the file; an existing one keeps its own until
    // keepPrivate runs. An open interrupted by a signal is tried again.
    fd = ::open(path.c_str(), flags, kPrivateMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail("open", path);
  keepPrivate(fd, path);
  f.handle_ = fd;
  return f;
}

File File::openReadOnly(const std::filesystem::path& path) {
  File f;
  f.path_ = path;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail("open", path);
  f.handle_ = fd;
  return f;
}

uint64_t File::size() const {
  struct stat st;
  if (::fstat(handle_, &st) != 0) fail("read the size of", path_);
  return static_cast<uint64_t>(st.st_size);
}

// pread leaves the descriptor's position alone, so handles from duplicate() do not disturb each
// other. In a 100-byte file, 20 bytes asked at offset 90 give 10, then 0, and the result is 10.
size_t File::readAt(uint64_t offset, uint8_t* data, size_t n) const {
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(handle_, data + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("read", path_);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

void File::writeAt(uint64_t offset, const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t put = ::pwrite(handle_, data + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      fail("write", path_);
    }
    // pwrite may take fewer bytes than asked; the next round goes on behind them.
    done += static_cast<size_t>(put);
  }
}

void File::truncate(uint64_t size) {
  int r;
  do {
    r = ::ftruncate(handle_, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  if (r != 0) fail("truncate", path_);
}

void File::sync() {
#if defined(__APPLE__)
  // fsync on macOS does not reach the disk's platter; F_FULLFSYNC does.
  if (::fcntl(handle_, F_FULLFSYNC) == 0) return;
  // Reached when F_FULLFSYNC fails, as on file systems that do not support it.
  if (::fsync(handle_) != 0) fail("flush", path_);
#else
  int r;
  do {
    // fdatasync also writes the metadata needed to read the data back, such as a new size, but may
    // leave out timestamps.
    r = ::fdatasync(handle_);
  } while (r != 0 && errno == EINTR);
  if (r != 0) fail("flush", path_);
#endif
}

File File::duplicate() const {
  // Sets close-on-exec on the copy in the same step; a plain dup() would leave it off.
  const int fd = ::fcntl(handle_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) fail("duplicate the handle of", path_);
  File f;
  f.path_ = path_;
  f.handle_ = fd;
  return f;
}

void File::close() {
  if (handle_ >= 0) {
    int fd = handle_;
    // Cleared first, so that a failed close is not repeated: the number may by then belong to
    // another open file.
    handle_ = -1;
    if (::close(fd) != 0 && errno != EINTR) fail("close", path_);
  }
}

bool LockFile::tryLock(const std::filesystem::path& path) {
  // A lock already held must go first, or flock would refuse this object a second opening of its
  // own file.
  unlock();
  // A round is repeated when the locked file no longer bears the name; after 100 rounds the call
  // throws with EAGAIN.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Not O_TRUNC: the file is emptied only once the lock is ours.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateMode);
    if (fd < 0) fail("open", path);
    keepPrivate(fd, path);
    // flock locks belong to the open file description, so a second opening in this process
    // conflicts as well (fcntl locks would not, and would drop at any close of the file).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return false;
      fail("lock", path, err);
    }
    // A holder that closed its box may have deleted the file between our open and our lock:
    // the lock counts only while the name still leads to the locked file.
    struct stat held, named;
    // Device and inode together identify a file. If A deletes the file after B opened it, B locks
    // a nameless file while C can create and lock a new one; the comparison sends B into another
    // round.
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      if (::ftruncate(fd, 0) != 0) {
        // An empty lock file is a courtesy; the lock itself is what counts.
      }
      handle_ = fd;
      path_ = path;
      return true;
    }
    ::close(fd);
  }
  fail("lock", path, EAGAIN);
}

void LockFile::unlockAndRemove() {
  // Without a lock nothing is deleted, so another holder's file stays.
  if (handle_ < 0) return;
  ::unlink(path_.c_str());  // while the lock is still held, so no other holder loses its file
  unlock();
}

void LockFile::unlock() {
  if (handle_ >= 0) {
    ::flock(handle_, LOCK_UN);
    ::close(handle_);
    handle_ = -1;
  }
}

void syncFolder(const std::filesystem::path& folder) {
  // parent_path() of a bare name such as "box.dat" is empty and stands for the current folder.
  std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("open the folder", dir);
  int r = ::fsync(fd);
  int err = errno;
  ::close(fd);
  // EINVAL is let pass, since some file systems do not support fsync on a folder.
  if (r != 0 && err != EINVAL) fail("flush the folder", dir, err);
}

// Replaces an existing target atomically, but only within one file system; across two it fails and
// throws.
void renameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) fail("replace", to);
}

#endif

// The content of `from` must be synced beforehand, as only names are flushed here. If syncFolder
// throws, the rename has already happened.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  renameOver(from, to);
  // The rename is durable only once the folder's entry is on disk.
  syncFolder(to.parent_path());
}

}  // namespace pellar::store::io
