/*
 * Wraps the platform code-page converter for the transports: UTF-8 checks and cuts,
 * ANSI-to-Unicode conversion, and the host name.
 */
#include "text.h"

#include <limits.h>
#include <unistd.h>

#include "platform/codepage.h"

namespace qx {

using zel::platform::kCodePageAnsi;
using zel::platform::kCodePageUtf8;

bool IsValidUtf8(std::string_view s) {
  std::u16string ignored;
  return zel::platform::ToWide(kCodePageUtf8, s, &ignored, /*strict=*/true) ==
         zel::platform::kConvOk;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

size_t Utf8CutLength(std::string_view s, size_t max) {
  if (s.size() <= max) return s.size();
  return zel::platform::CutAtCharBoundary(s.data(), s.size(), max, kCodePageUtf8);
}

std::u16string AnsiToUtf16(std::string_view s) {
  std::u16string wide;
  // Any failure status triggers the fallback. The partial result is discarded and every byte at or
  // above 0x80 becomes U+FFFD.
  if (zel::platform::ToWide(kCodePageAnsi, s, &wide) != zel::platform::kConvOk) {
    // Unknown code page: keep ASCII, replace the rest.
    wide.clear();
    for (unsigned char c : s) wide.push_back(c < 0x80 ? char16_t(c) : u'\uFFFD');
  }
  return wide;
}

std::string AnsiToUtf8(std::string_view s) {
  // Pure ASCII is the same bytes in UTF-8, so this skips both conversions.
  if (IsAscii(s)) return std::string(s);
  std::string out;
  zel::platform::FromWide(kCodePageUtf8, AnsiToUtf16(s), &out);
  return out;
}

std::string LocalHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps the last byte zero, so a truncated name stays
  // terminated. An empty name also falls back.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

}  // namespace qx
