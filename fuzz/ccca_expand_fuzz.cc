// ExpandCCCAMessage over arbitrary templates, all four kinds, with the
// advertised output size and with a small one: the output stays
// NUL-terminated within its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ccca/ccca_expand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  auto kind = static_cast<CCCAExpandKind>(data[0] % 4);
  int32_t count = static_cast<int8_t>(data[1]) * 16777259;
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  for (size_t outSize : {CCCAExpandedSize(strlen(text.c_str())), size_t{17}}) {
    std::vector<char> tmpl(text.begin(), text.end());
    tmpl.push_back('\0');
    std::vector<char> out(outSize, '#');
    ExpandCCCAMessage(tmpl.data(), out.data(), out.size(), count, 0xFFFFFFFFu - data[1], kind);
    if (memchr(out.data(), '\0', out.size()) == nullptr) abort();
  }
  return 0;
}
