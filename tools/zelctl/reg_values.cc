/*
 * Reads one registry value either as text or as a 32-bit number, and gives nothing when the value
 * is missing, unreadable or of another type. RegString queries twice: first for the type and size,
 * then into a buffer of that size, and cuts the text at its first NUL.
 */
#include "reg_values.h"

#include "platform/registry.h"

namespace zelctl {

using zel::platform::RegQueryValueA;
using zel::platform::RegStatus;

std::optional<std::string> RegString(const char* key, const char* name) {
  uint32_t type = 0, size = 0;
  if (RegQueryValueA(key, name, &type, nullptr, &size) != RegStatus::kOk ||
      (type != zel::platform::kRegSz && type != zel::platform::kRegExpandSz))
    return std::nullopt;
  std::string buf(size, '\0');
  if (RegQueryValueA(key, name, &type, buf.data(), &size) != RegStatus::kOk) return std::nullopt;
  return buf.substr(0, buf.find('\0'));
}

std::optional<uint32_t> RegDword(const char* key, const char* name) {
  uint32_t type = 0, value = 0, size = sizeof value;
  if (RegQueryValueA(key, name, &type, &value, &size) != RegStatus::kOk ||
      type != zel::platform::kRegDword)
    return std::nullopt;
  return value;
}

}  // namespace zelctl
