// zel-masterd's settings: $ZEL_ROOT/etc/zel/masterd.conf, lines of
// "key = value" (platform/settings_file.h); blank lines and lines starting
// with '#' or ';' are ignored. A missing file gives the defaults; an unknown
// or repeated key or a value out of range is an error (the service refuses
// to start rather than run with a setting the administrator did not mean).
// kSettingKeys lists every key with its default and meaning; --help and
// README.md show the same table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::masterd {

struct Settings {
  uint32_t checkIntervalSeconds = 60;
  int32_t virusWindowHours = 1;
  int32_t virusLimit = 10;
  int32_t spywareWindowMinutes = 60;
  int32_t spywareLimit = 10;
  uint32_t channels = 13;  // mail, event log, SNMP trap
  uint32_t cccaThreshold = 10;  // 0: the C&C watch is off
  uint32_t cccaPeriodSeconds = 3600;
  uint32_t cccaChannels = 13;
};

// One key of the file: its name, the default as text, the meaning, the
// range of its value and where the value goes.
struct SettingKey {
  const char* name;
  const char* defaultText;
  const char* meaning;
  long long lo, hi;
  void (*store)(Settings&, long long);
};
extern const std::vector<SettingKey> kSettingKeys;

// Parses the file's text over the defaults. False when a line cannot be
// used; *error (when given) then names the line and the reason, and
// *out is left as it was.
bool ParseSettings(std::string_view text, Settings* out, std::string* error = nullptr);

// $ZEL_ROOT/etc/zel/masterd.conf.
std::string SettingsPath();

// Reads and parses `path`. A missing file gives the defaults; an unreadable
// or invalid one is false with the reason in *error.
bool LoadSettings(const std::string& path, Settings* out, std::string* error);

// The table of keys as text for --help: "  key  default  meaning" lines.
std::string SettingsHelp();

}  // namespace zel::masterd
