// Figures of this process for load tests and benchmarks: open descriptors,
// resident set and heap bytes in use, each read at the moment of the call.
// Thread-safe; none throws (an unreadable figure reads as 0 or empty).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

// Open descriptors: the entries of /proc/self/fd, without the one used to
// list them.
size_t OpenFdCount();

// What each open descriptor refers to ("3 -> socket:[1234]"), in descriptor
// order, for the message of a failed comparison.
std::vector<std::string> OpenFdTargets();

// VmRSS of /proc/self/status, in bytes.
int64_t ResidentBytes();

// VmHWM of /proc/self/status (the peak resident set), in bytes, and a fresh
// start of that peak at the present resident set.
int64_t PeakResidentBytes();
void ResetPeakResident();

// Bytes the program allocated and has not freed: the sanitizer allocator's
// figure under AddressSanitizer or ThreadSanitizer (whose allocator
// replaces malloc), mallinfo2's in-use bytes otherwise.
int64_t HeapInUseBytes();

}  // namespace zel::test
