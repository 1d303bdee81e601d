// Text helpers shared by the transports: UTF-8 checks and cuts, and the
// conversion of narrow ANSI code page text (the callers' encoding) to
// UTF-8 and UTF-16. Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qx {

bool IsValidUtf8(std::string_view s);
bool IsAscii(std::string_view s);

// Length of the longest prefix of `s` of at most `max` bytes that does not
// end inside a UTF-8 sequence.
size_t Utf8CutLength(std::string_view s, size_t max);

// ANSI code page text to UTF-8 / UTF-16LE; bytes that are not valid in the
// code page become U+FFFD, so the result is always well formed.
std::string AnsiToUtf8(std::string_view s);
std::u16string AnsiToUtf16(std::string_view s);

// This machine's host name ("localhost" when it cannot be had).
std::string LocalHostName();

// Null pointer to empty view.
inline std::string_view Text(const char* s) { return s == nullptr ? std::string_view() : s; }

}  // namespace qx
