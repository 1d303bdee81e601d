#include "common/key_settings.h"

#include "common/secret_encoding.h"
#include "common/trace.h"
#include "common/wiped_string.h"
#include "platform/private_file.h"
#include "platform/root.h"

namespace zel {
namespace {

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

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

const KeyEntryInfo* FindEntry(std::string_view name) {
  for (const KeyEntryInfo& e : kEntries)
    if (name == e.name) return &e;
  return nullptr;
}

KeySettingsStatus Malformed(KeySettings* out, std::string* error, size_t line,
                            std::string_view what) {
  out->Clear();
  if (error != nullptr) *error = "line " + std::to_string(line) + ": " + std::string(what);
  return KeySettingsStatus::kMalformed;
}

}  // namespace

std::span<const KeyEntryInfo> KeyEntries() { return kEntries; }

const KeyEntryInfo& InfoOf(KeyId id) { return kEntries[static_cast<size_t>(id)]; }

KeySettings::~KeySettings() { Clear(); }

const std::string& KeySettings::Get(KeyId id) const {
  static const std::string kEmpty;
  const auto& v = values_[Index(id)];
  return v ? *v : kEmpty;
}

std::optional<uint16_t> KeySettings::GetU16(KeyId id) const {
  const auto& v = values_[Index(id)];
  if (!v || v->size() != 2) return std::nullopt;
  return static_cast<uint16_t>(static_cast<uint8_t>((*v)[0]) |
                               static_cast<uint8_t>((*v)[1]) << 8);
}

void KeySettings::Set(KeyId id, std::string bytes) { values_[Index(id)] = std::move(bytes); }

void KeySettings::Clear() {
  for (auto& v : values_) {
    if (v) Wipe(*v);
    v.reset();
  }
}

std::string KeySettingsPath() { return platform::RootedPath("/etc/zel/keys.conf"); }

KeySettingsStatus ParseKeySettings(std::string_view text, KeySettings* out, std::string* error) {
  out->Clear();
  size_t lineNo = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    if (line.empty() || line.front() == '#') continue;

    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return Malformed(out, error, lineNo, "no '='");
    std::string_view name = Trim(line.substr(0, eq));
    const KeyEntryInfo* entry = FindEntry(name);
    // Names are ours alone; a typo must not quietly leave a key missing. The
    // name is not echoed: in a garbled line it may hold key material.
    if (entry == nullptr) return Malformed(out, error, lineNo, "unknown name");
    if (out->Has(entry->id))
      return Malformed(out, error, lineNo, std::string(entry->name) + " given twice");
    std::string bytes;
    if (!HexDecodeStrict(Trim(line.substr(eq + 1)), &bytes))
      return Malformed(out, error, lineNo, std::string(entry->name) + " is not hexadecimal");
    if (entry->size != 0 && bytes.size() != entry->size) {
      Wipe(bytes);
      return Malformed(out, error, lineNo,
                       std::string(entry->name) + " must be " + std::to_string(entry->size) +
                           " bytes");
    }
    if (entry->size == 0 && bytes.find('\0') != std::string::npos) {
      Wipe(bytes);
      return Malformed(out, error, lineNo, std::string(entry->name) + " holds a NUL");
    }
    out->Set(entry->id, std::move(bytes));
  }
  return KeySettingsStatus::kOk;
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
    return st == platform::PrivateFileStatus::kMissing ? KeySettingsStatus::kMissing
                                                       : KeySettingsStatus::kUnreadable;
  }
  if (info.looseAccess)
    ZEL_TRACE(87, "[StoredSecret] key settings file %s can be reached by other users; "
                  "it should be mode 0600, owned by root",
              path.c_str());
  std::string why;
  KeySettingsStatus result = ParseKeySettings(text, out, &why);
  Wipe(text);
  if (result != KeySettingsStatus::kOk) {
    ZEL_TRACE(69, "[StoredSecret] key settings file %s is malformed: %s", path.c_str(),
              why.c_str());
    if (error != nullptr) *error = path + " is malformed: " + why;
  }
  return result;
}

}  // namespace zel
