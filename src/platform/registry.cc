// The parts of the registry that do not depend on the store: value
// construction, the process-wide instance and the A-style calls.
#include "platform/registry.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/codepage.h"
#include "platform/root.h"

namespace zel::platform {

// Units are stored low byte first, followed by a two-byte terminator. "ab" becomes 61 00 62 00 00
// 00, and a NUL inside `text` is kept as it is.
RegValue RegValue::String(std::u16string_view text, uint32_t type) {
  RegValue v;
  v.type = type;
  v.data.reserve((text.size() + 1) * 2);
  for (char16_t c : text) {
    v.data.push_back(static_cast<uint8_t>(c & 0xFF));
    v.data.push_back(static_cast<uint8_t>(c >> 8));
  }
  v.data.push_back(0);
  v.data.push_back(0);
  return v;
}

// Each item ends in a NUL unit and the list in one more. {"a","b"} gives 61 00 00 00 62 00 00 00
// 00 00, and an empty list gives just 00 00.
RegValue RegValue::MultiString(const std::vector<std::u16string>& items) {
  RegValue v;
  v.type = kRegMultiSz;
  for (const auto& item : items) {
    for (char16_t c : item) {
      v.data.push_back(static_cast<uint8_t>(c & 0xFF));
      v.data.push_back(static_cast<uint8_t>(c >> 8));
    }
    v.data.push_back(0);
    v.data.push_back(0);
  }
  v.data.push_back(0);
  v.data.push_back(0);
  return v;
}

RegValue RegValue::Dword(uint32_t x) {
  RegValue v;
  v.type = kRegDword;
  // The value is stored little-endian, so 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<uint8_t>(x >> (8 * i)));
  return v;
}

RegValue RegValue::Qword(uint64_t x) {
  RegValue v;
  v.type = kRegQword;
  for (int i = 0; i < 8; ++i) v.data.push_back(static_cast<uint8_t>(x >> (8 * i)));
  return v;
}

RegValue RegValue::Binary(std::vector<uint8_t> bytes, uint32_t type) {
  RegValue v;
  v.type = type;
  v.data = std::move(bytes);
  return v;
}

namespace {

// When non-null, GetRegistry returns this instead of the file store. The release store pairs with
// the acquire load, so a thread that sees the pointer also sees the object's setup.
std::atomic<Registry*> g_testRegistry{nullptr};

// The file store under the current machine root; rebuilt when ZEL_ROOT
// names another root (tests switch roots within one process).
Registry& FileStoreForRoot() {
  static std::mutex mu;
  static std::string path;
  static std::unique_ptr<Registry> store;
  // Computed before locking, then compared under the lock with the path the current store was
  // built for.
  std::string want = RootedPath("/var/lib/zel/registry.reg");
  std::lock_guard<std::mutex> lock(mu);
  if (!store || path != want) {
    // Stores for earlier roots are kept: a caller may still hold a reference.
    static std::vector<std::unique_ptr<Registry>> retired;
    if (store) retired.push_back(std::move(store));
    store = NewFileRegistry(want);
    path = want;
  }
  return *store;
}

bool IsStringType(uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

std::u16string Utf16Of(const std::vector<uint8_t>& data) {
  std::u16string s(data.size() / 2, u'\0');
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return s;
}

}  // namespace

Registry& GetRegistry() {
  if (Registry* r = g_testRegistry.load(std::memory_order_acquire)) return *r;
  return FileStoreForRoot();
}

void SetRegistryForTesting(Registry* registry) {
  g_testRegistry.store(registry, std::memory_order_release);
}

RegStatus RegQueryValueA(std::string_view key, std::string_view name, uint32_t* type, void* data,
                         uint32_t* size) {
  RegValue value;
  RegStatus st = GetRegistry().GetValue(key, name, &value);
  if (st != RegStatus::kOk) return st;
  std::string bytes;
  if (IsStringType(value.type)) {
    // The stored UTF-16 (terminators included) in the ANSI code page; the
    // result always ends in a NUL, as RegQueryValueExA guarantees for
    // values that were stored with one.
    std::u16string wide = Utf16Of(value.data);
    // Stored "ab" with its terminator gives wide "ab\0" and three ANSI bytes. Without a terminator
    // one is added, so the reported size still counts it.
    if (wide.empty() || wide.back() != u'\0') wide.push_back(u'\0');
    if (FromWide(kCodePageAnsi, wide, &bytes) != kConvOk) return RegStatus::kInvalidParameter;
  } else {
    bytes.assign(value.data.begin(), value.data.end());
  }
  if (type != nullptr) *type = value.type;
  // Without a size pointer, only a type query with no data buffer succeeds.
  if (size == nullptr) return data == nullptr ? RegStatus::kOk : RegStatus::kInvalidParameter;
  uint32_t needed = static_cast<uint32_t>(bytes.size());
  // A size-only query reports the byte count, terminator included, without copying.
  if (data == nullptr) {
    *size = needed;
    return RegStatus::kOk;
  }
  // When the buffer is too small, *size gets the needed count and the buffer is left untouched.
  if (needed > *size) {
    *size = needed;
    return RegStatus::kMoreData;
  }
  if (needed > 0) memcpy(data, bytes.data(), needed);
  *size = needed;
  return RegStatus::kOk;
}

RegStatus RegSetValueA(std::string_view key, std::string_view name, uint32_t type,
                       const void* data, uint32_t size) {
  if (data == nullptr && size != 0) return RegStatus::kInvalidParameter;
  const char* bytes = static_cast<const char*>(data);
  RegValue value;
  if (IsStringType(type)) {
    std::string_view text(bytes, size);
    if (type != kRegMultiSz) {
      // Everything up to the first NUL; a missing NUL is added.
      size_t nul = text.find('\0');
      // For example, "ab\0cd" stores "ab", and a text without a NUL is taken whole.
      if (nul != std::string_view::npos) text = text.substr(0, nul);
    } else {
      // Trailing NUL pairs are cut down to one NUL, which is then dropped. "a\0b\0\0" becomes
      // "a\0b" and splits into {"a","b"}. An empty input gives no items and only the list
      // terminator.
      while (text.size() >= 2 && text.substr(text.size() - 2) == std::string_view("\0\0", 2))
        text.remove_suffix(1);
      if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    }
    std::u16string wide;
    if (ToWide(kCodePageAnsi, text, &wide) != kConvOk) return RegStatus::kInvalidParameter;
    if (type == kRegMultiSz) {
      std::vector<std::u16string> items;
      size_t start = 0;
      if (!wide.empty()) {
        while (true) {
          size_t nul = wide.find(u'\0', start);
          items.push_back(wide.substr(start, nul == std::u16string::npos ? nul : nul - start));
          if (nul == std::u16string::npos) break;
          start = nul + 1;
        }
      }
      value = RegValue::MultiString(items);
    } else {
      value = RegValue::String(wide, type);
    }
  } else {
    // Fixed-size types must come with exactly their size. Other types are stored byte for byte.
    if (type == kRegDword && size != 4) return RegStatus::kInvalidParameter;
    if (type == kRegQword && size != 8) return RegStatus::kInvalidParameter;
    value = RegValue::Binary(std::vector<uint8_t>(bytes, bytes + size), type);
  }
  return GetRegistry().SetValue(key, name, value);
}

}  // namespace zel::platform
