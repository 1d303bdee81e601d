// Two stand-alone conversions that hand a new buffer to the caller: UTF-16
// to UTF-8 by an encoder of our own, and ANSI code page to UTF-16.
//
// Memory: every buffer returned here comes from malloc and is released with
// free() (or held in a zel::MallocPtr). Both functions are thread-safe and never
// throw.
#pragma once

#include <cstdlib>
#include <memory>

namespace zel {
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;
}  // namespace zel

// A new NUL-terminated UTF-8 copy of the NUL-terminated UTF-16 text. A
// surrogate unit that is not part of a high-low pair becomes U+FFFD
// (EF BF BD). Null for a null text or when memory runs out.
char* WideToUtf8(const char16_t* wide);

// Stores through out a new NUL-terminated UTF-16 copy of the narrow text in
// the ANSI code page (invalid bytes become U+FFFD); the buffer holds one unit
// more than the text and its terminator, zeroed. On failure (null text, no
// memory, a code page iconv does not know) *out receives null. out may be
// null, then nothing happens.
void AnsiToWideAlloc(const char* ansi, char16_t** out);
