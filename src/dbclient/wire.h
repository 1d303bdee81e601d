// Little-endian numbers and UTF-16LE text as they travel in the server's
// message streams and command texts. Byte order is explicit, so the code
// does not depend on the host's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::dbclient {

inline void PutU32Le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t GetU32Le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The UTF-16LE bytes of `text`, with one NUL character appended when
// `withNul` is set.
inline std::string Utf16LeBytes(std::u16string_view text, bool withNul) {
  std::string out;
  out.reserve((text.size() + 1) * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  if (withNul) out.append(2, '\0');
  return out;
}

// The text held in `byteCount` UTF-16LE bytes (an odd last byte is
// dropped); embedded NUL characters are kept.
inline std::u16string FromUtf16LeBytes(const void* bytes, size_t byteCount) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  std::u16string out(byteCount / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  return out;
}

}  // namespace zel::dbclient
