/*
 * Turns the text of the log service's settings file into a Settings value. ParseSettings hands
 * each "name = value" line found by the platform reader to a callback that checks the name and the
 * value's range. LoadSettings feeds a file's content to ParseSettings. Values are gathered in a
 * copy, so a failed parse leaves the caller's settings untouched.
 */
#include "settings.h"

#include "platform/root.h"
#include "platform/settings_file.h"

namespace zel::logsvc {
namespace {

// A decimal number of at most 19 digits within [min, max].
bool ParseNumber(std::string_view text, uint64_t min, uint64_t max, uint64_t* out) {
  // Nineteen digits keep the value below 10^19, which fits in uint64_t (about 1.8 × 10^19), so the
  // loop cannot overflow. An empty text or a sign is rejected.
  if (text.empty() || text.size() > 19) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

}  // namespace

std::string SettingsPath() { return zel::platform::RootedPath("/etc/zel/logsvc.conf"); }

bool ParseSettings(std::string_view content, Settings* out, std::string* error) {
  // Starts from the caller's values, so a file that names only one setting keeps the other as it
  // was.
  Settings parsed = *out;
  platform::SettingsSyntax syntax;
  syntax.noEquals = "expected \"name = value\"";
  bool ok = platform::ReadSettingsText(
      content,
      [&parsed](const platform::SettingLine& line, std::string* why) {
        uint64_t number = 0;
        if (line.key == "max_bytes") {
          // maxBytes may be 0 or lie between kMinMaxBytes and kMaxMaxBytes: "max_bytes = 100"
          // parses to 100, which is neither 0 nor at least 4096, so the line fails.
          if (!ParseNumber(line.value, 0, kMaxMaxBytes, &number) ||
              (number != 0 && number < kMinMaxBytes)) {
            *why = "max_bytes must be 0 or a number from " + std::to_string(kMinMaxBytes) + " to " +
                   std::to_string(kMaxMaxBytes);
            return false;
          }
          parsed.maxBytes = number;
        } else if (line.key == "keep") {
          if (!ParseNumber(line.value, 0, kMaxKeep, &number)) {
            *why = "keep must be a number from 0 to " + std::to_string(kMaxKeep);
            return false;
          }
          // The cast cannot lose bits because the value was already checked against kMaxKeep
          // (1000).
          parsed.keep = static_cast<unsigned>(number);
        } else {
          *why = "unknown setting \"" + std::string(line.key) + "\"";
          return false;
        }
        return true;
      },
      error, syntax);
  if (ok) *out = parsed;
  return ok;
}

bool LoadSettings(const std::string& path, Settings* out, std::string* error) {
  return platform::LoadSettingsFile(
      path,
      [out](std::string_view text, std::string* why) { return ParseSettings(text, out, why); },
      error);
}

}  // namespace zel::logsvc
