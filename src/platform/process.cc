/*
 * Reports the process id, the kernel thread id, and the executable's path and directory, both
 * taken from the /proc/self/exe link.
 */
#include "platform/process.h"

#include <limits.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace zel::platform {

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t ThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

std::string ExecutablePath() {
  char buf[PATH_MAX];
  // readlink writes no NUL, so the string is built from the count n.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableDir() {
  std::string exe = ExecutablePath();
  size_t slash = exe.find_last_of('/');
  if (slash == std::string::npos) return {};
  return exe.substr(0, slash);
}

}  // namespace zel::platform
