/*
 * Keeps a process-wide map from small indices to key texts behind a shared mutex. Load reads the
 * install-time text from the registry, writing the present local time when the value is missing
 * and the key could be created. It hashes that text with SHA-1 into upper-case hex and makes it
 * the table's only entry. Unload wipes and clears the map, and Get copies an entry under a shared
 * lock.
 */
#include "common/secret_key_table.h"

#include <openssl/sha.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "common/secret_encoding.h"
#include "common/trace.h"
#include "common/wiped_string.h"
#include "platform/registry.h"

namespace zel {
namespace {

constexpr const char* kDeKey = "SOFTWARE\\Quillon\\Corvane\\DE";
constexpr const char* kInstallDateTime = "InstallDateTime";
constexpr uint32_t kValueBytes = 32;

std::shared_mutex g_mutex;
// A function-local static, built on first use.
std::map<int, std::string>& Table() {
  static std::map<int, std::string> table;
  return table;
}

void WipeAll(std::map<int, std::string>& table) {
  // Each text is wiped before clear() drops it.
  for (auto& [index, text] : table)
    Wipe(text);
  table.clear();
}

// "InstallDateTime" as the registry holds it, recording it first when it
// is absent. Only a value that does not exist is written: a value that is
// there but cannot be read (too long, another type) is left alone, since
// every "!CRYPTCSTEX!" secret of the machine depends on it.
std::string ReadOrRecordInstallTime() {
  using namespace platform;
  Registry& reg = GetRegistry();
  // Success of CreateKey is what permits recording a missing value; when it fails, the key is only
  // opened for reading.
  bool writable = reg.CreateKey(kDeKey) == RegStatus::kOk;
  if (!writable && reg.OpenKey(kDeKey) != RegStatus::kOk) {
    ZEL_TRACE(69, "[SecretKeyTable] cannot open %s", kDeKey);
    return {};
  }
  // One byte beyond the size passed in stays zero, and strnlen bounds the text by the size the
  // query reports.
  char buffer[kValueBytes + 1] = {};
  uint32_t size = kValueBytes;
  RegStatus st = RegQueryValueA(kDeKey, kInstallDateTime, nullptr, buffer, &size);
  if (st == RegStatus::kOk) return std::string(buffer, strnlen(buffer, size));
  // Any other error, or a missing value under a key that could not be created, returns "", which
  // leaves entry 7 empty.
  if (st != RegStatus::kNotFound || !writable) {
    ZEL_TRACE(69, "[SecretKeyTable] cannot read %s, error %d", kInstallDateTime,
              static_cast<int>(st));
    return {};
  }
  std::string now = FormatInstallDateTime(static_cast<long long>(time(nullptr)));
  char value[kValueBytes] = {};
  // The 16-digit text fits in 31 characters; the zeroed remainder keeps a NUL inside the 32 bytes
  // written.
  now.copy(value, sizeof value - 1);
  st = RegSetValueA(kDeKey, kInstallDateTime, kRegSz, value, kValueBytes);
  if (st != RegStatus::kOk) {
    ZEL_TRACE(69, "[SecretKeyTable] cannot record %s, error %d", kInstallDateTime,
              static_cast<int>(st));
    return {};
  }
  return now;
}

}  // namespace

std::string FormatInstallDateTime(long long t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm = {};
  localtime_r(&tt, &tm);
  char text[40];
  // The hour is padded to four digits, so hour 9 appears as "0009"; the whole text is 4+2+2+4+2+2
  // = 16 digits.
  snprintf(text, sizeof text, "%04d%02d%02d%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
           tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string InstallTimeKeyText(const std::string& installDateTime) {
  // An unreadable install time leaves the entry empty, instead of holding the digest of an empty
  // text.
  if (installDateTime.empty()) return {};
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(installDateTime.data()), installDateTime.size(),
       digest);
  // The 20-byte digest becomes 40 upper-case hexadecimal characters.
  return HexEncodeUpper(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

void SecretKeyTable::Load() {
  std::string keyText = InstallTimeKeyText(ReadOrRecordInstallTime());
  // The registry work above runs before the exclusive lock, so readers are never held up by it.
  std::unique_lock lock(g_mutex);
  WipeAll(Table());
  Table()[kInstallTimeKey] = std::move(keyText);
}

void SecretKeyTable::Unload() {
  std::unique_lock lock(g_mutex);
  WipeAll(Table());
}

std::string SecretKeyTable::Get(int index) {
  std::shared_lock lock(g_mutex);
  auto it = Table().find(index);
  // A copy is returned, so the caller's text outlives a later Unload.
  return it == Table().end() ? std::string() : it->second;
}

}  // namespace zel
