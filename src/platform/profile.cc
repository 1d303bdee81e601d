// The Windows profile calls over the process's ProfileStore.
#include "platform/profile.h"

#include <errno.h>

#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "platform/codepage.h"
#include "platform/profile_text.h"

namespace zel::platform {
namespace {

std::atomic<ProfileStore*> g_testStore{nullptr};
thread_local int t_lastError = 0;

// Records `error` as the thread's last error; returns `result`.
template <typename T>
T Fail(int error, T result) {
  t_lastError = error;
  return result;
}

// The value of section/key in the file at `path`; nullopt when the file,
// the section or the key is missing (the thread's error says which).
std::optional<std::string> LookUp(const char* section, const char* key, const char* path) {
  std::string text;
  int err = GetProfileStore().ReadFile(path, &text);
  if (err != 0) return Fail(err, std::nullopt);
  std::optional<std::string_view> value = profile_text::FindValue(text, section, key);
  if (!value) return Fail(ENOENT, std::nullopt);
  return std::string(*value);
}

std::string_view DefaultText(const char* defaultValue) {
  std::string_view d = defaultValue != nullptr ? defaultValue : "";
  while (!d.empty() && (d.back() == ' ' || d.back() == '\t')) d.remove_suffix(1);
  return d;
}

// A list of names, each NUL-terminated, with one more NUL at the end. Cut
// to the buffer it ends in two NULs, as the Windows call leaves it.
uint32_t CopyNameList(const std::vector<std::string_view>& names, char* buffer, uint32_t size) {
  std::string list;
  for (std::string_view n : names) list.append(n).push_back('\0');
  if (list.size() + 1 <= size) {
    memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return static_cast<uint32_t>(list.size());
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  size_t keep = CutAtCharBoundary(list.data(), list.size(), size - 2);
  memcpy(buffer, list.data(), keep);
  buffer[keep] = '\0';
  buffer[keep + 1] = '\0';
  return static_cast<uint32_t>(keep);
}

// Optional sign, then decimal digits; the rest is ignored. Unsigned
// arithmetic wraps instead of overflowing.
uint32_t ParseLeadingInt(std::string_view s) {
  bool negative = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  uint32_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(s[i] - '0');
  return negative ? 0u - v : v;
}

}  // namespace

ProfileStore& GetProfileStore() {
  if (ProfileStore* s = g_testStore.load(std::memory_order_acquire)) return *s;
  static const std::unique_ptr<ProfileStore> posix = NewPosixProfileStore();
  return *posix;
}

void SetProfileStoreForTesting(ProfileStore* store) {
  g_testStore.store(store, std::memory_order_release);
}

int ProfileLastError() { return t_lastError; }

uint32_t CopyCutToBuffer(std::string_view text, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  size_t keep = CutAtCharBoundary(text.data(), text.size(), size - 1);
  memcpy(buffer, text.data(), keep);
  buffer[keep] = '\0';
  return static_cast<uint32_t>(keep);
}

std::string ReadProfileString(const char* section, const char* key, const char* defaultValue,
                              const char* path) {
  if (section == nullptr || key == nullptr || path == nullptr)
    return Fail(EINVAL, std::string(DefaultText(defaultValue)));
  std::optional<std::string> value = LookUp(section, key, path);
  if (!value) return std::string(DefaultText(defaultValue));
  return std::move(*value);
}

namespace {

// GetPrivateProfileStringA once buffer, size and path are checked.
uint32_t GetStringOrList(const char* section, const char* key, const char* defaultValue,
                         char* buffer, uint32_t size, const char* path) {
  if (section != nullptr && key != nullptr)
    return CopyCutToBuffer(ReadProfileString(section, key, defaultValue, path), buffer, size);
  std::string text;
  int err = GetProfileStore().ReadFile(path, &text);
  if (err != 0) t_lastError = err;
  if (section == nullptr) return CopyNameList(profile_text::SectionNames(text), buffer, size);
  std::vector<std::string_view> keys = profile_text::KeyNames(text, section);
  // No keys to list: the default, as for a missing key.
  if (keys.empty()) return CopyCutToBuffer(DefaultText(defaultValue), buffer, size);
  return CopyNameList(keys, buffer, size);
}

// WritePrivateProfileStringA once the arguments are known to be writable.
int LockedEdit(const char* section, std::optional<std::string_view> key,
               std::optional<std::string_view> value, const char* path) {
  ProfileStore& store = GetProfileStore();
  std::unique_ptr<ProfileLock> lock;
  if (int err = store.LockFile(path, &lock); err != 0) return Fail(err, 0);
  std::string text;
  if (int err = store.ReadFile(path, &text); err != 0) {
    // Only a missing file may be started afresh; a file that cannot be read
    // completely is never rewritten.
    if (err != ENOENT) return Fail(err, 0);
    // Deleting from a file that does not exist: nothing to do.
    if (!value) return 1;
    text.clear();
  }
  if (!profile_text::Edit(&text, section, key, value)) return 1;
  if (int err = store.ReplaceFile(path, text); err != 0) return Fail(err, 0);
  return 1;
}

}  // namespace

uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                  char* buffer, uint32_t size, const char* path) {
  if (buffer == nullptr || size == 0 || path == nullptr) return Fail(EINVAL, 0u);
  try {
    return GetStringOrList(section, key, defaultValue, buffer, size, path);
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM, CopyCutToBuffer(DefaultText(defaultValue), buffer, size));
  }
}

uint32_t GetPrivateProfileIntA(const char* section, const char* key, int32_t defaultValue,
                               const char* path) {
  const uint32_t fallback = static_cast<uint32_t>(defaultValue);
  if (section == nullptr || key == nullptr || path == nullptr) return Fail(EINVAL, fallback);
  try {
    std::optional<std::string> value = LookUp(section, key, path);
    if (!value || value->empty()) return fallback;
    return ParseLeadingInt(*value);
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM, fallback);
  }
}

int WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                               const char* path) {
  if (section == nullptr || path == nullptr) return Fail(EINVAL, 0);
  if (*path == '\0') return Fail(ENOENT, 0);  // an unbound cache's path; no lock file in the cwd
  std::optional<std::string_view> k, v;
  if (key != nullptr) k = key;
  if (value != nullptr) v = value;
  if (!profile_text::IsWritable(section, k, v)) return Fail(EINVAL, 0);
  try {
    return LockedEdit(section, k, v, path);
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM, 0);  // nothing was replaced: the old file stands
  }
}

}  // namespace zel::platform
