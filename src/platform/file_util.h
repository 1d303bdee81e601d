// Small file helpers shared by the stores that keep state in files (the
// registry file, profile files): whole-file reads, atomic replacement,
// cross-process locks and change stamps. Every descriptor is O_CLOEXEC;
// reads and writes retry on EINTR. errno is left set on failure.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

namespace zel::platform {

// Reads the whole file. False (and *out unchanged) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* out);

// Replaces `path` with `content` atomically: a temporary file in the same
// directory is written, flushed to disk and renamed over the target, so a
// reader sees the old or the new file, never a half-written one. The file
// gets `mode` (umask does not apply). False on any failure; the old file
// then stays as it was and no temporary file is left behind.
// Durability::kCached leaves out the flush: readers still see the old or
// the new file, but after a system crash the file may be empty; for logs
// whose loss costs little and whose flush would cost a lot.
enum class Durability { kSynced, kCached };
bool AtomicWriteFile(const std::string& path, const std::string& content, mode_t mode,
                     Durability durability = Durability::kSynced);
// The same with the content in pieces, written one after the other.
bool AtomicWriteFile(const std::string& path, std::span<const std::string> pieces, mode_t mode,
                     Durability durability = Durability::kSynced);

// An exclusive cross-process lock (flock) on the file "<path>.lock",
// created with `mode` when missing. Blocks until the lock is held; locked()
// is false when the lock file could not be opened. Released on destruction.
// One object per thread: flock locks belong to the open file description.
class FileLock {
 public:
  explicit FileLock(const std::string& path, mode_t mode = 0600, bool shared = false);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Identity of a file's current content as far as stat tells: device, inode,
// size and modification time in nanoseconds. A replaced or rewritten file
// gets a different stamp. exists is false when stat fails.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

// The directory part of a path ("/a/b" for "/a/b/c"; "." when none).
std::string DirName(const std::string& path);

}  // namespace zel::platform
