/*
 * Provides whole-file reads, atomic file replacement through a temporary file renamed over the
 * target, a flock lock on a sibling ".lock" file, stat-based change stamps and a directory-name
 * helper. Reads and writes retry on EINTR, and failing paths restore errno after their cleanup.
 * The single-string AtomicWriteFile wraps its content in a one-element span and forwards to the
 * pieces form.
 */
#include "platform/file_util.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::platform {

bool ReadWholeFile(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  char buf[65536];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the read error is saved and restored for the caller.
      int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  *out = std::move(data);
  return true;
}

static bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A zero-byte write also fails here, so the loop never spins without progress.
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool AtomicWriteFile(const std::string& path, const std::string& content, mode_t mode,
                     Durability durability) {
  return AtomicWriteFile(path, std::span<const std::string>(&content, 1), mode, durability);
}

bool AtomicWriteFile(const std::string& path, std::span<const std::string> pieces, mode_t mode,
                     Durability durability) {
  std::string tmp = path + ".XXXXXX";
  // mkostemp replaces the six X's with a unique suffix and creates the file exclusively; keeping
  // it beside the target lets rename replace it in one step.
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0;
  for (const std::string& piece : pieces) ok = ok && WriteAll(fd, piece.data(), piece.size());
  ok = ok && (durability == Durability::kCached || fsync(fd) == 0);
  // The errno of the first failing step is kept; a close error only counts when every earlier step
  // succeeded.
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
  if (ok) saved = errno;
  unlink(tmp.c_str());
  errno = saved;
  return false;
}

FileLock::FileLock(const std::string& path, mode_t mode, bool shared) {
  std::string lockPath = path + ".lock";
  fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd_ < 0) return;
  while (flock(fd_, shared ? LOCK_SH : LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    close(fd_);
    fd_ = -1;
    return;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // closing the description releases the lock
}

FileStamp StampOf(const std::string& path) {
  FileStamp s;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // With "/c" the only slash is the first character, so the root is returned instead of an empty
  // string.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace zel::platform
