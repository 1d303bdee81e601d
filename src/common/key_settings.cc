/*
 * Loads the key settings file into a KeySettings, one optional byte string per KeyId.
 * LoadKeySettings reads the file (at most 64 KiB), warns when other users can reach it, and passes
 * the text to ParseKeySettings. ParseKeySettings decodes each line's hexadecimal value into the
 * slot of its name after checking the entry's length rule. Any failure leaves the result empty, so
 * a caller never sees part of a file.
 */
#include "common/key_settings.h"

#include "common/secret_encoding.h"
#include "common/trace.h"
#include "common/wiped_string.h"
#include "platform/private_file.h"
#include "platform/root.h"
#include "platform/settings_file.h"

namespace zel {
namespace {

// The entries are in KeyId order, because InfoOf indexes this array by the id; size 0 means any
// length, but no NUL byte.
constexpr KeyEntryInfo kEntries[kKeyIdCount] = {
    {KeyId::kCryptexKey, "cryptex_key", 32},
    {KeyId::kCryptexIv, "cryptex_iv", 16},
    {KeyId::kCryptcstexIv, "cryptcstex_iv", 16},
    {KeyId::kDpapiEntropy, "dpapi_entropy", 35},
    {KeyId::kLegacyStartBlock, "legacy_start_block", 8},
    {KeyId::kLegacyStartValue, "legacy_start_value", 2},
    {KeyId::kLegacyMixingConstant, "legacy_mixing_constant", 2},
    {KeyId::kLegacyKeyText16, "legacy_key_text_16", 0},
    {KeyId::kLegacyKeyText17, "legacy_key_text_17", 0},
};

// The file holds a few hundred bytes; anything far larger is not ours.
constexpr size_t kMaxFileSize = 64 * 1024;

// Linear scan with an exact, case-sensitive compare; an unknown name gives null.
const KeyEntryInfo* FindEntry(std::string_view name) {
  for (const KeyEntryInfo& e : kEntries)
    if (name == e.name) return &e;
  return nullptr;
}

}  // namespace

std::span<const KeyEntryInfo> KeyEntries() { return kEntries; }

const KeyEntryInfo& InfoOf(KeyId id) { return kEntries[static_cast<size_t>(id)]; }

KeySettings::~KeySettings() { Clear(); }

const std::string& KeySettings::Get(KeyId id) const {
  // A function-local static gives absent ids a reference that stays valid; Get cannot tell absent
  // from empty, which is what Has is for.
  static const std::string kEmpty;
  const auto& v = values_[Index(id)];
  return v ? *v : kEmpty;
}

std::optional<uint16_t> KeySettings::GetU16(KeyId id) const {
  const auto& v = values_[Index(id)];
  if (!v || v->size() != 2) return std::nullopt;
  // Little-endian: bytes 0x34, 0x12 give 0x1234.
  return static_cast<uint16_t>(static_cast<uint8_t>((*v)[0]) |
                               static_cast<uint8_t>((*v)[1]) << 8);
}

void KeySettings::Set(KeyId id, std::string bytes) { values_[Index(id)] = std::move(bytes); }

void KeySettings::Clear() {
  for (auto& v : values_) {
    // Each value is wiped before its slot is reset.
    if (v) Wipe(*v);
    v.reset();
  }
}

std::string KeySettingsPath() { return platform::RootedPath("/etc/zel/keys.conf"); }

KeySettingsStatus ParseKeySettings(std::string_view text, KeySettings* out, std::string* error) {
  // Cleared first, so values from an earlier load never mix with this one.
  out->Clear();
  platform::SettingsSyntax syntax;
  syntax.noEquals = "no '='";
  bool ok = platform::ReadSettingsText(
      text,
      [out](const platform::SettingLine& line, std::string* why) {
        const KeyEntryInfo* entry = FindEntry(line.key);
        // Names are ours alone; a typo must not quietly leave a key missing.
        // The name is not echoed: in a garbled line it may hold key material.
        if (entry == nullptr) {
          *why = "unknown name";
          return false;
        }
        std::string bytes;
        if (!HexDecodeStrict(line.value, &bytes)) {
          *why = std::string(entry->name) + " is not hexadecimal";
          return false;
        }
        // A fixed-size entry must decode to exactly its size: cryptex_key needs 32 bytes, that is
        // 64 hexadecimal digits.
        if (entry->size != 0 && bytes.size() != entry->size) {
          // Refused bytes are wiped before they are dropped, as they may be key material.
          Wipe(bytes);
          *why = std::string(entry->name) + " must be " + std::to_string(entry->size) + " bytes";
          return false;
        }
        if (entry->size == 0 && bytes.find('\0') != std::string::npos) {
          Wipe(bytes);
          *why = std::string(entry->name) + " holds a NUL";
          return false;
        }
        // A repeated name overwrites the slot, so the last line wins.
        out->Set(entry->id, std::move(bytes));
        return true;
      },
      error, syntax);
  if (ok) return KeySettingsStatus::kOk;
  // Lines accepted before the bad one are wiped, so a malformed file yields no keys at all.
  out->Clear();
  return KeySettingsStatus::kMalformed;
}

KeySettingsStatus LoadKeySettings(KeySettings* out, std::string* error) {
  out->Clear();
  std::string path = KeySettingsPath();
  std::string text;
  platform::PrivateFileInfo info;
  platform::PrivateFileStatus st = platform::ReadPrivateFile(path, kMaxFileSize, &text, &info);
  if (st != platform::PrivateFileStatus::kOk) {
    ZEL_TRACE(69, "[StoredSecret] key settings file %s: %s", path.c_str(),
              platform::PrivateFileStatusText(st));
    if (error != nullptr) *error = path + ": " + platform::PrivateFileStatusText(st);
    // Only a missing file gives kMissing; every other read failure gives kUnreadable.
    return st == platform::PrivateFileStatus::kMissing ? KeySettingsStatus::kMissing
                                                       : KeySettingsStatus::kUnreadable;
  }
  // Loose access only warns; the keys are still loaded.
  if (info.looseAccess)
    ZEL_TRACE(87, "[StoredSecret] key settings file %s can be reached by other users; "
                  "it should be mode 0600, owned by root",
              path.c_str());
  std::string why;
  KeySettingsStatus result = ParseKeySettings(text, out, &why);
  // The raw text holds the key material in hexadecimal and is wiped once parsed.
  Wipe(text);
  if (result != KeySettingsStatus::kOk) {
    ZEL_TRACE(69, "[StoredSecret] key settings file %s is malformed: %s", path.c_str(),
              why.c_str());
    if (error != nullptr) *error = path + " is malformed: " + why;
  }
  return result;
}

}  // namespace zel
