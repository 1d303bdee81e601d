// Heap use of a benchmark program, counted by replacing the global
// operator new and delete: a program that calls these functions gets the
// counting allocator linked in (any other program keeps the standard one).
// Counts the usable size of every block from operator new (std::string,
// std::vector, new-expressions), not malloc called directly. Thread-safe
// (relaxed atomics); the peak is exact for one thread and close for more.
#pragma once

#include <cstddef>

namespace zel::bench {

// Bytes in blocks from operator new now.
size_t HeapInUse();
// The most bytes in use since the last ResetHeapPeak (or the start).
size_t HeapPeak();
// Starts the peak afresh at the bytes in use now.
void ResetHeapPeak();

}  // namespace zel::bench
