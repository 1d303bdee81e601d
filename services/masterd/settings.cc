/*
 * Parses zel-masterd's "key = value" settings against kSettingKeys, which gives each key its range
 * and a store function that writes the value into a Settings field. ParseSettings works on a copy,
 * so a failing line leaves *out untouched. LoadSettings hands the file to
 * platform::LoadSettingsFileInto with ParseSettings as the parser, and SettingsHelp prints the
 * same table.
 */
#include "settings.h"

#include <errno.h>
#include <stdlib.h>

#include <climits>
#include <cstdio>

#include "platform/root.h"
#include "platform/settings_file.h"

namespace zel::masterd {

namespace {

// A decimal (or 0x hexadecimal) number within [lo, hi].
bool ParseNumber(std::string_view text, long long lo, long long hi, long long* out) {
  std::string s(text);
  // Signs are refused before strtoll is called, because strtoll would otherwise take "+5" as 5.
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  // Only a 0x or 0X prefix followed by at least one more character selects base 16, so "0x1F"
  // gives 31. Base 10 is explicit, so "012" gives 12, not octal 10.
  bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  long long v = strtoll(s.c_str(), &end, hex ? 16 : 10);
  // errno catches overflow, end at the start catches text with no digits, and a non-NUL *end
  // catches trailing text such as "10s".
  if (errno != 0 || end == s.c_str() || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

const std::vector<SettingKey> kSettingKeys = {
    {"check_interval_seconds", "60", "seconds between two outbreak checks", 1, 86400,
     [](Settings& s, long long v) { s.checkIntervalSeconds = static_cast<uint32_t>(v); }},
    {"virus_window_hours", "1", "length of the virus window in hours", 1, 8760,
     [](Settings& s, long long v) { s.virusWindowHours = static_cast<int32_t>(v); }},
    {"virus_limit", "10", "a virus alert needs more detections than this", 0, INT_MAX,
     [](Settings& s, long long v) { s.virusLimit = static_cast<int32_t>(v); }},
    {"spyware_window_minutes", "60", "length of the spyware window in minutes", 1, 525600,
     [](Settings& s, long long v) { s.spywareWindowMinutes = static_cast<int32_t>(v); }},
    {"spyware_limit", "10", "a spyware alert needs more detections than this", 0, INT_MAX,
     [](Settings& s, long long v) { s.spywareLimit = static_cast<int32_t>(v); }},
    {"channels", "13", "virus and spyware alert channels: 1 mail, 2 pager, 4 event log, 8 trap",
     0, 15, [](Settings& s, long long v) { s.channels = static_cast<uint32_t>(v); }},
    {"ccca_threshold", "10", "C&C logs within the period that raise a C&C alert; 0: no watch", 0,
     INT_MAX, [](Settings& s, long long v) { s.cccaThreshold = static_cast<uint32_t>(v); }},
    {"ccca_period_seconds", "3600", "C&C window, and the least time between two C&C alerts", 60,
     604800, [](Settings& s, long long v) { s.cccaPeriodSeconds = static_cast<uint32_t>(v); }},
    {"ccca_channels", "13", "C&C alert channels: 1 mail, 4 event log, 8 SNMP trap", 0, 15,
     [](Settings& s, long long v) { s.cccaChannels = static_cast<uint32_t>(v); }},
};

bool ParseSettings(std::string_view text, Settings* out, std::string* error) {
  // Starting from *out means that keys absent from the text keep their current values. s is copied
  // back only when every line succeeds.
  Settings s = *out;
  bool ok = platform::ReadSettingsText(
      text,
      [&s](const platform::SettingLine& line, std::string* why) {
        const SettingKey* field = nullptr;
        // A linear scan over the nine keys; when nothing matches, field stays null.
        for (const SettingKey& k : kSettingKeys)
          if (line.key == k.name) field = &k;
        if (field == nullptr) {
          *why = "unknown key '" + std::string(line.key) + "'";
          return false;
        }
        long long v = 0;
        if (!ParseNumber(line.value, field->lo, field->hi, &v)) {
          *why = std::string(line.key) + " must be a number from " + std::to_string(field->lo) +
                 " to " + std::to_string(field->hi) + ", not '" + std::string(line.value) + "'";
          return false;
        }
        // The value was already checked against lo and hi, and every hi fits its int32_t or
        // uint32_t field, so the narrowing casts in the store functions keep the value.
        field->store(s, v);
        return true;
      },
      error);
  if (ok) *out = s;
  return ok;
}

std::string SettingsPath() { return platform::RootedPath("/etc/zel/masterd.conf"); }

bool LoadSettings(const std::string& path, Settings* out, std::string* error) {
  return platform::LoadSettingsFileInto(path, out, ParseSettings, error);
}

std::string SettingsHelp() {
  std::string out;
  for (const SettingKey& k : kSettingKeys) {
    char line[256];
    // The buffer holds 256 bytes; snprintf truncates a longer line instead of writing past it.
    snprintf(line, sizeof line, "  %-24s %-6s %s (%lld-%lld)\n", k.name, k.defaultText,
             k.meaning, k.lo, k.hi);
    out += line;
  }
  return out;
}

}  // namespace zel::masterd
