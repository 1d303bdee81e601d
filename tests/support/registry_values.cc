/*
 * Writes and reads fixture values through the platform registry functions.
 */
#include "support/registry_values.h"

#include "platform/registry.h"

namespace zel::test {

void SetRegString(const char* key, const char* name, const std::string& value) {
  // The size counts the terminating NUL, so the stored string keeps it.
  platform::RegSetValueA(key, name, platform::kRegSz, value.c_str(),
                         static_cast<uint32_t>(value.size() + 1));
}

void SetRegDword(const char* key, const char* name, uint32_t value) {
  platform::RegSetValueA(key, name, platform::kRegDword, &value, sizeof value);
}

int64_t RegDword(const char* key, const char* name) {
  uint32_t v = 0, size = sizeof v, type = 0;
  if (platform::RegQueryValueA(key, name, &type, &v, &size) != platform::RegStatus::kOk) return -1;
  // Widened to int64_t, so every 32-bit value, 0xFFFFFFFF included, stays apart from the -1
  // failure result.
  return v;
}

}  // namespace zel::test
