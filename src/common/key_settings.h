// The key settings file $ZEL_ROOT/etc/zel/keys.conf (mode 0600): the fixed
// key material of the stored-secret schemes, kept out of the program.
// One "name = hex" line per entry (platform/settings_file.h); blank lines
// and lines starting with '#' or ';' are ignored; spaces and tabs around
// names and values and a CR before the LF are allowed. Every fixed-size
// entry must have exactly its size; the two key texts are the hexadecimal
// of their characters (no NUL inside).
//
// The library only reads this file (the administrator's tool creates it).
// A missing entry makes the schemes that need it fail; a malformed file
// (unknown or repeated name, bad hexadecimal, wrong size) counts as empty.
// Functions are thread-safe; the file is read on every LoadKeySettings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zel {

enum class KeyId : size_t {
  kCryptexKey,            // 32 bytes
  kCryptexIv,             // 16
  kCryptcstexIv,          // 16
  kDpapiEntropy,          // 35
  kLegacyStartBlock,      // 8
  kLegacyStartValue,      // 2, little-endian
  kLegacyMixingConstant,  // 2, little-endian
  kLegacyKeyText16,       // a text
  kLegacyKeyText17,       // a text
};
constexpr size_t kKeyIdCount = 9;

struct KeyEntryInfo {
  KeyId id;
  const char* name;  // as written in the file
  size_t size;       // bytes; 0 for a text of any length
};
// Every entry, in the file's usual order.
std::span<const KeyEntryInfo> KeyEntries();
const KeyEntryInfo& InfoOf(KeyId id);

// The values read from the file, as bytes. Wiped on destruction.
class KeySettings {
 public:
  KeySettings() = default;
  ~KeySettings();
  KeySettings(const KeySettings&) = delete;
  KeySettings& operator=(const KeySettings&) = delete;

  bool Has(KeyId id) const { return values_[Index(id)].has_value(); }
  // The entry's bytes; "" when missing (check Has for texts that may be empty).
  const std::string& Get(KeyId id) const;
  // The 2-byte entries as numbers; nullopt when missing.
  std::optional<uint16_t> GetU16(KeyId id) const;
  // Sets an entry (the size is not checked here; Parse checks it).
  void Set(KeyId id, std::string bytes);
  void Clear();

 private:
  static size_t Index(KeyId id) { return static_cast<size_t>(id); }
  std::array<std::optional<std::string>, kKeyIdCount> values_;
};

enum class KeySettingsStatus { kOk, kMissing, kUnreadable, kMalformed };

// $ZEL_ROOT/etc/zel/keys.conf
std::string KeySettingsPath();

// Parses the file's text into *out (cleared first). On kMalformed *out is
// left empty and *error (may be null) names the line and entry, never the
// value.
KeySettingsStatus ParseKeySettings(std::string_view text, KeySettings* out, std::string* error);

// Reads and parses the key settings file. Problems are traced (path and
// reason only) and, when error is not null, put into *error in the same
// words. A file that group or others can reach is used but traced as a
// warning. On anything but kOk *out is empty.
KeySettingsStatus LoadKeySettings(KeySettings* out, std::string* error = nullptr);

}  // namespace zel
