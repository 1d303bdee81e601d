// Facts about the running process and the clock. All thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace zel::platform {

// GetTickCount: monotonic milliseconds as 32 bits (wraps after 49.7 days).
uint32_t TickCount();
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
