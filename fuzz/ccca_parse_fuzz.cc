// ParseAndWriteCCCALogResult over arbitrary narrow answers: the first byte
// picks collect mode (even) or check mode (odd, the trigger time taken
// from the next bytes), the rest is the answer text. Every item must have
// its eleven keys with texts within their limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ccca/ccca_log_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  bool check = (data[0] & 1) != 0;
  int64_t trigger = 0;
  if (check) {
    uint32_t t = 1;
    if (size >= 5) memcpy(&t, data + 1, 4);
    trigger = t != 0 ? t : 1;
  }
  std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
  CCCAOutAlertLogCache cache;
  int32_t count = 0;
  ParseAndWriteCCCALogResult(cache, answer.c_str(), &count, trigger);
  if (check && (!cache.empty() || count < 0 || count > 1)) abort();
  if (!check && static_cast<size_t>(count) != cache.size()) abort();
  static const size_t kMax[] = {0, 63, 34, 119, 64, 511, 512, 259, 259, 0, 775, 259};
  for (const auto& item : cache) {
    if (item.size() != 11) abort();
    for (int32_t key = 1; key <= 11; ++key)
      if (!item.contains(key) || item.at(key).size() > kMax[key]) abort();
  }
  return 0;
}
