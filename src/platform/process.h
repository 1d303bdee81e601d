// Facts about the running process and the clock. All thread-safe.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>

namespace zel::platform {

// GetTickCount: monotonic milliseconds as 32 bits (wraps after 49.7 days).
// Inline: the configuration caches read it on every hit. Coarse, as
// GetTickCount is.
inline uint32_t TickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
  return static_cast<uint32_t>(ms);
}
// The process id and the calling thread's id (the kernel's tid).
uint32_t ProcessId();
uint32_t ThreadId();
// GetModuleFileName for the process: the executable's full path, "" when
// it cannot be read.
std::string ExecutablePath();
// The directory of the executable, without a trailing slash ("" when
// unknown).
std::string ExecutableDir();

}  // namespace zel::platform
