#include "notify/template_escape.h"

#include <cstring>

#include "platform/codepage.h"

namespace zel::notify {
namespace {

// Bytes of the character that starts at `p` (at least 1, never past the NUL).
size_t CharWidth(const char* p, uint32_t codePage) {
  size_t avail = strnlen(p, 4);
  for (size_t k = 1; k < avail; ++k)
    if (platform::CutAtCharBoundary(p, avail, k, codePage) == k) return k;
  return avail;
}

}  // namespace

EscapedReader::EscapedReader(const char* tmpl, LineBreak lineBreak)
    : pos_(tmpl != nullptr ? tmpl : ""),
      lineBreak_(lineBreak),
      codePage_(platform::AnsiCodePage()) {}

bool EscapedReader::Next(std::string_view* ch) {
  if (pendingLineFeed_) {
    pendingLineFeed_ = false;
    *ch = "\n";
    return true;
  }
  if (*pos_ == '\0') return false;
  if (*pos_ == '\\') {
    char next = pos_[1];
    if (next == 'n' || next == 'N') {
      pos_ += 2;
      if (lineBreak_ == LineBreak::kSpace) {
        *ch = " ";
      } else {
        *ch = "\r";
        pendingLineFeed_ = true;
      }
      return true;
    }
    // "\\" gives one backslash: the first one stands for both.
    *ch = std::string_view(pos_, 1);
    pos_ += next == '\\' ? 2 : 1;
    return true;
  }
  size_t width = CharWidth(pos_, codePage_);
  *ch = std::string_view(pos_, width);
  pos_ += width;
  return true;
}

void EscapeTemplate(char* tmpl, LineBreak lineBreak) {
  if (tmpl == nullptr) return;
  // Each character is produced only after the bytes it stands for have
  // been read, and is never longer than them, so writing behind the reader
  // never touches a byte that is still to be read.
  EscapedReader reader(tmpl, lineBreak);
  char* out = tmpl;
  std::string_view ch;
  while (reader.Next(&ch)) {
    std::memmove(out, ch.data(), ch.size());
    out += ch.size();
  }
  *out = '\0';
}

}  // namespace zel::notify
