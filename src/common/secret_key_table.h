// SecretKeyTable: the process-wide table from small numbers to key texts.
// This library fills entry 7 (kInstallTimeKey): the upper-case hexadecimal
// SHA-1 digest of the machine's install time, registry value
// "InstallDateTime" under "SOFTWARE\Quillon\Corvane\DE" (16 digits,
// "%04d%02d%02d%04d%02d%02d" of the local time), or "" when that text is
// empty. Load records "InstallDateTime" when the value is missing.
//
// Load runs once when the library is loaded (zel::LibraryLoad) and Unload
// once when it is unloaded; Get may be called from any thread in between.
// All three are thread-safe. Nothing throws.
#pragma once

#include <string>

namespace zel {

class SecretKeyTable {
 public:
  static constexpr int kInstallTimeKey = 7;

  // Reads "InstallDateTime" (recording the present local time when the
  // value is absent and the key can be written) and fills entry 7.
  static void Load();
  // Empties the table (the texts are wiped).
  static void Unload();
  // A copy of the entry's text; "" for an entry that is not filled.
  static std::string Get(int index);
};

// "InstallDateTime" for the local time `t`: year, month, day, hour (four
// digits), minute, second.
std::string FormatInstallDateTime(long long t);

// Entry 7's text for an install-time text.
std::string InstallTimeKeyText(const std::string& installDateTime);

}  // namespace zel
