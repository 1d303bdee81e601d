/*
 * Typed reads and writes of values under the Outbreak_Alert and Information keys, all going
 * through RegQueryValueA or RegSetValueA with the key's path. String reads pass through
 * QueryString, which sizes the value first and copies it into the caller's buffer only when it
 * fits whole, so a failed read leaves the buffer as it was.
 */
#include "outbreak/outbreak_config.h"

#include <cstring>
#include <vector>

#include "platform/registry.h"

namespace zel::outbreak {

using platform::RegQueryValueA;
using platform::RegStatus;

namespace {

bool IsStringType(uint32_t type) {
  return type == platform::kRegSz || type == platform::kRegExpandSz;
}

// Reads a string value through a scratch buffer, so that the caller's
// buffer changes only when the whole value fits.
RegStatus QueryString(const char* key, const char* name, char* out, size_t size) {
  if (out == nullptr || size == 0) return RegStatus::kInvalidParameter;
  uint32_t type = 0;
  uint32_t needed = 0;
  // A first query with no buffer learns only the value's type and byte size; the value is then
  // read into a zero-filled scratch buffer one byte longer, so strnlen always finds an end even
  // when the stored string lacks its NUL.
  RegStatus st = RegQueryValueA(key, name, &type, nullptr, &needed);
  if (st != RegStatus::kOk) return st;
  if (!IsStringType(type)) return static_cast<RegStatus>(13);
  if (needed > size) return RegStatus::kMoreData;
  std::vector<char> scratch(needed + 1, '\0');
  uint32_t got = needed;
  st = RegQueryValueA(key, name, &type, scratch.data(), &got);
  if (st != RegStatus::kOk) return st;
  if (!IsStringType(type)) return static_cast<RegStatus>(13);
  size_t len = strnlen(scratch.data(), got);
  // A value stored without its NUL can pass the first size check yet not fit: with size 10 and a
  // 10-byte value, len is 10 and 11 > 10, so the field stays untouched.
  if (len + 1 > size) return RegStatus::kMoreData;
  memcpy(out, scratch.data(), len);
  out[len] = '\0';
  return RegStatus::kOk;
}

}  // namespace

bool OpenOutbreakKey() {
  return platform::GetRegistry().OpenKey(kOutbreakAlertKey) == RegStatus::kOk;
}

bool ReadOutbreakDword(const char* name, uint32_t* value) {
  if (value == nullptr) return false;
  uint32_t type = 0;
  uint32_t v = 0;
  uint32_t size = sizeof v;
  if (RegQueryValueA(kOutbreakAlertKey, name, &type, &v, &size) != RegStatus::kOk) return false;
  // A value of another type or length is refused, so *value is written only with a whole four-byte
  // DWORD.
  if (type != platform::kRegDword || size != sizeof v) return false;
  *value = v;
  return true;
}

bool WriteOutbreakDword(const char* name, uint32_t value) {
  if (!OpenOutbreakKey()) return false;
  return platform::RegSetValueA(kOutbreakAlertKey, name, platform::kRegDword, &value,
                                sizeof value) == RegStatus::kOk;
}

bool ReadOutbreakString(const char* name, char* field, size_t size) {
  return QueryString(kOutbreakAlertKey, name, field, size) == RegStatus::kOk;
}

int ReadLocalPath(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return static_cast<int>(RegStatus::kInvalidParameter);
  buffer[0] = '\0';
  RegStatus st = platform::GetRegistry().OpenKey(kInformationKey);
  if (st == RegStatus::kOk) st = QueryString(kInformationKey, "Local_Path", buffer, size);
  if (st != RegStatus::kOk) buffer[0] = '\0';
  return static_cast<int>(st);
}

uint32_t getActionLength() {
  uint32_t width = 40;
  ReadOutbreakDword("Action_Length", &width);
  // The action texts are at most 4095 bytes; a wider column would only
  // make every list line huge.
  return width > kMaxActionLength ? kMaxActionLength : width;
}

}  // namespace zel::outbreak
