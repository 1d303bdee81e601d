// printf for UTF-16 formats, read the way the Windows wide printf family
// reads them: %s and %ls are UTF-16 texts (const char16_t*), %S and %hs are
// narrow texts in the ANSI code page, %c is a UTF-16 unit, %C and %hc a
// narrow character. Numbers and the rest follow glibc's printf (so %ld is
// a 64-bit long here). A null text prints "(null)". Thread-safe.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace zel::trace {

// Formats `format` with `args` and appends the result to *out, stopping
// once *out holds `limit` units (the rest is dropped, never half a
// surrogate pair).
void AppendWideFormatV(std::u16string* out, size_t limit, const char16_t* format, va_list args);

}  // namespace zel::trace
