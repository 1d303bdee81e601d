// ExpandCCCAMessage over arbitrary templates, all four kinds, with the
// advertised output size and with a small one: the output stays
// NUL-terminated within its buffer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ccca/ccca_expand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  auto kind = static_cast<CCCAExpandKind>(data[0] % 4);
  // A spread of counts up to both ends of the 32-bit range.
  int64_t wide = static_cast<int64_t>(static_cast<int8_t>(data[1])) * 16777259;
  int32_t count = static_cast<int32_t>(std::clamp<int64_t>(wide, INT32_MIN, INT32_MAX));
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
