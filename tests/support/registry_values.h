// Registry values for test fixtures, written and read through the
// library's own registry functions (so under the test's machine root).
// Not thread-safe beyond what the registry functions are.
#pragma once

#include <cstdint>
#include <string>

namespace zel::test {

void SetRegString(const char* key, const char* name, const std::string& value);
void SetRegDword(const char* key, const char* name, uint32_t value);
// The DWORD value, or -1 when it is absent or cannot be read.
int64_t RegDword(const char* key, const char* name);

}  // namespace zel::test
