#include "common/text_conversion.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "common/mbwc.h"
#include "platform/codepage.h"

namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Writes the UTF-8 form of code point cp (at most U+10FFFF) at out; returns
// the position after it.
unsigned char* PutCodePoint(uint32_t cp, unsigned char* out) {
  if (cp < 0x80) {
    *out++ = static_cast<unsigned char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
    *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
    *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
    *out++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace

char* WideToUtf8(const char16_t* wide) {
  if (wide == nullptr) return nullptr;
  size_t n = std::char_traits<char16_t>::length(wide);
  // A unit takes at most three bytes; a surrogate pair takes four for two.
  if (n > (SIZE_MAX - 1) / 3) return nullptr;
  auto* buffer = static_cast<unsigned char*>(std::malloc(3 * n + 1));
  if (buffer == nullptr) return nullptr;
  unsigned char* out = buffer;
  for (size_t i = 0; i < n; ++i) {
    char16_t u = wide[i];
    if (u < 0x80) {  // the usual case, first
      *out++ = static_cast<unsigned char>(u);
    } else if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(wide[i + 1])) {
      uint32_t cp = 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      out = PutCodePoint(cp, out);
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      out = PutCodePoint(0xFFFD, out);
    } else {
      out = PutCodePoint(u, out);
    }
  }
  *out = 0;
  return reinterpret_cast<char*>(buffer);
}

void AnsiToWideAlloc(const char* ansi, char16_t** out) {
  if (out == nullptr) return;
  *out = nullptr;
  uint32_t error = 0;
  std::u16string wide = MBWC::MBToWString(ansi, &error, zel::platform::kCodePageAnsi, 0);
  if (error != 0) return;
  // calloc: the terminator and the spare unit after it are zero.
  auto* buffer = static_cast<char16_t*>(std::calloc(wide.size() + 2, sizeof(char16_t)));
  if (buffer == nullptr) return;
  std::memcpy(buffer, wide.data(), wide.size() * sizeof(char16_t));
  *out = buffer;
}
