#include "notify/mail_settings.h"

#include <mutex>
#include <vector>

#include "common/config_caches.h"
#include "common/wiped_string.h"

namespace zel {
namespace {

// Runs `use` on the mail cache under the mail critical section; `fallback`
// when the library is not loaded.
template <typename T, typename Use>
T WithMailCache(T fallback, Use use) {
  std::recursive_mutex* section = MailCacheSection();
  CINICache* cache = MailIniCache();
  if (section == nullptr || cache == nullptr) return fallback;
  std::lock_guard<std::recursive_mutex> hold(*section);
  return use(*cache);
}

}  // namespace

int ReadMailInt(const char* key, int defaultValue) {
  return WithMailCache(defaultValue, [&](CINICache& cache) {
    return static_cast<int>(cache.readINIInt(kMailSection, key, defaultValue, 0));
  });
}

std::string ReadMailString(const char* key, size_t bufferSize) {
  std::vector<char> buffer(bufferSize + 1, '\0');
  uint32_t n = WithMailCache(uint32_t{0}, [&](CINICache& cache) {
    return cache.readINIString(buffer.data(), kMailSection, key, "",
                               static_cast<uint32_t>(bufferSize), 0);
  });
  std::string value(buffer.data(), n);
  // The buffer may have held a password.
  OPENSSL_cleanse(buffer.data(), buffer.size());
  return value;
}

void WriteMailInt(const char* key, int value) {
  WithMailCache(0, [&](CINICache& cache) {
    cache.writeINIInt(kMailSection, key, value);
    return 0;
  });
}

}  // namespace zel
