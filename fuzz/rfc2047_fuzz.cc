// Fuzzes zel_Rfc2047SubjectConvert and zel_ConvertSJIStoJIS. Input: a
// locale and function byte, a capacity byte, then the text, copied into a
// buffer of exactly that capacity (terminated only when it fits, so
// unterminated buffers are tried too).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "zelshare/zelshare.h"

namespace {

const char* const kLocales[] = {"C.UTF-8", "ja_JP.SJIS", "ja_JP.UTF-8", "en_US.CP1252"};

void Check(bool ok) {
  if (!ok) abort();
}

bool IsAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Each ISO-2022-JP switch to JIS X 0208 is followed by a switch back.
bool EndsInAscii(const std::string& text) {
  size_t toJis = text.rfind("\x1B$B");
  return toJis == std::string::npos || text.find("\x1B(B", toJis) != std::string::npos;
}

void CheckSubject(const std::string& in, bool terminated, const std::string& out) {
  if (terminated && IsAscii(in)) {
    Check(out == in);
    return;
  }
  // An unterminated buffer is cut first; an ASCII remainder stays as it is.
  if (!terminated && IsAscii(out) && in.compare(0, out.size(), out) == 0) return;
  size_t start = 0;
  while (start < out.size()) {
    size_t fold = out.find("\r\n ", start);
    std::string word = out.substr(start, fold == std::string::npos ? fold : fold - start);
    Check(word.size() <= 75);
    Check(word.rfind("=?", 0) == 0 && word.size() >= 4 && word.compare(word.size() - 2, 2, "?=") == 0);
    if (fold == std::string::npos) break;
    start = fold + 3;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  setenv("LC_ALL", kLocales[data[0] & 3], 1);
  bool subject = (data[0] & 4) == 0;
  size_t capacity = data[1] * 4u;
  std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  text = text.substr(0, text.find('\0'));

  std::unique_ptr<char[]> buffer(capacity > 0 ? new char[capacity] : nullptr);
  bool terminated = text.size() < capacity;
  if (capacity > 0) std::memcpy(buffer.get(), text.c_str(), terminated ? text.size() + 1 : capacity);

  if (subject)
    zel_Rfc2047SubjectConvert(buffer.get(), capacity);
  else
    zel_ConvertSJIStoJIS(buffer.get(), capacity);
  if (capacity == 0) return 0;

  size_t length = strnlen(buffer.get(), capacity);
  Check(length < capacity);
  std::string out(buffer.get(), length);
  if (subject)
    CheckSubject(text, terminated, out);
  else
    Check(EndsInAscii(out));
  return 0;
}
