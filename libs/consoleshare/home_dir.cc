#include "consoleshare/home_dir.h"

#include <cstring>
#include <new>

#include "common/console.h"
#include "platform/registry.h"

namespace zel::consoleshare {

int ReadHomeDir(std::string* out) {
  using platform::RegStatus;
  try {
    // The value may change between the size query and the read; a few
    // rounds settle it.
    for (int attempt = 0; attempt < 3; ++attempt) {
      uint32_t type = platform::kRegNone;
      uint32_t size = 0;
      RegStatus st = platform::RegQueryValueA(kInformationKey, kLocalPathValue, &type, nullptr,
                                              &size);
      if (st != RegStatus::kOk) return static_cast<int>(st);
      if (type != platform::kRegSz) return kErrorInvalidData;
      std::string path(size, '\0');
      st = platform::RegQueryValueA(kInformationKey, kLocalPathValue, &type, path.data(), &size);
      if (st == RegStatus::kMoreData) continue;
      if (st != RegStatus::kOk) return static_cast<int>(st);
      if (type != platform::kRegSz) return kErrorInvalidData;
      path.resize(strnlen(path.data(), size));
      // A relative or empty path would name a place that depends on the
      // working directory; the installation is always absolute.
      if (path.empty() || path.front() != '/') return kErrorInvalidData;
      if (path.back() != '/') path.push_back('/');
      *out = std::move(path);
      return 0;
    }
    return static_cast<int>(RegStatus::kMoreData);
  } catch (const std::bad_alloc&) {
    return kErrorNotEnoughMemory;
  }
}

}  // namespace zel::consoleshare

int getHomeDir(char* buffer, unsigned long size) {
  using namespace zel::consoleshare;
  if (buffer == nullptr || size == 0) return kErrorInvalidParameter;
  buffer[0] = '\0';
  std::string home;
  int rc = ReadHomeDir(&home);
  if (rc != 0) return rc;
  // A cut path would name another directory: too long gives no path at all.
  if (home.size() >= size) return kErrorInsufficientBuffer;
  std::memcpy(buffer, home.c_str(), home.size() + 1);
  return 0;
}
