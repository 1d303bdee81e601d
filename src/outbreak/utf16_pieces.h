// Utf16Pieces: UTF-16LE units out of bytes that arrive in pieces cut
// anywhere, such as a database answer shown as it is received. A unit cut
// between two pieces is joined; an odd byte at the very end stays behind
// and is never given out. One object per byte stream, one thread.
#pragma once

#include <bit>
#include <cstring>
#include <string>
#include <string_view>

class Utf16Pieces {
 public:
  // Appends the units the bytes complete to *units.
  void AppendTo(std::u16string* units, std::string_view bytes) {
    static_assert(std::endian::native == std::endian::little);  // the stream's order
    if (bytes.empty()) return;
    if (carry_ >= 0) {
      units->push_back(
          static_cast<char16_t>(carry_ | static_cast<unsigned char>(bytes.front()) << 8));
      carry_ = -1;
      bytes.remove_prefix(1);
    }
    const size_t n = bytes.size() / 2;
    const size_t at = units->size();
    units->resize(at + n);
    std::memcpy(units->data() + at, bytes.data(), n * 2);
    if (bytes.size() % 2 != 0) carry_ = static_cast<unsigned char>(bytes.back());
  }

 private:
  int carry_ = -1;  // the first byte of a cut unit, or -1
};
