#include "platform/level_map.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/file_util.h"
#include "platform/process.h"
#include "platform/root.h"
#include "platform/tempfile.h"
#include "platform/unique_fd.h"

namespace zel::platform {

namespace level_map_internal {
std::atomic<uint32_t*> g_word{nullptr};
}  // namespace level_map_internal

namespace {

constexpr uint32_t kLookAgainMs = 1000;

std::mutex g_attachMutex;
std::atomic<bool> g_looked{false};
std::atomic<uint32_t> g_nextLook{0};  // tick count of the next look while missing

int LastError() { return errno != 0 ? errno : EIO; }

bool LookDue(uint32_t now) {
  if (!g_looked.load(std::memory_order_acquire)) return true;
  return static_cast<int32_t>(now - g_nextLook.load(std::memory_order_relaxed)) >= 0;
}

// Opens the map file and checks that it is a regular file of 4 bytes or
// more. A file cut short (by hand) would fault when mapped; the writer
// restores its 4 bytes, readers refuse it.
int OpenMapFile(const std::string& path, bool writable, UniqueFd* out) {
  errno = 0;
  int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  UniqueFd fd(open(path.c_str(), flags));
  if (!fd.valid()) return LastError();
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (st.st_size < static_cast<off_t>(sizeof(uint32_t))) {
    if (!writable || ftruncate(fd.get(), sizeof(uint32_t)) != 0) return EINVAL;
  }
  *out = std::move(fd);
  return 0;
}

uint32_t* MapWord(const UniqueFd& fd, int prot) {
  void* p = mmap(nullptr, sizeof(uint32_t), prot, MAP_SHARED, fd.get(), 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint32_t*>(p);
}

// Makes the map file holding `value` appear whole: written under a temporary
// name and linked into place, which fails if another writer was first.
int CreateMapFile(const std::string& path, uint32_t value) {
  std::string dir = DirName(path);
  errno = 0;
  if (!MakeDirs(dir, 0755)) return LastError();
  std::string tmp = CreateTempFile(dir, ".lm");
  if (tmp.empty()) return LastError();
  int rc = 0;
  {
    UniqueFd fd(open(tmp.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    uint32_t le = htole32(value);
    ssize_t n = -1;
    if (fd.valid()) {
      do {
        n = pwrite(fd.get(), &le, sizeof le, 0);
      } while (n < 0 && errno == EINTR);
    }
    if (n != static_cast<ssize_t>(sizeof le) || fchmod(fd.get(), 0644) != 0)
      rc = LastError();
    else if (link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST)
      rc = LastError();
  }
  unlink(tmp.c_str());
  return rc;
}

}  // namespace

std::string LevelMapPath() { return RootedPath("/run/zel/shm/log_level_map_file"); }

uint32_t* level_map_internal::Attach() {
  uint32_t now = TickCount();
  if (!LookDue(now)) return nullptr;
  std::lock_guard<std::mutex> lock(g_attachMutex);
  if (uint32_t* word = g_word.load(std::memory_order_acquire)) return word;
  if (!LookDue(now)) return nullptr;  // another thread has just looked
  g_nextLook.store(now + kLookAgainMs, std::memory_order_relaxed);
  g_looked.store(true, std::memory_order_release);
  UniqueFd fd;
  if (OpenMapFile(LevelMapPath(), false, &fd) != 0) return nullptr;
  uint32_t* word = MapWord(fd, PROT_READ);
  // The mapping is never undone: readers may hold the pointer at any time.
  if (word != nullptr) g_word.store(word, std::memory_order_release);
  return word;
}

void ResetLevelMapForTesting() {
  std::lock_guard<std::mutex> lock(g_attachMutex);
  level_map_internal::g_word.store(nullptr, std::memory_order_release);
  g_looked.store(false, std::memory_order_release);
}

int WriteLevelMap(uint32_t value) {
  std::string path = LevelMapPath();
  UniqueFd fd;
  int rc = OpenMapFile(path, true, &fd);
  if (rc == ENOENT) {
    rc = CreateMapFile(path, value);
    if (rc == 0) rc = OpenMapFile(path, true, &fd);
  }
  if (rc != 0) return rc;
  uint32_t* word = MapWord(fd, PROT_READ | PROT_WRITE);
  if (word == nullptr) return LastError();
  std::atomic_ref<uint32_t>(*word).store(htole32(value), std::memory_order_relaxed);
  munmap(word, sizeof(uint32_t));
  return 0;
}

int ReadLevelMapFile(uint32_t* value) {
  UniqueFd fd;
  if (int rc = OpenMapFile(LevelMapPath(), false, &fd); rc != 0) return rc;
  uint32_t* word = MapWord(fd, PROT_READ);
  if (word == nullptr) return LastError();
  *value = le32toh(std::atomic_ref<uint32_t>(*word).load(std::memory_order_relaxed));
  munmap(word, sizeof(uint32_t));
  return 0;
}

}  // namespace zel::platform
