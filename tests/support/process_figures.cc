/*
 * Reads figures of the running process from Linux /proc and from the allocator, each at the moment
 * of the call. The descriptor figures share one sorted listing of /proc/self/fd. The memory
 * figures share one scan of /proc/self/status. The heap figure is chosen at compile time between
 * the sanitizer runtime and glibc's mallinfo2.
 */
#include "support/process_figures.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Either spelling sets one flag, so GCC's predefined macros and Clang's __has_feature both select
// the sanitizer's heap figure.
#define ZEL_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEL_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef ZEL_SANITIZER_ALLOCATOR
// The sanitizer runtimes' allocator interface (declared in
// <sanitizer/allocator_interface.h>, which g++ does not install).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zel::test {
namespace {

// The descriptor numbers in /proc/self/fd, without the listing's own.
std::vector<int> FdNumbers() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  // The listing's own descriptor appears among the entries; comparing each entry with dirfd drops
  // it.
  const int own = dirfd(dir);
  while (const dirent* e = readdir(dir)) {
    // Skips the "." and ".." entries.
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(dir);
  // Sorted so that OpenFdTargets reports descriptors in numeric order.
  std::sort(fds.begin(), fds.end());
  return fds;
}

}  // namespace

size_t OpenFdCount() { return FdNumbers().size(); }

std::vector<std::string> OpenFdTargets() {
  std::vector<std::string> out;
  for (int fd : FdNumbers()) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[512];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // readlink does not terminate the text, so its length n is used; a failed read (n is -1) shows
    // "?", as in "7 -> ?".
    out.push_back(std::to_string(fd) + " -> " + (n > 0 ? std::string(target, size_t(n)) : "?"));
  }
  return out;
}

namespace {
// A "Name:   N kB" figure of /proc/self/status in bytes (0 when absent).
int64_t StatusBytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size())) * 1024;
  return 0;
}
}  // namespace

int64_t ResidentBytes() { return StatusBytes("VmRSS:"); }

int64_t PeakResidentBytes() { return StatusBytes("VmHWM:"); }

void ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  // On Linux, writing 5 to clear_refs restarts VmHWM at the present resident set.
  clear << "5";
}

int64_t HeapInUseBytes() {
#ifdef ZEL_SANITIZER_ALLOCATOR
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}

}  // namespace zel::test
