// The profile store on the real files: whole-file reads, a flock on
// "<path>.lock" around every change, and atomic replacement.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_util.h"
#include "platform/profile.h"

namespace zel::platform {
namespace {

constexpr mode_t kNewFileMode = 0640;

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

class PosixProfileLock : public ProfileLock {
 public:
  explicit PosixProfileLock(const std::string& path) : lock_(path) {}
  bool held() const { return lock_.locked(); }

 private:
  FileLock lock_;
};

class PosixProfileStore : public ProfileStore {
 public:
  int ReadFile(const std::string& path, std::string* content) override {
    errno = 0;
    return ReadWholeFile(path, content) ? 0 : ErrnoOr(EIO);
  }

  int LockFile(const std::string& path, std::unique_ptr<ProfileLock>* lock) override {
    errno = 0;
    auto held = std::make_unique<PosixProfileLock>(path);
    if (!held->held()) return ErrnoOr(EIO);
    *lock = std::move(held);
    return 0;
  }

  int ReplaceFile(const std::string& path, const std::string& content) override {
    struct stat old;
    bool existed = stat(path.c_str(), &old) == 0;
    mode_t mode = existed ? (old.st_mode & 07777) : kNewFileMode;
    errno = 0;
    if (!AtomicWriteFile(path, content, mode)) return ErrnoOr(EIO);
    // The new file belongs to us; give it back to the old file's owner
    // (possible as root, which the server runs as; otherwise it was ours).
    if (existed && (old.st_uid != geteuid() || old.st_gid != getegid())) {
      if (chown(path.c_str(), old.st_uid, old.st_gid) != 0) {
        // The content is written; the file now belongs to this process's
        // user with the old mode, which is no wider than before.
      }
    }
    return 0;
  }
};

}  // namespace

std::unique_ptr<ProfileStore> NewPosixProfileStore() { return std::make_unique<PosixProfileStore>(); }

}  // namespace zel::platform
